/*
 * Tests the store lock of `AppState` and the checks made before a command may use the store.
 * `lock_store_for_command` either hands out a guard or refuses with a text, when the lock is
 * broken, no account space is open or a restore is unfinished. An exception that unwinds through a
 * live guard breaks the lock for good, while a refusal or an ordinary release leaves it usable.
 * Further tests cover how an account id becomes a space id, how that id is compared with the
 * signed-in account, and on which threads a guard may be waited under or released.
 */
#include "commands/app_state.h"

#include <cctype>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;

// Goes into the slot as it stands; the tests that use it never compare it with a signed-in
// account.
constexpr std::string_view kSpace = "0f3c5a8e9b1d2c4f6a7e8d9c0b1a2f3e4d5c6b7a8f9e0d1c2b3a4f5e6d7c8b9a";

class AppStateTest : public ::testing::Test {
  protected:
    // Opens a store in the slot, as an account's data space when `space` is given.
    void install(std::optional<std::string> space) {
        // The guard ends with this function, so a test can take the lock itself right after
        // installing.
        auto guard = state.lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store = store::testing::open_ok(temp.path(), journal);
        guard->slot().folder = temp.path();
        guard->slot().space_id = std::move(space);
    }

    // Declared before `state`, so that on destruction the store in the slot goes first, and only
    // then the journal it was opened with and its folder.
    TempFolder temp;
    FakeRestoreJournal journal;
    AppState state{std::make_shared<fakes::FakePrivacyLayer>()};
};

TEST_F(AppStateTest, GivesTheOpenAccountStore) {
    install(std::string(kSpace));
    auto guard = lock_store_for_command(state);
    ASSERT_TRUE(guard.has_value()) << guard.error();
    EXPECT_EQ(guard->store().folder(), temp.path());
    EXPECT_EQ(guard->slot().space_id, std::string(kSpace));
}

TEST_F(AppStateTest, RefusesWhileNoAccountDataSpaceIsOpen) {
    // A store is in the slot here, so the refusal is due to the missing space id alone.
    install(std::nullopt);
    for (int i = 0; i < 2; ++i) {  // the refusal released the lock, so a second call gets as far
        auto guard = lock_store_for_command(state);
        ASSERT_FALSE(guard.has_value());
        EXPECT_EQ(guard.error(), "ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间");
    }
    EXPECT_TRUE(state.lock_store().has_value());
}

TEST_F(AppStateTest, RefusesWhileARestoreIsUnfinishedEvenWhenTheMarkerCameLater) {
    install(std::string(kSpace));
    ASSERT_TRUE(lock_store_for_command(state).has_value());
    // The marker appears only after a first successful lock, so the folder has to be looked at on
    // each call; an answer remembered from the first would miss it. Once the file is removed
    // below, the store can be used again without being reopened.
    fakes::write_file(temp / "migration-pending.sealed", "journal");
    auto guard = lock_store_for_command(state);
    ASSERT_FALSE(guard.has_value());
    EXPECT_EQ(guard.error(), "备份恢复尚未完成，请重启Quorvelle完成自动回退，暂时不要继续编辑");
    fs::remove(temp / "migration-pending.sealed");
    EXPECT_TRUE(lock_store_for_command(state).has_value());
}

TEST_F(AppStateTest, AHolderThatFailsHalfwayBreaksTheLockForGood) {
    install(std::string(kSpace));
    try {
        auto guard = lock_store_for_command(state);
        ASSERT_TRUE(guard.has_value());
        // Thrown while `guard` is alive: its destruction by unwinding, rather than by a normal end
        // of scope, is what marks the lock as broken.
        throw std::runtime_error("cut off in the middle of a change");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(state.store_broken());
    // Being refused once does not mend the lock, and plain `lock_store` is refused just like the
    // command's version.
    for (int i = 0; i < 2; ++i) {
        auto guard = lock_store_for_command(state);
        ASSERT_FALSE(guard.has_value());
        EXPECT_EQ(guard.error(), "数据存储暂时不可用");
        EXPECT_EQ(state.lock_store().error(), "数据存储暂时不可用");
    }
}

// A body that fails halfway through its store work, run as the dispatcher runs it, leaves every later
// data command refused, readers included.
TEST_F(AppStateTest, ABodyThatFailsUnderTheGuardBreaksTheLockForEveryLaterCommand) {
    install(std::string(kSpace));
    // The registry wants a shared pointer, but `state` is a member of the fixture. The empty
    // deleter keeps the pointer from deleting it, and the pointer must not be used after the
    // fixture is gone.
    auto shared = std::shared_ptr<AppState>(&state, [](AppState*) {});
    fakes::FakeApp app;
    app.registry.manage(shared);
    util::TaskPool pool(1);
    std::vector<Command> table;
    // Both commands are inline, so their replies are recorded by the time `bridge_invoke` returns
    // and the test needs no wait.
    table.push_back(make_command("write_halfway", Kind::Inline)
                        .state<AppState>("state")
                        .run([](CommandContext& context) -> CommandResult {
                            auto guard = lock_store_for_command(*context.state<AppState>());
                            if (!guard)
                                return std::unexpected(Json(guard.error()));
                            // Unwinding destroys the guard and breaks the lock before the
                            // dispatcher handles the exception and sends the failed reply.
                            throw std::runtime_error("disk vanished mid-write");
                        }));
    table.push_back(make_command("read_only", Kind::Inline)
                        .state<AppState>("state")
                        .run([](CommandContext& context) -> CommandResult {
                            auto guard = lock_store_for_command(*context.state<AppState>());
                            if (!guard)
                                return std::unexpected(Json(guard.error()));
                            return Json(nullptr);
                        }));
    Dispatcher dispatcher(app, pool, std::move(table));

    // Shows that the reader succeeds beforehand, so its later refusal can only follow from the
    // failed write.
    fakes::ReplyRecorder before;
    ASSERT_TRUE(fakes::bridge_invoke(dispatcher,
                                     fakes::make_invocation("read_only", Json::object(), "main", before)));
    ASSERT_TRUE(before.outcomes().at(0).ok);

    fakes::ReplyRecorder failed;
    ASSERT_TRUE(fakes::bridge_invoke(
        dispatcher, fakes::make_invocation("write_halfway", Json::object(), "main", failed)));
    ASSERT_EQ(failed.count(), 1u);
    EXPECT_FALSE(failed.outcomes()[0].ok);
    EXPECT_TRUE(state.store_broken());

    // `write_halfway` no longer gets as far as its throw: it stops at its own guard check and
    // replies the lock's text, as the reader does.
    for (const char* command : {"read_only", "write_halfway"}) {
        fakes::ReplyRecorder later;
        ASSERT_TRUE(
            fakes::bridge_invoke(dispatcher, fakes::make_invocation(command, Json::object(), "main", later)));
        ASSERT_EQ(later.count(), 1u);
        EXPECT_EQ(later.outcomes()[0].value, Json("数据存储暂时不可用")) << command;
    }
}

TEST_F(AppStateTest, ABrokenLockIsReportedBeforeTheMissingDataSpace) {
    install(std::nullopt);
    try {
        auto guard = state.lock_store();
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    // Two reasons to refuse hold at once, a broken lock and no space id. The lock has to be named
    // first, since the slot may not be read without it.
    EXPECT_EQ(lock_store_for_command(state).error(), "数据存储暂时不可用");
}

TEST_F(AppStateTest, AnExceptionOutsideTheLockLeavesItWhole) {
    install(std::string(kSpace));
    try {
        {
            // This block ends the guard's life before the throw, so the exception unwinds no guard
            // and the store work counts as complete.
            auto guard = lock_store_for_command(state);
            ASSERT_TRUE(guard.has_value());
        }
        throw std::runtime_error("after the store work");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(state.store_broken());
    EXPECT_TRUE(lock_store_for_command(state).has_value());
}

// An account id and the space id expected for it, written as 64 lowercase hexadecimal digits.
struct SpaceIdCase {
    std::string account_id;
    std::string space_id;
};

class ProfileSpaceIdTest : public ::testing::TestWithParam<SpaceIdCase> {};

// Digests of "quorvelle-profile-v1", a zero byte and the id, worked out apart from the code.
TEST_P(ProfileSpaceIdTest, IsTheDigestOfThePrefixZeroByteAndId) {
    const std::string id = profile_space_id(GetParam().account_id);
    EXPECT_EQ(id, GetParam().space_id);
    // Derived a second time because the id names the profile's folder: a different result would
    // lead a returning account to another profile.
    EXPECT_EQ(id, profile_space_id(GetParam().account_id));
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, ProfileSpaceIdTest,
    ::testing::Values(
        SpaceIdCase{"", "2929cd4a6d479cb6bc33914bb2896c132de87e45b3a435c77b32258b03275b75"},
        SpaceIdCase{"user-42", "aee88e64ec8f9a49725a89ecc76f42938f822d11496058a5410324155a0134eb"},
        SpaceIdCase{"用户", "6f83ea1576da431514db828b3a687211fa3cdf99bdfa982ff49447ba88139d8b"}));

TEST(EnsureDataSpaceUnchangedTest, AcceptsOnlyTheSignedInAccountsSpace) {
    fakes::FakeSignedInAccount account;
    const std::string mine = profile_space_id("user-42");

    // Nobody is signed in yet, which has its own text, apart from the one for a changed account.
    EXPECT_EQ(ensure_data_space_unchanged(mine, account).error(), "尚未登录");

    account.sign_in("user-42");
    EXPECT_TRUE(ensure_data_space_unchanged(mine, account).has_value());

    // The comparison is exact: the right digest written in capitals does not count as the same
    // space.
    std::string upper = mine;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Four values are refused alike: another account's id, the capitalised digest, the bare
    // account id in place of its digest, and no space at all.
    for (const std::optional<std::string>& other :
         {std::optional<std::string>(profile_space_id("user-43")), std::optional<std::string>(upper),
          std::optional<std::string>(std::string("user-42")), std::optional<std::string>()}) {
        auto refused = ensure_data_space_unchanged(other, account);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "ACCOUNT_DATA_LOCKED: 账号已切换，请重新打开设置");
    }

    // Now the account changes and the space stays, so the id accepted above is refused.
    account.sign_in("user-43");
    EXPECT_EQ(ensure_data_space_unchanged(mine, account).error(),
              "ACCOUNT_DATA_LOCKED: 账号已切换，请重新打开设置");
}

TEST_F(AppStateTest, TheSignedInCheckWorksUnderTheCommandGuard) {
    fakes::FakeSignedInAccount account;
    account.sign_in("user-42");
    install(profile_space_id("user-42"));
    auto guard = lock_store_for_command(state);
    ASSERT_TRUE(guard.has_value()) << guard.error();
    // Called while `guard` is alive, so the check must get by without taking the store lock; that
    // is why the space id is handed to it.
    EXPECT_TRUE(ensure_data_space_unchanged(guard->slot().space_id, account).has_value());
    account.sign_in("user-7");
    EXPECT_EQ(ensure_data_space_unchanged(guard->slot().space_id, account).error(),
              "ACCOUNT_DATA_LOCKED: 账号已切换，请重新打开设置");
}

TEST(AppStateFoldersTest, TheDataHomeAndLockedContextAreCopiedOutAndReplaced) {
    AppState state(std::make_shared<fakes::FakePrivacyLayer>(), fs::path("/data/home"));
    EXPECT_EQ(state.current_data_dir(), fs::path("/data/home"));
    // Without a call to `set_locked_context_dir`, the locked context lies in `session-locked`
    // under the data home.
    EXPECT_EQ(state.locked_context_dir(), fs::path("/data/home/session-locked"));

    // A data-home move replaces both while a command may hold the store lock.
    auto guard = state.lock_store();
    // The guard stays alive to the end of the test, so the setters and getters below have to work
    // without taking the store lock themselves.
    ASSERT_TRUE(guard.has_value());
    state.set_data_dir("/moved/home");
    state.set_locked_context_dir("/moved/home/session-locked");
    EXPECT_EQ(state.current_data_dir(), fs::path("/moved/home"));
    EXPECT_EQ(state.locked_context_dir(), fs::path("/moved/home/session-locked"));
}

TEST(StateRegistryTest, FindsTheRegisteredStateOrNothing) {
    StateRegistry states;
    EXPECT_EQ(states.get<AppState>(), nullptr);
    auto state = std::make_shared<AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    states.manage(state);
    // The registry returns the registered object itself, not a copy, so commands and tests share
    // one slot and one lock.
    EXPECT_EQ(states.get<AppState>(), state);
}

TEST(StoreGuardTest, CountsItselfHeldOnItsThreadOnly) {
    AppState state(std::make_shared<fakes::FakePrivacyLayer>());
    EXPECT_FALSE(store_lock_held_here());
    {
        auto guard = state.lock_store();
        ASSERT_TRUE(guard.has_value());
        EXPECT_TRUE(store_lock_held_here());
        // Starts as true, so the test fails if the thread does not write its answer. The join
        // right after the start makes the variable readable here without a race.
        bool held_elsewhere = true;
        std::thread([&] { held_elsewhere = store_lock_held_here(); }).join();
        EXPECT_FALSE(held_elsewhere);
        // The move hands the hold over to `moved`. Both objects are destroyed at the end of the
        // block, but only `moved` may release, or the hold would be counted down twice.
        StoreGuard moved = std::move(*guard);
        EXPECT_TRUE(store_lock_held_here());
    }
    EXPECT_FALSE(store_lock_held_here());
    {
        // A second state has a lock of its own, so one thread can hold two at once and a plain
        // flag would not do. The holds go 1, 2, then 1 after the move assignment and 0 at the end
        // of the block; a flag would already be cleared by the first release.
        AppState other(std::make_shared<fakes::FakePrivacyLayer>());
        // Declared after `other`, whose lock it holds in the end, so it releases that lock before
        // `other` is destroyed.
        auto first = state.lock_store();
        ASSERT_TRUE(first.has_value());
        auto second = other.lock_store();
        ASSERT_TRUE(second.has_value());
        *first = std::move(*second);  // releases the first lock, holds the second
        EXPECT_TRUE(store_lock_held_here());
    }
    EXPECT_FALSE(store_lock_held_here());
}

// A worker that holds the store lock while it waits for the main thread would wait for ever once the
// main thread waits for the lock (an inline command); the wait stops the program instead.
class StoreGuardDeathTest : public ::testing::Test {
  protected:
    // Runs `wait` on a worker thread, with the store lock held when `holding`.
    void on_worker(bool holding, const std::function<void()>& wait) {
        std::thread([&] {
            // The guard is taken on the worker itself, because a hold counts only on the thread
            // that took it. It is also released there, when the lambda ends.
            std::optional<StoreGuard> guard;
            if (holding)
                guard.emplace(std::move(*state.lock_store()));
            wait();
        }).join();
    }

    fakes::FakeApp app;
    AppState state{std::make_shared<fakes::FakePrivacyLayer>()};
};

TEST_F(StoreGuardDeathTest, WaitingForTheMainThreadUnderTheGuardStopsTheProgram) {
    // In this style gtest runs the dying statement in a newly started process instead of a bare
    // fork, which matters because these tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    app.host.add("main");
    // Each name has to match the one in the stop message, since it becomes part of the expected
    // pattern below.
    const std::vector<std::pair<std::string, std::function<void()>>> waits{
        {"run_on_main_and_wait", [&] { app.run_on_main_and_wait([] {}); }},
        {"exists", [&] { (void)app.windows().exists("main"); }},
        {"show", [&] { (void)app.windows().show("main"); }},
        {"cursor_monitor_work_area", [&] { (void)app.windows().cursor_monitor_work_area(); }},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        // The expected text is a regular expression, so the parentheses around the name are
        // escaped.
        EXPECT_DEATH(on_worker(true, wait), "waiting for the main thread \\(" + name +
                                                "\\) while holding the store lock");
        // The same wait has to return when the lock is not held, which shows that the lock, and
        // not the call, stops the program.
        on_worker(false, wait);
    }
    // Posting without waiting is always allowed.
    on_worker(true, [&] { app.run_on_main([] {}); });
    // On the main thread nothing waits: the work runs at once.
    auto guard = state.lock_store();
    ASSERT_TRUE(guard.has_value());
    bool ran = false;
    app.run_on_main_and_wait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(StoreGuardDeathTest, AGuardReleasedOnAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lock is taken on one thread and the guard moved into a lambda that releases it on
    // another. Holds are counted per thread, so such a release could not be taken off the count of
    // the thread that locked. All of this runs in the child process, and the parent's `state`
    // stays unlocked.
    EXPECT_DEATH(
        {
            auto guard = state.lock_store();
            std::thread([taken = std::move(*guard)]() mutable { StoreGuard released = std::move(taken); })
                .join();
        },
        "released on another thread");
}

}  // namespace
}  // namespace quorvelle::commands
