/*
 * Runs LogindSessionWatcher against a mock logind on a private system bus. dbus-send makes the
 * mock lock or unlock a session, and the test pumps the Qt event loop until the watcher's callback
 * has recorded the expected events. The callback also hands each event to react_to_session_event,
 * whose effects are read from the privacy counter and the recording app.
 */
#include "platform/linux/logind_session_watcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/private_bus.h"
#include "platform/linux/recording_app.h"
#include "platform/linux/xvfb.h"
#include "windows/main_window_hooks.h"

namespace quorvelle::platform::linux_x11 {
namespace {

void pump_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested first, so nothing is pumped once it holds. After 3 s the loop gives
    // up, and a missing event fails an assertion instead of hanging the test.
    while (!done() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct CountingPrivacy final : PrivacyEngagement {
    void engage_for_session_change() override { ++engaged; }
    int engaged = 0;
};

TEST(LogindSessionWatcher, LockEngagesPrivacyAndUnlockTellsThePage) {
    if (!MockLogind::available())
        GTEST_SKIP() << "python3-dbusmock and dbus-daemon are needed";
    // Names the session the mock adds. This and the bus address set by MockLogind's constructor
    // must be in place before the watcher is built.
    setenv("XDG_SESSION_ID", "c1", 1);
    MockLogind logind;
    ASSERT_TRUE(logind.ready());
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    std::vector<SessionEvent> events;
    RecordingApp recorder;
    auto privacy = std::make_shared<CountingPrivacy>();
    // What the main window's hooks do with each event.
    LogindSessionWatcher watcher([&](SessionEvent e) {
        events.push_back(e);
        windows::react_to_session_event(e, recorder, privacy.get());
    });
    ASSERT_TRUE(watcher.connected());
    EXPECT_EQ(watcher.session_path().toStdString(), "/org/freedesktop/login1/session/c1");

    ASSERT_EQ(logind.call({"/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session.Lock"}), 0);
    pump_until([&] { return !events.empty(); });
    ASSERT_EQ(events, std::vector<SessionEvent>{SessionEvent::Lock});
    EXPECT_EQ(privacy->engaged, 1);
    EXPECT_TRUE(recorder.events.empty());

    // Another user's session locking is none of ours.
    ASSERT_EQ(logind.call({"/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", "string:c2",
                           "string:seat0", "uint32:1001", "string:other", "boolean:false"}),
              0);
    // Sent ahead of the c1 unlock, so a wrongly accepted lock would appear as an extra entry in
    // events.
    ASSERT_EQ(logind.call({"/org/freedesktop/login1/session/c2", "org.freedesktop.login1.Session.Lock"}), 0);
    ASSERT_EQ(logind.call({"/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session.Unlock"}), 0);
    pump_until([&] { return events.size() >= 2; });
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::Lock, SessionEvent::Unlock}));
    EXPECT_EQ(privacy->engaged, 1);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"reminder-desktop-state-changed"});
}

}  // namespace
}  // namespace quorvelle::platform::linux_x11
