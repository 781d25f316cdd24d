#include "commands/startup_state_commands.h"

#include <memory>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

class StartupStateCommandsTest : public ::testing::Test {
  protected:
    Outcome call(const std::string& command, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher,
                                         fakes::make_invocation(command, Json::object(), caller, replies)));
        auto outcome = replies.outcomes().at(0);
        if (outcome.ok && outcome.ready_json)
            outcome.value = Json::parse(*outcome.ready_json);
        return outcome;
    }

    fakes::FakeApp app;
    util::TaskPool pool{1};
    Dispatcher dispatcher{app, pool, {get_startup_health_command(), consume_startup_force_reveal_command()}};
};

TEST_F(StartupStateCommandsTest, TheRecordedHealthIsRepliedUnchangedEveryTime) {
    app.registry.manage(std::make_shared<StartupHealthState>());
    auto healthy = call("get_startup_health");
    ASSERT_TRUE(healthy.ok);
    EXPECT_EQ(
        *call("get_startup_health").ready_json,
        R"({"previousExitUnclean":false,"databaseStatus":"healthy","recoveredBackup":null,"quarantinedDatabase":null})");

    auto recorded = std::make_shared<StartupHealthState>();
    recorded->health = {true, "restored_backup", "tivelark-auto-1.db", "/d/recovery/corrupt-1"};
    app.registry.release<StartupHealthState>();
    app.registry.manage(recorded);
    for (const char* caller : {"main", "settings", "main"}) {
        auto outcome = call("get_startup_health", caller);
        ASSERT_TRUE(outcome.ok);
        EXPECT_EQ(*outcome.ready_json,
                  R"({"previousExitUnclean":true,"databaseStatus":"restored_backup",)"
                  R"("recoveredBackup":"tivelark-auto-1.db","quarantinedDatabase":"/d/recovery/corrupt-1"})");
    }
}

TEST_F(StartupStateCommandsTest, TheForcedRevealIsGivenOnce) {
    for (bool requested : {true, false}) {
        app.registry.release<StartupRevealState>();
        app.registry.manage(std::make_shared<StartupRevealState>(requested));
        EXPECT_EQ(call("consume_startup_force_reveal").value, requested);
        EXPECT_EQ(call("consume_startup_force_reveal").value, false);
    }
}

TEST_F(StartupStateCommandsTest, AMissingStateIsTheDispatchersStateError) {
    auto outcome = call("consume_startup_force_reveal");
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.value.get<std::string>().starts_with("state not managed"));
}

}  // namespace
}  // namespace quorvelle::commands
