#include "platform/linux/file_manager_linux.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "platform/linux/dbus_bus.h"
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

bool XdgFileManager::show_item(const std::filesystem::path& file) {
    static const QString service = QStringLiteral("org.freedesktop.FileManager1");
    Bus session(bus_, QDBusConnection::SessionBus);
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
