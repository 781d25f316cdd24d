/*
 * Checks three things: the escaping of text for toast XML, the registration of an application
 * identity, and two commands that show a notification and tell whether the desktop is ready for
 * one. The command tests go through a real dispatcher. The fixture puts a sender and a readiness
 * checker built on test doubles into the app registry, `call` dispatches a JSON payload and hands
 * back the recorded reply, and the test then compares that reply with what the doubles saw. The
 * doubles are shared pointers held by both the fixture and the registered services, so a test can
 * change an answer or read a recording at any time after SetUp.
 */
#include "shell/system_notifications.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_toast_identity_entries.h"
#include "util/task_pool.h"

namespace quorvelle::shell {
namespace {

// Markup characters become entities and control characters vanish, except tab, line feed, carriage
// return and DEL, which come through unchanged. The row with embedded control characters gives its
// length, 19, because a string built from the bare literal would end at the NUL after "nul". Its
// literal is split into pieces so that a hex escape does not swallow the letter after it:
// "\x07esc" would read the "e" as another hex digit.
TEST(EscapeToastXml, EscapesMarkupAndDropsControlCharacters) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a<b&c", "a&lt;b&amp;c"},
        {"\"x\" 'y' >", "&quot;x&quot; &apos;y&apos; &gt;"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {std::string("nul\0bell\x07" "esc\x1b" "us\x1f" "end", 19), "nulbellescusend"},
        {"x\fy", "xy"},
        {"del\x7f kept", "del\x7f kept"},
        // U+FFFE and U+FFFF go, U+FFFD and the characters around them stay.
        {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xBF\xBD", "abc\xEF\xBF\xBD"},
        {"提醒：买菜", "提醒：买菜"},
        {"", ""},
    };
    // The input is added to the failure text because the rows have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(escape_toast_xml(c.in), c.out) << c.in;
}

// Overrides just the registration step, so other operations keep the behaviour of the fake it
// derives from.
class FailingEntries : public fakes::FakeToastIdentityEntries {
  public:
    std::expected<void, std::string> register_identity(std::string_view, const std::filesystem::path&) override {
        return std::unexpected(std::string("Permission denied (os error 13)"));
    }
};

TEST(RegisterAppUserModelId, RefusesABlankIdentityAndNamesAFailedEntry) {
    fakes::FakeToastIdentityEntries entries;
    // Starting from an empty set gives the next check its meaning: anything found in it would have
    // been written by the refused call.
    entries.present.clear();
    // A space and a tab count as blank, so testing for an empty string alone would not be enough
    // to pass here.
    EXPECT_EQ(register_app_user_model_id(" \t", entries, "/bin/q"), std::unexpected(std::string("AppUserModelID 为空")));
    EXPECT_TRUE(entries.present.empty());
    EXPECT_TRUE(register_app_user_model_id("cn.tivelark.desktop", entries, "/bin/q").has_value());
    EXPECT_TRUE(entries.present.contains(platform::ToastIdentityEntry::Identity));
    FailingEntries failing;
    // The store's own error text must survive behind the prefix, since it holds the actual cause.
    EXPECT_EQ(register_app_user_model_id("cn.tivelark.desktop", failing, "/bin/q"),
              std::unexpected(std::string("注册 AppUserModelID 失败：Permission denied (os error 13)")));
}

// Keeps notifications in the order they were shown. The list lives here and not in the channel, so
// it can still be read after a channel has been closed and destroyed.
class RecordingNotifications : public platform::DesktopNotifications {
  public:
    std::vector<platform::DesktopNotification> shown;
    Result<std::unique_ptr<platform::NotificationChannel>> open_channel() override {
        class Channel : public platform::NotificationChannel {
          public:
            // Holds a plain reference, so the recorder has to outlive the channels it opens. The
            // fixture's shared pointer sees to that.
            explicit Channel(RecordingNotifications& owner) : owner_(owner) {}
            Result<> show(const platform::DesktopNotification& notification) override {
                owner_.shown.push_back(notification);
                return {};
            }

          private:
            RecordingNotifications& owner_;
        };
        // A fresh channel is made on each opening, but they all append to the same list, so a test
        // sees one sequence however often the code under test reopens.
        return std::make_unique<Channel>(*this);
    }
};

// Answers with whatever the test last stored in its two fields. An answer has three forms: a
// value, an empty optional when the service is not there, and an unexpected string when the
// service is there but fails.
class ScriptedProbe : public platform::DesktopSessionProbe {
  public:
    // The defaults describe a usable desktop: a default session, which the tests below treat as
    // active and unlocked, and a screen saver that is off.
    platform::ServiceAnswer<platform::SessionActivity> session = std::optional(platform::SessionActivity{});
    platform::ServiceAnswer<bool> saver = std::optional(false);
    platform::ServiceAnswer<platform::SessionActivity> session_activity() override { return session; }
    platform::ServiceAnswer<bool> screen_saver_active() override { return saver; }
};

class NotificationCommandsTest : public ::testing::Test {
  protected:
    // Runs after the members below are constructed, so `notifications` and `probe` already point
    // to objects when they are handed over here.
    void SetUp() override {
        app.registry.manage(std::make_shared<NotificationSender>(
            NotificationSender{.identity = "cn.tivelark.desktop",
                               .entries = std::make_shared<fakes::FakeToastIdentityEntries>(),
                               .executable = "/opt/q",
                               .notifications = notifications}));
        // The callback captures the fixture, which is fine because GoogleTest keeps the fixture
        // alive for the whole test body. It copies the text, as the view may not outlast the call.
        app.registry.manage(std::make_shared<DesktopReadiness>(probe, [this](std::string_view text) {
            logged.emplace_back(text);
        }));
    }

    // Builds a new dispatcher for each call but always over the same app, so state inside the
    // registered services carries over from one call to the next. The log check at the end of the
    // readiness test depends on this.
    commands::Outcome call(const char* command, const char* payload) {
        fakes::ReplyRecorder replies;
        std::vector<commands::Command> table;
        table.push_back(show_os_notification_command());
        table.push_back(reminder_desktop_ready_command());
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        // True is expected even when the arguments are refused; a refusal shows in the recorded
        // outcome, not in this result.
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation(command, commands::Json::parse(payload), "main", replies)));
        auto outcomes = replies.outcomes();
        EXPECT_EQ(outcomes.size(), 1u);
        // The size check above does not stop the test, so an empty list is still possible here and
        // must not reach front().
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    std::vector<std::string> logged;
};

// A refusal carries its message as a JSON string in the outcome's value. Each message names the
// offending key, and a wrong type is reported with the value that was found, such as the integer
// 1.
TEST_F(NotificationCommandsTest, WrongArgumentsAreRefusedAndShowNothing) {
    const struct {
        const char* payload;
        const char* error;
    } cases[] = {
        {R"({"body":"x"})", "invalid args `title` for command `show_os_notification`: command show_os_notification "
                            "missing required key title"},
        {R"({"title":1,"body":"x"})",
         "invalid args `title` for command `show_os_notification`: invalid type: integer `1`, expected a string"},
        {R"({"title":"t","body":null})",
         "invalid args `body` for command `show_os_notification`: invalid type: null, expected a string"},
        {R"({"title":"t","body":"x","silent":"yes"})",
         "invalid args `silent` for command `show_os_notification`: invalid type: string \"yes\", expected a "
         "boolean"},
    };
    for (const auto& c : cases) {
        const auto outcome = call("show_os_notification", c.payload);
        EXPECT_FALSE(outcome.ok) << c.payload;
        EXPECT_EQ(outcome.value, commands::Json(c.error)) << c.payload;
    }
    // Checked once after the loop, so a notification leaking from any of the four rows fails the
    // test.
    EXPECT_TRUE(notifications->shown.empty());
}

// A null `silent` is treated like a missing one, whereas the test above has a null `body` refused.
// The three payloads are sent in order, so entries 0, 1 and 2 of the recording match them by
// position.
TEST_F(NotificationCommandsTest, SilentNullOrMissingMakesASound) {
    for (const char* payload : {R"({"title":"t","body":"b"})", R"({"title":"t","body":"b","silent":null})",
                                R"({"title":"t","body":"b","silent":true})"}) {
        const auto outcome = call("show_os_notification", payload);
        EXPECT_TRUE(outcome.ok) << payload;
        EXPECT_TRUE(outcome.value.is_null()) << payload;
    }
    // Must be an ASSERT: the indexing below would read past the end if fewer notifications had
    // been recorded.
    ASSERT_EQ(notifications->shown.size(), 3u);
    EXPECT_FALSE(notifications->shown[0].suppress_sound);
    EXPECT_FALSE(notifications->shown[1].suppress_sound);
    EXPECT_TRUE(notifications->shown[2].suppress_sound);
    EXPECT_EQ(notifications->shown[2].app_name, "Quorvelle提醒");
    // This is the identity given to the sender in SetUp, passed through unchanged.
    EXPECT_EQ(notifications->shown[2].desktop_entry, "cn.tivelark.desktop");
}

// A missing service counts as "not locked", so it does not hold back reminders, while a failing
// service turns the whole call into an error that carries the service's text.
TEST_F(NotificationCommandsTest, DesktopReadyFollowsTheSessionAndTheScreenSaver) {
    using platform::SessionActivity;
    const struct {
        const char* name;
        platform::ServiceAnswer<SessionActivity> session;
        platform::ServiceAnswer<bool> saver;
        // Holds a boolean when the call succeeds and the error text when it fails, so one
        // comparison serves both kinds of row.
        commands::Json reply;
        bool ok;
    } cases[] = {
        {"open session", std::optional(SessionActivity{}), std::optional(false), true, true},
        {"locked", std::optional(SessionActivity{.locked = true}), std::optional(false), false, true},
        {"inactive", std::optional(SessionActivity{.active = false}), std::optional(false), false, true},
        {"screen saver on", std::optional(SessionActivity{}), std::optional(true), false, true},
        {"no login manager", std::optional<SessionActivity>(), std::optional(false), true, true},
        {"nothing there", std::optional<SessionActivity>(), std::optional<bool>(), true, true},
        {"login manager fails", std::unexpected(std::string("Access denied")), std::optional(false), "Access denied",
         false},
        {"screen saver fails", std::optional(SessionActivity{}), std::unexpected(std::string("屏保出错")), "屏保出错",
         false},
    };
    // The same readiness object answers all eight rows. Two rows lack the login manager and one of
    // those also lacks the screen saver, yet the log below holds two lines, not three.
    for (const auto& c : cases) {
        probe->session = c.session;
        probe->saver = c.saver;
        const auto outcome = call("reminder_desktop_ready", "{}");
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        EXPECT_EQ(outcome.value, c.reply) << c.name;
    }
    // Each missing service is said once, however often it is asked for.
    EXPECT_EQ(logged, (std::vector<std::string>{"org.freedesktop.login1 不可用，按未锁定处理",
                                                "org.freedesktop.ScreenSaver 不可用，按未锁定处理"}));
}

}  // namespace
}  // namespace quorvelle::shell
