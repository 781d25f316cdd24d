#include "commands/app_state.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_privacy.h"

namespace quorvelle::commands {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;

constexpr std::string_view kSpace = "0f3c5a8e9b1d2c4f6a7e8d9c0b1a2f3e4d5c6b7a8f9e0d1c2b3a4f5e6d7c8b9a";

class AppStateTest : public ::testing::Test {
  protected:
    // Opens a store in the slot, as an account's data space when `space` is given.
    void install(std::optional<std::string> space) {
        auto guard = state.lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store = store::testing::open_ok(temp.path(), journal);
        guard->slot().folder = temp.path();
        guard->slot().space_id = std::move(space);
    }

    TempFolder temp;
    FakeRestoreJournal journal;
    AppState state{std::make_shared<fakes::FakePrivacyLayer>()};
};

TEST_F(AppStateTest, GivesTheOpenAccountStore) {
    install(std::string(kSpace));
    auto guard = lock_store_for_command(state);
    ASSERT_TRUE(guard.has_value()) << guard.error();
    EXPECT_EQ(guard->store().folder(), temp.path());
    EXPECT_EQ(active_account_id(guard->slot()), std::string(kSpace));
}

TEST_F(AppStateTest, RefusesWhileNoAccountDataSpaceIsOpen) {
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
        throw std::runtime_error("cut off in the middle of a change");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(state.store_broken());
    for (int i = 0; i < 2; ++i) {
        auto guard = lock_store_for_command(state);
        ASSERT_FALSE(guard.has_value());
        EXPECT_EQ(guard.error(), "数据存储暂时不可用");
        EXPECT_EQ(state.lock_store().error(), "数据存储暂时不可用");
    }
}

TEST_F(AppStateTest, ABrokenLockIsReportedBeforeTheMissingDataSpace) {
    install(std::nullopt);
    try {
        auto guard = state.lock_store();
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lock_store_for_command(state).error(), "数据存储暂时不可用");
}

TEST_F(AppStateTest, AnExceptionOutsideTheLockLeavesItWhole) {
    install(std::string(kSpace));
    try {
        {
            auto guard = lock_store_for_command(state);
            ASSERT_TRUE(guard.has_value());
        }
        throw std::runtime_error("after the store work");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(state.store_broken());
    EXPECT_TRUE(lock_store_for_command(state).has_value());
}

}  // namespace
}  // namespace quorvelle::commands
