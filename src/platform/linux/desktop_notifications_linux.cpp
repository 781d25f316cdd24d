/*
 * Sends desktop notifications and reads the lock and screen saver state, all by blocking D-Bus
 * calls. Opening a channel connects once, and the channel then keeps that bus for its later
 * notifications, while each probe makes a Bus for the one question and drops it on return. The
 * probes have three outcomes: a value, an empty optional when the bus or service is not there, and
 * an error text when the service answered with a failure. The notification side has no middle
 * outcome: a missing bus or service is an error there.
 */
#include "platform/linux/desktop_notifications_linux.h"
#include "platform/linux/dbus_bus.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include "platform/linux/logind_session_watcher.h"

namespace quorvelle::platform::linux_x11 {

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
// The calls run on the page's thread: a service that hangs must not hold the windows for long.
constexpr int kCallTimeoutMs = 2000;

// Falls back from the message to the error's name, and to a fixed text when both are empty, so a
// failure is not reported with an empty string.
std::string error_text(const QDBusError& error) {
    const QString text = error.message().isEmpty() ? error.name() : error.message();
    return text.isEmpty() ? std::string("D-Bus 连接不可用") : text.toStdString();
}

// The service is not on the bus (or the bus is not there at all).
bool missing(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
    // Something else owns the name, or the service lives elsewhere on this desktop.
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        // QDBusError has no enumerator for this error, so it can be told only by its name.
        return error.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

// The reply to `call`, nothing when the service is not there, or the error text it answered with.
ServiceAnswer<QDBusMessage> call_service(QDBusConnection& bus, const QDBusMessage& call) {
    // A call that times out also comes back as an ErrorMessage. missing() does not list that case,
    // so a hanging service gives an error text, not the empty answer.
    QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return std::optional(std::move(reply));
    const QDBusError error(reply);
    if (missing(error))
        return std::optional<QDBusMessage>();
    return std::unexpected(error_text(error));
}

// Owns its Bus, so a private connection stays open as long as the channel does and closes with it.
class DbusChannel final : public NotificationChannel {
  public:
    explicit DbusChannel(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

    Result<> show(const DesktopNotification& notification) override {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(notification.desktop_entry));
        if (notification.suppress_sound)
            hints.insert(QStringLiteral("suppress-sound"), true);
        // QtDBus builds the call's signature from these C++ types, so they matter as much as the
        // order: the replaced id must be unsigned, and 0 replaces nothing. The empty string is the
        // icon, the empty list the actions, and -1 leaves the display time to the notification
        // server.
        call << QString::fromStdString(notification.app_name) << uint(0) << QString()
             << QString::fromStdString(notification.summary) << QString::fromStdString(notification.body)
             << QStringList() << hints << -1;
        const QDBusMessage reply = bus_->connection().call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return std::unexpected(error_text(QDBusError(reply)));
        return {};
    }

  private:
    std::unique_ptr<Bus> bus_;
};

}  // namespace

Result<std::unique_ptr<NotificationChannel>> DbusDesktopNotifications::open_channel() {
    auto bus = std::make_unique<Bus>(bus_address_, QDBusConnection::SessionBus);
    // Connecting does not throw; a failed connection shows only here, before the bus is handed to
    // a channel.
    if (!bus->connection().isConnected())
        return std::unexpected(error_text(bus->connection().lastError()));
    return std::make_unique<DbusChannel>(std::move(bus));
}

ServiceAnswer<SessionActivity> DbusDesktopSessionProbe::session_activity() {
    Bus bus(system_address_, QDBusConnection::SystemBus);
    if (!bus.connection().isConnected())
        return std::optional<SessionActivity>();
    auto path = logind_session_path(bus.connection());
    if (!path) {
        // A process outside any session has no session to be locked.
        if (missing(path.error()) || path.error().name() == QStringLiteral("org.freedesktop.login1.NoSessionForPID"))
            return std::optional<SessionActivity>();
        return std::unexpected(error_text(path.error()));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, *path, kProperties, QStringLiteral("GetAll"));
    call << kSession;
    auto reply = call_service(bus.connection(), call);
    // Two levels to unpack: `!reply` is a real error and passes its text on, `!*reply` means
    // logind is not there and gives an empty answer.
    if (!reply || !*reply)
        return reply ? ServiceAnswer<SessionActivity>(std::nullopt) : std::unexpected(reply.error());
    // The a{sv} arrives unmarshalled as a QDBusArgument.
    const QVariantMap properties = qdbus_cast<QVariantMap>((*reply)->arguments().value(0));
    // The defaults apply when a property is absent or the reply carried no map: the session then
    // counts as unlocked and active.
    return std::optional(SessionActivity{.locked = properties.value(QStringLiteral("LockedHint"), false).toBool(),
                                         .active = properties.value(QStringLiteral("Active"), true).toBool()});
}

ServiceAnswer<bool> DbusDesktopSessionProbe::screen_saver_active() {
    Bus bus(session_address_, QDBusConnection::SessionBus);
    if (!bus.connection().isConnected())
        return std::optional<bool>();
    const QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                             kScreenSaver, QStringLiteral("GetActive"));
    auto reply = call_service(bus.connection(), call);
    if (!reply || !*reply)
        return reply ? ServiceAnswer<bool>(std::nullopt) : std::unexpected(reply.error());
    // A reply without arguments gives an invalid QVariant here, which reads as false.
    return std::optional((*reply)->arguments().value(0).toBool());
}

}  // namespace quorvelle::platform::linux_x11
