#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/account_data_commands.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_recording_operations.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "util/task_pool.h"

namespace quorvelle::commands::fixtures {

// The account data commands over a data home in a temporary folder with the locked data context in the
// slot, as set-up leaves it, and `kUser` signed in. A derived fixture names its commands with `serve`.
class AccountDataFixture : public ::testing::Test {
  public:
    static constexpr std::string_view kUser = "user-1";

    void SetUp() override {
        ASSERT_TRUE(dispatcher_.has_value()) << "the fixture serves no commands";
        app.registry.manage(state);
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store = store::testing::open_ok(state->locked_context_dir(), journal);
        guard->slot().folder = state->locked_context_dir();
        account.sign_in(std::string(kUser));
    }

    // Calls `command` from "main"; a ready reply is parsed into `value`.
    Outcome call(const std::string& command, Json payload = Json::object()) {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(
            fakes::bridge_invoke(*dispatcher_, fakes::make_invocation(command, payload, "main", replies)));
        EXPECT_EQ(replies.count(), 1u);
        auto outcome = replies.outcomes().at(0);
        if (outcome.ok && outcome.ready_json)
            outcome.value = Json::parse(*outcome.ready_json);
        return outcome;
    }
    std::optional<std::string> open_space() {
        auto guard = state->lock_store();
        return guard->slot().space_id;
    }
    std::filesystem::path open_folder() {
        auto guard = state->lock_store();
        return guard->slot().folder;
    }
    // A holder left by an exception, as a change cut off halfway does: the lock stays broken.
    void break_store_lock() {
        try {
            auto guard = state->lock_store();
            ASSERT_TRUE(guard.has_value());
            throw std::runtime_error("cut off halfway");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(state->store_broken());
    }
    // A to-do in the data home's own database, the older data a first account may claim.
    void add_legacy_todo(std::string_view id = "a") {
        store::Store legacy = store::testing::open_ok(home.path(), journal);
        store::testing::exec(legacy.connection(),
                             std::string("INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,"
                                         "sort_order,priority,category_id) VALUES ('") +
                                 std::string(id) + "','x',0,'c',0,'',0,0,'l')");
        store::leave_wal_mode(legacy);
    }

    fakes::TempFolder home;
    fakes::FakeRestoreJournal journal;
    fakes::FakeSignedInAccount account;
    fakes::FakeRecordingOperations recording;
    fakes::FakeAccountWindows windows;
    std::shared_ptr<AppState> state =
        std::make_shared<AppState>(std::make_shared<fakes::FakePrivacyLayer>(), home.path());
    fakes::FakeApp app;
    util::TaskPool pool{1};
    AccountDataServices services{account, recording, windows, journal};

  protected:
    void serve(std::vector<Command> table) { dispatcher_.emplace(app, pool, std::move(table)); }

  private:
    std::optional<Dispatcher> dispatcher_;
};

}  // namespace quorvelle::commands::fixtures
