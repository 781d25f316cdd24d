// One account's data space open in the slot over a store in a temporary folder, and calls through a
// dispatcher over the test's own commands as the bridge makes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "util/task_pool.h"

namespace quorvelle::commands::fixtures {

inline constexpr std::string_view kDataSpace = "9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b";

// Puts a store opened in `folder` into the slot as the data space `space` (nothing: no account's).
inline void open_data_space(AppState& state, const std::filesystem::path& folder,
                            const migration::RestoreJournal& journal,
                            std::optional<std::string> space = std::string(kDataSpace)) {
    auto guard = state.lock_store();
    ASSERT_TRUE(guard.has_value());
    guard->slot().store = store::testing::open_ok(folder, journal);
    guard->slot().folder = folder;
    guard->slot().space_id = std::move(space);
}

// The data space `kDataSpace` open over a store in `temp`, the state (over `Privacy` as its privacy lock)
// managed by the application. A derived fixture names its commands with `serve`; the commands' tasks end
// with the test, while the derived fixture's services still live.
template <class Privacy = fakes::FakePrivacyLayer>
class DataSpaceFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dispatcher_.has_value()) << "the fixture serves no commands";
        app.registry.manage(state);
        open_data_space(*state, temp.path(), journal);
    }
    void TearDown() override {
        dispatcher_.reset();
        pool_.reset();
    }

    void serve(std::vector<Command> table) { dispatcher_.emplace(app, *pool_, std::move(table)); }
    [[nodiscard]] Dispatcher& dispatcher() { return *dispatcher_; }
    [[nodiscard]] util::TaskPool& pool() { return *pool_; }

    // Calls `command` and waits for its answer; a ready reply is parsed into `value`.
    Outcome call(const std::string& command, Json arguments, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher(),
                                         fakes::make_invocation(command, std::move(arguments), caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcome = replies.outcomes().at(0);
        if (outcome.ready_json)
            outcome.value = Json::parse(*outcome.ready_json);
        return outcome;
    }

    template <class Work>
    void with_store(Work work) {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        work(*guard->slot().store);
    }
    void run(std::string_view sql) {
        with_store([&](store::Store& store) { store::testing::exec(store.connection(), sql); });
    }
    std::int64_t number(std::string_view sql) {
        std::int64_t value = -1;
        with_store([&](store::Store& store) { value = store::testing::int_of(store.connection(), sql); });
        return value;
    }

    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    std::shared_ptr<Privacy> privacy = std::make_shared<Privacy>();
    std::shared_ptr<AppState> state = std::make_shared<AppState>(privacy);
    fakes::FakeApp app;

  private:
    std::unique_ptr<util::TaskPool> pool_ = std::make_unique<util::TaskPool>(2);
    std::optional<Dispatcher> dispatcher_;
};

}  // namespace quorvelle::commands::fixtures
