/*
 * Calls `account_data_scope` from "settings" and checks that it replies the id of the open data
 * space, or the refusal text when there is none. One test takes the shared state through three
 * stages: nothing opened, a store without a space id, and a store with one.
 */
#include "commands/account_data_scope_command.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "store/storage.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

using fixtures::kDataSpace;

class AccountDataScopeTest : public ::testing::Test {
  protected:
    // The command reaches `AppState` through the app's registry, so the state has to be registered
    // before the first call.
    void SetUp() override { app.registry.manage(state); }

    Outcome scope() {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher, fakes::make_invocation("account_data_scope", Json::object(), "settings", replies)));
        // A reply may come from a pool thread after `bridge_invoke` has returned; without the wait
        // there might be no outcome to read yet.
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0);
    }
    void open(std::optional<std::string> space) {
        fixtures::open_data_space(*state, temp.path(), journal, std::move(space));
    }

    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    fakes::FakeApp app;
    util::TaskPool pool{1};
    // Built from `app` and `pool`, so it is declared after them and destroyed before them.
    Dispatcher dispatcher{app, pool, {account_data_scope_command()}};
};

TEST_F(AccountDataScopeTest, RepliesTheOpenDataSpaceOrTheGuardsRefusal) {
    auto closed = scope();
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.value, std::string(kAccountDataLockedText));

    // An open store is not enough: without a space id the refusal is the same as with no store.
    open(std::nullopt);
    EXPECT_EQ(scope().value, std::string(kAccountDataLockedText));

    open(std::string(kDataSpace));
    auto opened = scope();
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.value, std::string(kDataSpace));
}

}  // namespace
}  // namespace quorvelle::commands
