/*
 * Drives the three autostart commands through a dispatcher, with a fake registration and temporary
 * folders in place of the system's. Each call sends a JSON payload and gives back one outcome,
 * while the registration, lock, preference file and log belong to the fixture and carry over from
 * call to call within a test. Together the tests pin the order of a change: take the lock, write
 * the registration, then store the preference. A step that is refused leaves the later ones
 * undone.
 */
#include "shell/autostart_commands.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/data_home_commands.h"
#include "fakes/fake_app.h"
#include "fakes/fake_autostart_registration.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/temp_folder.h"
#include "util/task_pool.h"
#include "util/text_files.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;

// Set as the fake's write error; the tests expect it back unchanged in the reply and in the log
// entry.
constexpr std::string_view kNotConfirmed =
    "Windows 未确认开机启动已生效；请在任务管理器→启动应用中检查Quorvelle。若由组织或安全软件管理，请联系管理员，不会自动修改系统权限";

class AutostartCommandsTest : public ::testing::Test {
  protected:
    // The commands get their folders through the app's registry, so both entries must be in place
    // before the first call. The preference file lives under app_data and the log under data_home.
    void SetUp() override {
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data.path()}));
        app.registry.manage(std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>(),
                                                                 data_home.path()));
    }

    // Builds a new command table and dispatcher for each call, but around the fixture's
    // registration and lock. Earlier writes and a poisoned lock therefore stay visible to later
    // calls.
    commands::Outcome call(const std::string& command, const std::string& payload, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        std::vector<commands::Command> table;
        const AutostartServices services{registration, lock};
        table.push_back(autostart_enabled_command(services));
        table.push_back(set_autostart_command(services));
        table.push_back(initialize_autostart_command(services));
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation(command, commands::Json::parse(payload), caller, replies)));
        auto outcomes = replies.outcomes();
        // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void. The
        // next line therefore has to guard front() against an empty list itself.
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    fs::path preference() const { return app_data / "autostart-preference.json"; }
    // The marker keeps an absent file apart from an empty one.
    std::string preference_text() const { return util::read_whole_file(preference()).value_or("<missing>"); }
    // An absent log reads as empty text, so comparing with "" means that nothing was logged.
    std::string log_text() const {
        return util::read_whole_file(data_home / "logs" / "tivelark.log").value_or("");
    }

    fakes::TempFolder app_data;
    fakes::TempFolder data_home;
    fakes::FakeAutostartRegistration registration;
    AutostartLock lock;
    fakes::FakeApp app;
    // Keep this member last: members are destroyed in reverse order, so the pool goes before the
    // app, lock and registration that the commands work on.
    util::TaskPool pool{1};
};

TEST_F(AutostartCommandsTest, InitializingIsForTheMainWindowOnly) {
    // The "settings" window is refused here, although it may use set_autostart in the tests below.
    const auto outcome = call("initialize_autostart", R"({"legacyEnabled":true})", "settings");
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "开机启动偏好仅由主窗口初始化");
    EXPECT_TRUE(registration.writes.empty());
    EXPECT_FALSE(fs::exists(preference()));
}

TEST_F(AutostartCommandsTest, InitializingAppliesTheOlderChoiceOnlyWithoutAStoredOne) {
    const struct {
        const char* stored;  // null: no file
        bool legacy;
        std::vector<bool> writes;
        const char* after;
    } cases[] = {
        {nullptr, true, {true}, "true"},
        {nullptr, false, {false}, "false"},
        {"false", true, {}, "false"},
        {"true", false, {}, "true"},
    };
    for (const auto& c : cases) {
        // The rows share one fixture, so the file and the recorded writes of the previous row must
        // go first. Removing a file that does not exist is no error.
        fs::remove(preference());
        registration.writes.clear();
        if (c.stored != nullptr)
            fakes::write_file(preference(), c.stored);
        const auto outcome =
            call("initialize_autostart", c.legacy ? R"({"legacyEnabled":true})" : R"({"legacyEnabled":false})");
        EXPECT_TRUE(outcome.ok) << outcome.value.dump();
        EXPECT_TRUE(outcome.value.is_null());
        // A stored choice wins even when it disagrees: with "false" stored and a legacy value of
        // true, nothing is registered and the file stays "false".
        EXPECT_EQ(registration.writes, c.writes) << (c.stored ? c.stored : "none");
        EXPECT_EQ(preference_text(), c.after);
    }
}

TEST_F(AutostartCommandsTest, SetWritesTheRegistrationThenThePreference) {
    ASSERT_TRUE(call("set_autostart", R"({"enabled":true})").ok);
    EXPECT_EQ(preference_text(), "true");
    // The answer comes from the registration, which the first call switched on.
    EXPECT_EQ(call("autostart_enabled", "{}").value, true);
    // Switching off without an entry still succeeds.
    registration.enabled = false;
    const auto off = call("set_autostart", R"({"enabled":false})", "settings");
    EXPECT_TRUE(off.ok);
    EXPECT_EQ(preference_text(), "false");
    EXPECT_EQ(registration.writes, (std::vector<bool>{true, false}));
    EXPECT_EQ(log_text(), "");
}

TEST_F(AutostartCommandsTest, ARefusedRegistrationWritesNoPreferenceAndIsLogged) {
    // Starts from the opposite value, so a preference stored despite the refusal would show up as
    // "true".
    fakes::write_file(preference(), "false");
    registration.write_error = std::string(kNotConfirmed);
    const auto outcome = call("set_autostart", R"({"enabled":true})", "settings");
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, kNotConfirmed);
    EXPECT_EQ(preference_text(), "false");
    // The parser rejects anything after the first value, so this also proves that the log holds a
    // single entry.
    const auto line = nlohmann::json::parse(log_text());
    EXPECT_EQ(line.at("event"), "startup.registration_failed");
    EXPECT_EQ(line.at("context"), (nlohmann::json{{"enabled", true}, {"error", kNotConfirmed}}));

    // The initialisation replies its failure without logging it.
    fs::remove(preference());
    const auto first = call("initialize_autostart", R"({"legacyEnabled":true})");
    EXPECT_EQ(first.value, kNotConfirmed);
    // With no file left behind, a later initialisation still finds no stored choice and can apply
    // the older one again.
    EXPECT_FALSE(fs::exists(preference()));
}

TEST_F(AutostartCommandsTest, APoisonedLockRefusesEveryChange) {
    try {
        auto guard = lock.acquire();
        ASSERT_TRUE(guard.has_value());
        // Thrown while the guard is alive, so the guard is destroyed during unwinding. That is
        // what poisons the lock; a normal release does not.
        throw std::runtime_error("stopped halfway");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(call("set_autostart", R"({"enabled":true})").value, "本机启动设置正忙");
    EXPECT_EQ(call("initialize_autostart", R"({"legacyEnabled":true})").value, "本机启动设置正忙");
    EXPECT_TRUE(registration.writes.empty());
    EXPECT_FALSE(fs::exists(preference()));
    // Reading takes no lock.
    EXPECT_EQ(call("autostart_enabled", "{}").value, false);
}

TEST_F(AutostartCommandsTest, TheChecksFailureIsTheReply) {
    registration.check_error = "系统启动命令格式异常，未将其视为开启";
    // Called from yet another window: reading the state is not limited to the main one.
    const auto outcome = call("autostart_enabled", "{}", "calendar");
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "系统启动命令格式异常，未将其视为开启");
}

}  // namespace
}  // namespace quorvelle::shell
