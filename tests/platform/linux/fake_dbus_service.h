#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvelle::platform::linux_x11 {

// One call a fake service received.
struct Received {
    QString member;
    QVariantList arguments;
};

// A service on a bus of its own connection, answering each call with `answer` (a reply or an error)
// from a thread of its own, so that the caller's blocking call is answered while it waits.
class FakeService final : public QDBusVirtualObject {
  public:
    using Answer = std::function<QDBusMessage(const QDBusMessage&)>;

    FakeService(const std::string& address, const QString& name, const QString& path, Answer answer)
        : connection_name_(QStringLiteral("fake-") + name),
          answer_(std::move(answer)) {
        thread_.start();
        moveToThread(&thread_);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connection_name_);
        registered_ = bus.isConnected() && bus.registerVirtualObject(path, this) && bus.registerService(name);
    }
    ~FakeService() override {
        QDBusConnection::disconnectFromBus(connection_name_);
        thread_.quit();
        thread_.wait();
    }

    [[nodiscard]] bool registered() const { return registered_; }
    [[nodiscard]] std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            std::lock_guard lock(mutex_);
            received_.push_back({message.member(), message.arguments()});
        }
        connection.send(answer_(message));
        return true;
    }

  private:
    QThread thread_;
    QString connection_name_;
    Answer answer_;
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

}  // namespace quorvelle::platform::linux_x11
