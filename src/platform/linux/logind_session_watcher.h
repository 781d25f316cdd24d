#pragma once

#include <QObject>
#include <QString>

#include "platform/session_events.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <expected>

namespace quorvelle::platform::linux_x11 {

// This process's logind session object: XDG_SESSION_ID's, else the one logind names for the process.
[[nodiscard]] std::expected<QString, QDBusError> logind_session_path(const QDBusConnection& bus);

// logind on the system bus as the program's session events: Lock and Unlock of its own session,
// its removal as the log-off, Manager.PrepareForSleep(true/false) as suspend and resume. The session
// is XDG_SESSION_ID's, else the one logind names for this process. Events arrive on the thread that
// made the watcher.
class LogindSessionWatcher final : public QObject {
    Q_OBJECT

  public:
    explicit LogindSessionWatcher(SessionEventSink sink);

    // Whether the system bus and the own session could be reached; without them there are no session events.
    [[nodiscard]] bool connected() const { return connected_; }
    [[nodiscard]] const QString& session_path() const { return session_path_; }

  private Q_SLOTS:
    void on_lock(const QDBusMessage& message);
    void on_unlock(const QDBusMessage& message);
    void on_session_removed(const QDBusMessage& message);
    void on_prepare_for_sleep(bool starting);

  private:
    [[nodiscard]] bool own(const QDBusMessage& message) const;

    SessionEventSink sink_;
    QString session_path_;
    bool connected_ = false;
};

}  // namespace quorvelle::platform::linux_x11
