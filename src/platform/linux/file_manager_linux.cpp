#include "platform/linux/file_manager_linux.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "platform/linux/processes_linux.h"
#include "util/result.h"

namespace quorvelle::platform {

Result<> XdgFileManager::open_folder(const std::filesystem::path& folder) {
    auto program = find_program(opener_);
    if (!program)
        return std::unexpected(std::move(program.error()));
    // The opener's own working folder stays out of the data home, which a later move removes.
    return spawn_detached_with(*program, {folder.string()}, "/");
}

namespace {

// The session bus, or a connection of its own to the given address that goes with it.
class SessionBus {
  public:
    explicit SessionBus(const std::optional<std::string>& address)
        : name_(address ? QStringLiteral("quorvelle-file-manager") : QString()),
          connection_(address ? QDBusConnection::connectToBus(QString::fromStdString(*address), name_)
                              : QDBusConnection::sessionBus()) {}
    ~SessionBus() {
        if (!name_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    [[nodiscard]] QDBusConnection& connection() { return connection_; }

  private:
    QString name_;
    QDBusConnection connection_;
};

}  // namespace

bool XdgFileManager::show_item(const std::filesystem::path& file) {
    static const QString service = QStringLiteral("org.freedesktop.FileManager1");
    SessionBus session(bus_);
    QDBusConnection& bus = session.connection();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (names == nullptr)
        return false;
    const bool running = names->isServiceRegistered(service).value();
    if (!running && !names->activatableServiceNames().value().contains(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    // A file manager that is slow to start must not hold the page for long.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace quorvelle::platform
