/*
 * Tests desktop notifications and the session probe over real D-Bus traffic on private buses, so
 * the developer's desktop is not involved. The first fixture sends through
 * shell::show_os_notification and checks the calls a fake notification service received. The
 * second points a probe at a mock logind and a private session bus, and reads the lock, activity
 * and screen saver state. Both fixtures skip when the tools they need are not installed. In the
 * probe tests an empty optional inside a successful result means that nobody answered, which
 * differs from an error.
 */
#include "platform/linux/desktop_notifications_linux.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/fake_dbus_service.h"
#include "platform/linux/private_bus.h"
#include "platform/linux/toast_identity_entries_linux.h"
#include "shell/system_notifications.h"

namespace quorvelle::platform::linux_x11 {
namespace {

namespace fs = std::filesystem;

// Stands in for the daemon's answer to Notify, which returns one unsigned 32-bit id; the explicit
// uint gives the reply that D-Bus type. No test looks at the number.
QDBusMessage notification_id(const QDBusMessage& call) {
    return call.createReply(QVariantList{uint(7)});
}

class DesktopNotificationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!dbus_daemon_available())
            GTEST_SKIP() << "dbus-daemon is needed";
        ASSERT_FALSE(bus.address().empty());
        // Clears what an earlier process with the same pid may have left behind.
        fs::remove_all(home);
        sender.identity = "cn.tivelark.desktop";
        // Both roots lie under home, so the identity entry is written there and not in the user's
        // own data folder.
        sender.entries = std::make_shared<XdgToastIdentityEntries>(home / "data", home / "config");
        sender.executable = "/opt/quorvelle/quorvelle";
        sender.notifications = std::make_shared<DbusDesktopNotifications>(bus.address());
    }
    void TearDown() override { fs::remove_all(home); }

    // Claims the notification service's name on the private bus. A test must keep the returned
    // object alive while it sends; a test that never calls this has a bus without a daemon.
    std::unique_ptr<FakeService> daemon() {
        auto service = std::make_unique<FakeService>(bus.address(), QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("/org/freedesktop/Notifications"), notification_id);
        EXPECT_TRUE(service->registered());
        return service;
    }

    // QCoreApplication keeps a reference to argc, so argc is a member declared before app and
    // outlives it. The application in turn exists before the bus and the sender are built.
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    PrivateBus bus;
    fs::path home = fs::temp_directory_path() / ("quorvelle-notify-" + std::to_string(::getpid()));
    shell::NotificationSender sender;
};

// One call to show_os_notification and what the daemon should hear of it: summary and sent_body
// are the texts after escaping and after control characters are dropped.
struct NotifyCase {
    const char* name;
    std::string title;
    std::string body;
    bool silent;
    // Absent: the call is refused with `error` and the daemon hears nothing.
    std::optional<std::string> summary;
    std::string sent_body;
    std::string error;
};

TEST_F(DesktopNotificationsTest, NotifyCarriesTheEscapedTextsAndTheHints) {
    // A blank title is refused only together with an empty body; with a body it is sent as it
    // stands. Markup characters and quotes become entities, so a<b&c arrives as a&lt;b&amp;c. The
    // form feed, \x01 and \x1f vanish, while tab, newline and carriage return stay.
    const std::vector<NotifyCase> cases = {
        {"blank title, empty body", "   ", "", false, std::nullopt, "", "通知内容为空"},
        {"blank title, a body", "   ", "x", false, "   ", "x", ""},
        {"markup and a form feed", "a<b&c", "x\fy", false, "a&lt;b&amp;c", "xy", ""},
        {"silent", "到点", "买菜", true, "到点", "买菜", ""},
        {"quotes and control characters", "\"它's\"\x01", "a\tb\nc\rd\x1f>", false, "&quot;它&apos;s&quot;",
         "a\tb\nc\rd&gt;", ""},
    };
    auto service = daemon();
    // The service collects calls over the whole loop, so this counts the accepted cases so far. A
    // refused case must leave the total unchanged.
    std::size_t heard = 0;
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = shell::show_os_notification(sender, c.title, c.body, c.silent);
        const auto received = service->received();
        if (!c.summary) {
            ASSERT_FALSE(shown.has_value());
            EXPECT_EQ(shown.error(), c.error);
            EXPECT_EQ(received.size(), heard);
            continue;
        }
        ASSERT_TRUE(shown.has_value()) << shown.error();
        ASSERT_EQ(received.size(), ++heard);
        const Received& call = received.back();
        EXPECT_EQ(call.member, QStringLiteral("Notify"));
        // Notify takes application name, replaced id, icon, summary, body, actions, hints and
        // timeout, in that order; the indexes 0, 3, 4 and 6 below follow from it.
        ASSERT_EQ(call.arguments.size(), 8);
        EXPECT_EQ(call.arguments[0].toString().toStdString(), "Quorvelle提醒");
        EXPECT_EQ(call.arguments[3].toString().toStdString(), *c.summary);
        EXPECT_EQ(call.arguments[4].toString().toStdString(), c.sent_body);
        // The hints are a D-Bus dictionary of variants, which qdbus_cast unpacks into a map.
        const QVariantMap hints = qdbus_cast<QVariantMap>(call.arguments[6]);
        EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("cn.tivelark.desktop"));
        // For a notification with sound the hint has to be absent, not merely false.
        EXPECT_EQ(hints.contains(QStringLiteral("suppress-sound")), c.silent);
        if (c.silent) {
            EXPECT_TRUE(hints.value(QStringLiteral("suppress-sound")).toBool());
        }
    }
}

TEST_F(DesktopNotificationsTest, EachNotificationRegistersTheIdentityFirst) {
    auto service = daemon();
    const fs::path entry = home / "data" / "applications" / "cn.tivelark.desktop.desktop";
    ASSERT_TRUE(shell::show_os_notification(sender, "到点", "", true).has_value());
    ASSERT_TRUE(fs::exists(entry));
    // Deleting the entry between two sends shows that registration is repeated for each
    // notification and not remembered from the first.
    fs::remove(entry);
    ASSERT_TRUE(shell::show_os_notification(sender, "又到点", "", true).has_value());
    EXPECT_TRUE(fs::exists(entry));
    std::ifstream text(entry);
    const std::string written((std::istreambuf_iterator<char>(text)), {});
    EXPECT_NE(written.find("Name=Quorvelle提醒"), std::string::npos);

    // Where the entry cannot be written the notification is not sent.
    fs::remove_all(home / "data");
    // A plain file now occupies the data path, so the folders for the entry cannot be created
    // below it.
    std::ofstream(home / "data") << "a file where the folder belongs";
    const auto refused = shell::show_os_notification(sender, "第三条", "", true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("注册 AppUserModelID 失败：")) << refused.error();
    // Still the two earlier calls: registration failed before anything reached the daemon.
    EXPECT_EQ(service->received().size(), 2u);
}

TEST_F(DesktopNotificationsTest, AMissingBusOrDaemonIsNamedByItsStep) {
    // The prefix tells which step failed. An address nobody listens on stops at creating the
    // channel; a running bus on which no service holds the notification name gets as far as
    // sending.
    const struct {
        const char* name;
        std::optional<std::string> address;
        std::string prefix;
    } cases[] = {
        {"no session bus", "unix:path=/nonexistent/quorvelle-bus", "系统通知渠道创建失败："},
        {"no daemon on the bus", bus.address(), "系统通知发送失败："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sender.notifications = std::make_shared<DbusDesktopNotifications>(c.address);
        const auto shown = shell::show_os_notification(sender, "到点", "买菜", false);
        ASSERT_FALSE(shown.has_value());
        EXPECT_TRUE(shown.error().starts_with(c.prefix)) << shown.error();
        // The system's own text follows.
        EXPECT_GT(shown.error().size(), c.prefix.size()) << shown.error();
    }
}

class DesktopSessionProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!MockLogind::available())
            GTEST_SKIP() << "python3-dbusmock and dbus-daemon are needed";
        // Names the session that the probe is expected to look up; the mock's session c1 is the
        // one addressed by the tests.
        setenv("XDG_SESSION_ID", "c1", 1);
        logind = std::make_unique<MockLogind>();
        ASSERT_TRUE(logind->ready());
    }

    // Puts a fake screen saver on the session bus whose reply is chosen by the given function, so
    // a test can switch between a state and an error.
    std::unique_ptr<FakeService> screen_saver(FakeService::Answer answer) {
        auto service = std::make_unique<FakeService>(session.address(), QStringLiteral("org.freedesktop.ScreenSaver"),
                                                     QStringLiteral("/org/freedesktop/ScreenSaver"), std::move(answer));
        EXPECT_TRUE(service->registered());
        return service;
    }

    int argc = 0;
    QCoreApplication app{argc, nullptr};
    std::unique_ptr<MockLogind> logind;
    PrivateBus session;
};

TEST_F(DesktopSessionProbeTest, ReadsTheSessionFromLogind) {
    DbusDesktopSessionProbe probe(logind->address(), session.address());
    auto open = probe.session_activity();
    ASSERT_TRUE(open.has_value()) << open.error();
    ASSERT_TRUE(open->has_value());
    // The result has two layers: the outer expected carries errors, and the inner optional says
    // whether a session was found.
    EXPECT_FALSE((*open)->locked);
    EXPECT_TRUE((*open)->active);

    // Changes the hint on the mock while the probe stays the same, so the next reading must ask
    // logind again.
    ASSERT_EQ(logind->call({"/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session.SetLockedHint",
                            "boolean:true"}),
              0);
    auto locked = probe.session_activity();
    ASSERT_TRUE(locked.has_value() && locked->has_value());
    EXPECT_TRUE((*locked)->locked);

    // The closing false makes c2 a session that is not active, in contrast to c1.
    ASSERT_EQ(logind->call({"/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", "string:c2",
                            "string:seat0", "uint32:1000", "string:someone", "boolean:false"}),
              0);
    // The probe already exists at this point, so the session id has to be read from the
    // environment on each call, not at construction.
    setenv("XDG_SESSION_ID", "c2", 1);
    auto inactive = probe.session_activity();
    ASSERT_TRUE(inactive.has_value() && inactive->has_value());
    EXPECT_FALSE((*inactive)->active);
}

TEST_F(DesktopSessionProbeTest, ServicesThatAreNotThereAnswerNothing) {
    // The session bus holds no screen saver, and a bus without logind stands for the system bus.
    PrivateBus empty;
    DbusDesktopSessionProbe probe(empty.address(), session.address());
    auto activity = probe.session_activity();
    ASSERT_TRUE(activity.has_value()) << activity.error();
    EXPECT_FALSE(activity->has_value());
    auto saver = probe.screen_saver_active();
    ASSERT_TRUE(saver.has_value()) << saver.error();
    EXPECT_FALSE(saver->has_value());
    // Neither address leads to a bus. That too counts as no answer: both calls succeed with an
    // empty optional, so a system without these services causes no error.
    DbusDesktopSessionProbe nowhere("unix:path=/nonexistent/system", "unix:path=/nonexistent/session");
    const auto no_activity = nowhere.session_activity();
    const auto no_saver = nowhere.screen_saver_active();
    ASSERT_TRUE(no_activity.has_value() && no_saver.has_value());
    EXPECT_FALSE(no_activity->has_value());
    EXPECT_FALSE(no_saver->has_value());
}

TEST_F(DesktopSessionProbeTest, TheScreenSaverAnswersItsStateOrItsError) {
    // Declared before the service, whose answer captures it by reference; locals are destroyed in
    // reverse order, so the flag outlives the service.
    std::atomic<bool> active = true;
    auto service = screen_saver([&](const QDBusMessage& call) {
        return active ? call.createReply(QVariantList{true})
                      : call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                              QStringLiteral("屏保拒绝回答"));
    });
    DbusDesktopSessionProbe probe(logind->address(), session.address());
    auto showing = probe.screen_saver_active();
    ASSERT_TRUE(showing.has_value()) << showing.error();
    // The fallback false makes an empty optional fail this check as well, so the service must
    // really have answered true.
    EXPECT_EQ(showing->value_or(false), true);
    EXPECT_EQ(service->received().back().member, QStringLiteral("GetActive"));
    active = false;
    auto failed = probe.screen_saver_active();
    // A service that is present but answers with an error is reported as a failure carrying the
    // service's own text, unlike an absent service, which gives an empty optional.
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "屏保拒绝回答");
}

}  // namespace
}  // namespace quorvelle::platform::linux_x11

