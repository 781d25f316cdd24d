/*
 * Runs the activate, claim and dismiss commands over a temporary data home and checks both their
 * replies and the files they leave. A claim copies the legacy database at the top of the home into
 * the signed-in account's folder under profiles. Two marker files there steer it:
 * .legacy-data-claim names the space whose claim is under way, and .legacy-data-owner the one that
 * took the data. The tests put these files, the session or the store lock into a given state, call
 * a command by name, and then look at the disk.
 */
#include "commands/account_data_claim_commands.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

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

constexpr std::string_view kSecondUser = "user-2";

// The activation and claim commands over the fixture's data home.
class AccountDataClaimCommandsTest : public fixtures::AccountDataFixture {
  public:
    AccountDataClaimCommandsTest() {
        serve({activate_account_data_command(services), claim_legacy_account_data_command(services),
               dismiss_account_recovery_data_command(services)});
    }
    static Json activation(std::string status, int todos) {
        return {{"status", status}, {"todoCount", todos}, {"noteCount", 0}, {"attachmentCount", 0}};
    }
    // Counts the rows in the folder's database directly, so that a reply with the right number but
    // nothing stored would be noticed.
    std::int64_t todos_in(const fs::path& folder) {
        store::Connection connection = store::testing::raw_connection(folder);
        return store::testing::int_of(connection, "SELECT COUNT(*) FROM todos");
    }
    fs::path profile(std::string_view user = kUser) const { return home / "profiles" / profile_space_id(user); }
    // A missing profiles folder and an empty one both give an empty list. Directory order is
    // unspecified, so the tests compare against one name at most.
    std::vector<std::string> profile_entries() const {
        std::vector<std::string> names;
        if (fs::exists(home / "profiles"))
            for (const auto& entry : fs::directory_iterator(home / "profiles"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Serves as the name of the profile folder and as the content of the owner and claim markers.
    const std::string space = profile_space_id(kUser);
};

TEST_F(AccountDataClaimCommandsTest, TheFirstAccountTakesTheLegacyDataIntoANewProfileAndOnlyOnce) {
    add_legacy_todo("a");
    add_legacy_todo("b");
    ASSERT_EQ(call("activate_account_data").value, activation("claim_required", 2));

    auto claimed = call("claim_legacy_account_data");
    ASSERT_TRUE(claimed.ok) << claimed.value;
    EXPECT_EQ(claimed.value, activation("ready", 2));
    EXPECT_EQ(open_space(), space);
    EXPECT_EQ(todos_in(profile()), 2);
    EXPECT_EQ(read_file(profile() / ".owner"), space);
    EXPECT_EQ(read_file(profile() / ".claimed-legacy"), "1");
    EXPECT_EQ(read_file(home / ".legacy-data-owner"), space);
    EXPECT_FALSE(fs::exists(home / ".legacy-data-claim"));
    EXPECT_EQ(profile_entries(), std::vector<std::string>{space});
    // The legacy database keeps its two rows: the claim copies them and does not move them.
    EXPECT_EQ(todos_in(home.path()), 2);
    ASSERT_TRUE(fs::is_directory(home / "backups"));
    EXPECT_FALSE(fs::is_empty(home / "backups"));

    // Again by the same account: nothing is imported twice.
    auto again = call("claim_legacy_account_data");
    ASSERT_TRUE(again.ok) << again.value;
    // Still 2; a second import would give 4 or fail.
    EXPECT_EQ(again.value, activation("ready", 2));

    // A second account, first without a profile, then with the empty one its activation made.
    account.sign_in(std::string(kSecondUser));
    auto refused = call("claim_legacy_account_data");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, store::kLegacyOwnedElsewhereText);
    // The refusal comes before any folder is made for the second account.
    EXPECT_FALSE(fs::exists(profile(kSecondUser)));
    ASSERT_EQ(call("activate_account_data").value, activation("ready", 0));
    auto with_profile = call("claim_legacy_account_data");
    EXPECT_FALSE(with_profile.ok);
    EXPECT_EQ(with_profile.value, store::kLegacyOwnedElsewhereText);
    EXPECT_EQ(todos_in(profile(kSecondUser)), 0);
}

TEST_F(AccountDataClaimCommandsTest, RefusedClaimsLeaveNoProfileAndKeepTheClaimForItsAccount) {
    struct Case {
        std::string name;
        std::function<void(AccountDataClaimCommandsTest&)> arrange;
        Json payload;
        std::string refusal;
        // The content the claim marker must have after the refusal; no value means the file must
        // not exist.
        std::optional<std::string> claim_after;
    };
    const std::string other = profile_space_id(kSecondUser);
    // Where the refusal falls decides what remains. With an empty legacy database the account's
    // own claim marker is already written and stays; a marker of another account is left
    // untouched; a payload with qaSubject and a call with nobody signed in are refused before any
    // marker is written.
    const Case cases[] = {
        {"empty legacy database", [](AccountDataClaimCommandsTest&) {}, Json::object(),
         std::string(store::kNoLegacyDataToCopyText), space},
        {"claim under way by another account",
         [other](AccountDataClaimCommandsTest& t) {
             t.add_legacy_todo();
             write_file(t.home / ".legacy-data-claim", other);
         },
         Json::object(), std::string(store::kLegacyClaimedElsewhereText), other},
        {"front-end subject", [](AccountDataClaimCommandsTest& t) { t.add_legacy_todo(); },
         Json{{"qaSubject", ""}}, std::string(kFrontEndSubjectText), std::nullopt},
        {"nobody signed in", [](AccountDataClaimCommandsTest& t) { t.account.sign_out(); }, Json::object(),
         std::string(kNotSignedInText), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        auto outcome = call("claim_legacy_account_data", c.payload);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, c.refusal);
        EXPECT_EQ(profile_entries(), std::vector<std::string>{});
        // A refused claim must not leave the account's space open either.
        EXPECT_EQ(open_space(), std::nullopt);
        EXPECT_FALSE(fs::exists(home / ".legacy-data-owner"));
        if (c.claim_after)
            EXPECT_EQ(read_file(home / ".legacy-data-claim"), *c.claim_after);
        else
            EXPECT_FALSE(fs::exists(home / ".legacy-data-claim"));
        // The cases share one home, so profiles, marker and legacy database are removed and the
        // first user is signed in again. Errors are ignored because most cases leave some of these
        // files absent.
        std::error_code ignored;
        fs::remove_all(home / "profiles", ignored);
        fs::remove(home / ".legacy-data-claim", ignored);
        fs::remove(home / "tivelark.db", ignored);
        account.sign_in(std::string(kUser));
    }
}

TEST_F(AccountDataClaimCommandsTest, AClaimLeftUnderWayByTheSameAccountGoesOn) {
    add_legacy_todo();
    // The same marker with another account's space is refused in the test above; with the
    // account's own space the claim carries on and removes the marker at the end.
    write_file(home / ".legacy-data-claim", space);
    auto outcome = call("claim_legacy_account_data");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, activation("ready", 1));
    EXPECT_FALSE(fs::exists(home / ".legacy-data-claim"));
}

TEST_F(AccountDataClaimCommandsTest, AProfileThatAlreadyTookTheDataOnlyFinishesTheMarkers) {
    add_legacy_todo();
    // The state after a finished copy: the profile has both of its markers and a database of its
    // own.
    write_file(profile() / ".owner", space);
    write_file(profile() / ".claimed-legacy", "1");
    store::Store own = store::testing::open_ok(profile(), journal);
    store::leave_wal_mode(own);
    store::drop_store(std::move(own));
    write_file(home / ".legacy-data-owner", space);
    auto outcome = call("claim_legacy_account_data");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, activation("ready", 0));
    EXPECT_EQ(open_space(), space);
}

// The claim copies the legacy database file, so only the holder of the store lock may: with the lock
// unavailable nothing is backed up, claimed or copied.
TEST_F(AccountDataClaimCommandsTest, TheLegacyCopyIsMadeOnlyUnderTheStoreLock) {
    add_legacy_todo();
    break_store_lock();
    auto refused = call("claim_legacy_account_data");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "数据存储暂时不可用");
    EXPECT_EQ(profile_entries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(home / ".legacy-data-claim"));
    EXPECT_FALSE(fs::exists(home / "backups"));
    // The raw connection still reads the legacy row, so the refused claim has left the source as
    // it was.
    EXPECT_EQ(todos_in(home.path()), 1);
}

TEST_F(AccountDataClaimCommandsTest, DismissingTheRecoveryOfferTwiceSucceedsAndNeedsTheOpenSpace) {
    // No space is open before the first activation, so there is no profile in which the dismissal
    // could be recorded.
    auto closed = call("dismiss_account_recovery_data");
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.value, kSpaceChangedWhileDismissingText);

    ASSERT_TRUE(call("activate_account_data").ok);
    // The second round meets the marker already in place and must give the same reply.
    for (int time = 0; time < 2; ++time) {
        auto outcome = call("dismiss_account_recovery_data");
        ASSERT_TRUE(outcome.ok) << outcome.value;
        EXPECT_EQ(outcome.value, activation("ready", 0));
    }
    // The marker lies in the profile folder, so the dismissal holds for this account alone.
    EXPECT_EQ(read_file(profile() / ".account-data-recovery-dismissed"), "1");
}

}  // namespace
}  // namespace quorvelle::commands
