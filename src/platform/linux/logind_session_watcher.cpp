#include "platform/linux/logind_session_watcher.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <cctype>

namespace quorvelle::platform::linux_x11 {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
// A login manager that does not answer within this long is taken as missing.
constexpr int kLogindTimeoutMs = 1500;

// logind escapes object path elements byte by byte: anything but [A-Za-z0-9] as _xx.
QString escaped(const QByteArray& id) {
    QString out;
    for (unsigned char ch : id) {
        if (std::isalnum(ch))
            out += QChar(ch);
        else
            out += QStringLiteral("_%1").arg(ch, 2, 16, QChar('0'));
    }
    return out;
}

}  // namespace

std::expected<QString, QDBusError> logind_session_path(const QDBusConnection& bus) {
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    if (!id.isEmpty())
        return kManagerPath + QStringLiteral("/session/") + escaped(id);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(::getpid());
    QDBusReply<QDBusObjectPath> path = bus.call(call, QDBus::Block, kLogindTimeoutMs);
    if (!path.isValid())
        return std::unexpected(path.error());
    return path.value().path();
}

LogindSessionWatcher::LogindSessionWatcher(SessionEventSink sink) : sink_(std::move(sink)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    if (auto path = logind_session_path(bus))
        session_path_ = *path;
    if (session_path_.isEmpty())
        return;
    // Matched without the service name: QtDBus refuses that match here, and the path is logind's own.
    connected_ = bus.connect(QString(), session_path_, kSession, QStringLiteral("Lock"), this,
                             SLOT(on_lock(QDBusMessage)));
    connected_ = bus.connect(QString(), session_path_, kSession, QStringLiteral("Unlock"), this,
                             SLOT(on_unlock(QDBusMessage))) && connected_;
    connected_ = bus.connect(QString(), kManagerPath, kManager, QStringLiteral("SessionRemoved"), this,
                             SLOT(on_session_removed(QDBusMessage))) && connected_;
    connected_ = bus.connect(QString(), kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                             SLOT(on_prepare_for_sleep(bool))) && connected_;
}

bool LogindSessionWatcher::own(const QDBusMessage& message) const {
    return !session_path_.isEmpty() && message.path() == session_path_;
}

void LogindSessionWatcher::on_lock(const QDBusMessage& message) {
    if (own(message))
        sink_(SessionEvent::Lock);
}

void LogindSessionWatcher::on_unlock(const QDBusMessage& message) {
    if (own(message))
        sink_(SessionEvent::Unlock);
}

void LogindSessionWatcher::on_session_removed(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 2 && arguments[1].value<QDBusObjectPath>().path() == session_path_)
        sink_(SessionEvent::Logoff);
}

void LogindSessionWatcher::on_prepare_for_sleep(bool starting) {
    sink_(starting ? SessionEvent::Suspend : SessionEvent::Resume);
}

}  // namespace quorvelle::platform::linux_x11
