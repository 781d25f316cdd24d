/*
 * Sends `set_tray_attention` through a real dispatcher and checks that its flag reaches the tray
 * in the app registry. The fixture registers no tray itself; a test that wants one adds a
 * recording double before its first call, and leaving it out gives the case of a desktop without
 * an icon.
 */
#include "shell/tray_commands.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "platform/tray_control.h"
#include "util/task_pool.h"

namespace quorvelle::shell {
namespace {

// Keeps the blink requests in order. Registration just succeeds and leaves no trace, so `calls`
// holds nothing but blink flags.
class RecordingTray : public platform::TrayControl {
  public:
    std::vector<bool> calls;
    void set_tray_blinking(bool on) override { calls.push_back(on); }
    Result<> ensure_tray_registered(bool) override { return {}; }
};

class TrayCommandsTest : public ::testing::Test {
  protected:
    // `caller` is the label of the window the call claims to come from, which lets a test show
    // that the command does not depend on it.
    commands::Outcome call(const char* payload, const char* caller = "settings") {
        fakes::ReplyRecorder replies;
        std::vector<commands::Command> table;
        table.push_back(set_tray_attention_command());
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation("set_tray_attention", commands::Json::parse(payload), caller, replies)));
        auto outcomes = replies.outcomes();
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    fakes::FakeApp app;
    util::TaskPool pool{1};
};

TEST_F(TrayCommandsTest, PassesTheFlagToTheTrayFromAnyWindow) {
    auto tray = std::make_shared<RecordingTray>();
    // The explicit type argument hands the tray over as the interface, not as the test's own
    // class.
    app.registry.manage<platform::TrayControl>(tray);
    const auto started = call(R"({"active":true})", "settings");
    const auto stopped = call(R"({"active":false})", "note-42");
    EXPECT_TRUE(started.ok);
    EXPECT_TRUE(started.value.is_null());
    EXPECT_TRUE(stopped.ok);
    // Comparing the whole list checks the order and also that neither call reached the tray twice.
    EXPECT_EQ(tray->calls, (std::vector<bool>{true, false}));
}

// A missing tray is an ordinary success with a null reply, so the caller needs no special case for
// it.
TEST_F(TrayCommandsTest, WithoutATrayIconNothingHappens) {
    const auto outcome = call(R"({"active":true})");
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.value.is_null());
}

// The string "yes" is not converted to a boolean. The call must fail before the tray is touched,
// which is why a tray is registered here just to stay unused.
TEST_F(TrayCommandsTest, AMalformedCallLeavesTheTrayAlone) {
    auto tray = std::make_shared<RecordingTray>();
    app.registry.manage<platform::TrayControl>(tray);
    const auto outcome = call(R"({"active":"yes"})");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value,
              commands::Json("invalid args `active` for command `set_tray_attention`: invalid type: "
                             "string \"yes\", expected a boolean"));
    EXPECT_TRUE(tray->calls.empty());
}

}  // namespace
}  // namespace quorvelle::shell
