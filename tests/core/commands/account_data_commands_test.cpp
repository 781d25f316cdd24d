/*
 * Runs the activation and deactivation commands through a dispatcher over a data home in a
 * temporary folder, and checks both the reply and what is left on disk. The tests arrange marker
 * files such as `.owner` or `.recovery-required`, call a command, and then look at the slot
 * through `open_space` and `open_folder`. An activation that is refused or waits for a claim has
 * to leave the slot without a space id, while a ready one puts the profile's store there. The slot
 * is read under the store lock, so a test has to let its own guard go before it makes the next
 * call.
 */
#include "commands/account_data_commands.h"

#include <memory>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "commands/startup_state_commands.h"
#include "core/commands/account_data_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_recording_operations.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_signed_in_account.h"
#include "util/task_pool.h"

namespace quorvelle::commands {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

// Has the form of a space id, 64 lowercase hexadecimal digits, but is not the one derived from
// `kUser`; an owner file holding it is well formed and names another account.
constexpr std::string_view kOther = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// The activation commands over the fixture's data home.
class AccountDataCommandsTest : public fixtures::AccountDataFixture {
  public:
    AccountDataCommandsTest() {
        // `SetUp` asserts that a dispatcher exists, so the commands are served here, in the
        // constructor, which gtest runs first. `services` belongs to the base class and is already
        // built.
        serve({activate_account_data_command(services), deactivate_account_data_command(services)});
    }
    // Tests compare the complete reply with this object, so a wrong count or an additional key
    // fails them as well as a wrong status.
    static Json ready(int todos = 0) {
        return {{"status", "ready"}, {"todoCount", todos}, {"noteCount", 0}, {"attachmentCount", 0}};
    }
    fs::path profile() const { return home / "profiles" / space; }

    // The same id names the profile's folder and is the content of its `.owner` file.
    const std::string space = profile_space_id(kUser);
};

TEST_F(AccountDataCommandsTest, AFirstActivationCreatesTheProfileAndAnotherChangesNothing) {
    auto first = call("activate_account_data");
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value, ready());
    EXPECT_EQ(read_file(profile() / ".owner"), space);
    EXPECT_TRUE(fs::is_regular_file(profile() / "tivelark.db"));
    EXPECT_EQ(open_space(), space);
    EXPECT_EQ(open_folder(), profile());

    // The raw connection handle identifies the open store: the second activation has to leave this
    // very connection in the slot, not a newly opened one.
    sqlite3* handle = nullptr;
    {
        // The block releases the store lock before the second call, because the activation needs
        // that lock itself.
        auto guard = state->lock_store();
        handle = guard->slot().store->connection().handle();
    }
    auto again = call("activate_account_data");
    ASSERT_TRUE(again.ok) << again.value;
    EXPECT_EQ(again.value, ready());
    auto guard = state->lock_store();
    EXPECT_EQ(guard->slot().store->connection().handle(), handle);
    // The activation that changes nothing still takes the recording operation, hence two, and both
    // have to give it back.
    EXPECT_EQ(recording.taken(), 2);
    EXPECT_FALSE(recording.held());
}

TEST_F(AccountDataCommandsTest, RefusalsLeaveTheLockedContextInPlace) {
    struct Case {
        std::string name;
        std::function<void(AccountDataCommandsTest&)> arrange;
        Json payload;
        std::string refusal;
    };
    // Only the `qaSubject` case sends anything in its payload; the others are refused for the
    // state that `arrange` leaves behind.
    const Case cases[] = {
        {"owner of another account",
         [](AccountDataCommandsTest& t) { write_file(t.profile() / ".owner", kOther); }, Json::object(),
         std::string(store::kOwnerMismatchText)},
        {"owner missing", [](AccountDataCommandsTest& t) { fs::create_directories(t.profile()); },
         Json::object(), std::string(store::kOwnerMissingText)},
        {"recovery required",
         [](AccountDataCommandsTest& t) {
             // The owner is the right one here, so the refusal can come only from the recovery
             // marker and not from the owner check.
             write_file(t.profile() / ".owner", t.space);
             write_file(t.profile() / ".recovery-required", "recovery");
         },
         Json::object(), std::string(store::kRecoveryRecordedText)},
        {"front-end subject", [](AccountDataCommandsTest&) {}, Json{{"qaSubject", ""}},
         std::string(kFrontEndSubjectText)},
        {"nobody signed in", [](AccountDataCommandsTest& t) { t.account.sign_out(); }, Json::object(),
         std::string(kNotSignedInText)},
        {"recording", [](AccountDataCommandsTest& t) { t.recording.recording = true; }, Json::object(),
         std::string(kRecordingActiveText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountDataCommandsTest& t = *this;
        c.arrange(t);
        auto outcome = call("activate_account_data", c.payload);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, c.refusal);
        EXPECT_EQ(open_space(), std::nullopt);
        EXPECT_EQ(open_folder(), home / "session-locked");
        // The database file is checked rather than the folder, since some cases create the folder
        // themselves.
        EXPECT_FALSE(fs::exists(profile() / "tivelark.db"));
        std::error_code ignored;
        // The cases share one fixture, so the profile folder, the recording flag and the sign-in
        // are put back after each. If the folder stayed, the foreign `.owner` of the first case
        // would still be there when the second expects none.
        fs::remove_all(profile(), ignored);
        recording.recording = false;
        account.sign_in(std::string(kUser));
    }
}

TEST_F(AccountDataCommandsTest, ADamagedProfileIsQuarantinedAndRefused) {
    write_file(profile() / ".owner", space);
    // Plain text is not an SQLite database, and the same text is looked for in the quarantine
    // below.
    write_file(profile() / "tivelark.db", "damaged user file");
    auto outcome = call("activate_account_data");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, store::kRecoveryNoBackupText);
    EXPECT_FALSE(fs::exists(profile() / "tivelark.db"));
    ASSERT_TRUE(fs::exists(profile() / ".recovery-required"));
    // The marker holds the path of the quarantine folder, where the damaged file is kept unchanged
    // instead of being deleted.
    const fs::path quarantine = read_file(profile() / ".recovery-required");
    EXPECT_EQ(read_file(quarantine / "tivelark.db"), "damaged user file");
    EXPECT_EQ(open_space(), std::nullopt);
}

TEST_F(AccountDataCommandsTest, LegacyDataWaitingForAClaimCreatesNoProfile) {
    add_legacy_todo();
    auto outcome = call("activate_account_data");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    // Waiting for a claim is a successful reply, not a refusal. The one to-do added above gives
    // the count of 1, although no profile store has been opened.
    EXPECT_EQ(
        outcome.value,
        (Json{{"status", "claim_required"}, {"todoCount", 1}, {"noteCount", 0}, {"attachmentCount", 0}}));
    EXPECT_FALSE(fs::exists(profile()));
    EXPECT_EQ(open_space(), std::nullopt);
}

TEST_F(AccountDataCommandsTest, LegacyDataOfAnotherAccountGivesAnEmptyReadyProfile) {
    add_legacy_todo();
    // With this file naming another account, the old to-do is neither offered nor counted: the
    // reply is `ready` with 0 instead of `claim_required` with 1.
    write_file(home / ".legacy-data-owner", kOther);
    auto outcome = call("activate_account_data");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, ready());
    EXPECT_EQ(open_space(), space);
}

TEST_F(AccountDataCommandsTest, AnInterruptedLegacyClaimIsFinishedBeforeOpening) {
    // Together the three files describe a claim cut off late: the profile is already marked as
    // claimed, while the data home still has the pending `.legacy-data-claim`. Activation has to
    // turn that into `.legacy-data-owner`.
    write_file(profile() / ".owner", space);
    write_file(profile() / ".claimed-legacy", "1");
    write_file(home / ".legacy-data-claim", space);
    auto outcome = call("activate_account_data");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(read_file(home / ".legacy-data-owner"), space);
    EXPECT_FALSE(fs::exists(home / ".legacy-data-claim"));
}

TEST_F(AccountDataCommandsTest, DeactivationReturnsToTheLockedContext) {
    ASSERT_TRUE(call("activate_account_data").ok);
    auto outcome = call("deactivate_account_data");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, nullptr);
    EXPECT_EQ(open_space(), std::nullopt);
    EXPECT_EQ(open_folder(), home / "session-locked");
    EXPECT_EQ(windows.closed, 1);
    // The profile's database was folded into its main file when it was let go.
    EXPECT_FALSE(fs::exists(profile() / "tivelark.db-wal"));

    // A refused deactivation must not close any window, so the count stays at the 1 left by the
    // first call.
    recording.recording = true;
    auto refused = call("deactivate_account_data");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, kRecordingActiveText);
    EXPECT_EQ(windows.closed, 1);
}

// A profile with user data, after a previous run that did not end cleanly.
class UncleanExitTest : public AccountDataCommandsTest {
  public:
    void SetUp() override {
        AccountDataCommandsTest::SetUp();
        write_file(profile() / ".owner", space);
        {
            // The seeding store lives only in this block, so it is closed before an activation
            // opens the same database.
            store::Store seeded = store::testing::open_ok(profile(), journal);
            store::testing::exec(seeded.connection(),
                                 "INSERT INTO tags(id,name,color,sort_order) VALUES ('t','标签','#fff',0)");
            store::leave_wal_mode(seeded);
        }
        auto health = std::make_shared<StartupHealthState>();
        // This flag alone stands for the unclean exit; the seeded database itself was closed in an
        // orderly way.
        health->health.previous_exit_unclean = true;
        app.registry.manage(health);
    }
};

TEST_F(UncleanExitTest, AnUncleanPreviousExitBacksUpTheOpenedProfile) {
    ASSERT_TRUE(call("activate_account_data").ok);
    EXPECT_TRUE(fs::is_directory(profile() / "backups"));
    EXPECT_FALSE(fs::is_empty(profile() / "backups"));
}

// The backup copies the database file, so it is made only by the holder of the store lock: with the
// lock unavailable no copy is started.
TEST_F(UncleanExitTest, TheBackupIsMadeOnlyUnderTheStoreLock) {
    // The profile, its row and the unclean flag are all in place, so the absence of `backups`
    // below can be put down to the broken lock.
    break_store_lock();
    auto refused = call("activate_account_data");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "数据存储暂时不可用");
    EXPECT_FALSE(fs::exists(profile() / "backups"));
}

}  // namespace
}  // namespace quorvelle::commands
