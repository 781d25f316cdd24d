#pragma once

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QString>

#include <optional>
#include <string>

namespace quorvelle::platform {

// A connection of its own for a given address, the shared one otherwise; a private one is closed with
// its holder.
class Bus {
  public:
    Bus(const std::optional<std::string>& address, QDBusConnection::BusType type)
        : name_(address ? QStringLiteral("quorvelle-bus-%1").arg(next_id()) : QString()),
          connection_(address ? QDBusConnection::connectToBus(QString::fromStdString(*address), name_)
                              : (type == QDBusConnection::SessionBus ? QDBusConnection::sessionBus()
                                                                     : QDBusConnection::systemBus())) {}
    ~Bus() {
        if (!name_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    [[nodiscard]] QDBusConnection& connection() { return connection_; }

  private:
    static int next_id() {
        static QAtomicInteger<int> counter;
        return counter.fetchAndAddRelaxed(1);
    }

    QString name_;
    QDBusConnection connection_;
};

}  // namespace quorvelle::platform
