/*
 * Covers opening an account's database, with quarantine and restore from backups when it is
 * damaged, and the files around it: owner markers, custom profile locations, claims on legacy data
 * and leftover copies. Most tests lay out files in a temporary folder, call one function and then
 * check both its result and what is left on disk. Database files are made by closing a store first
 * or are plain text standing for damage, and file times are set by hand where age decides the
 * outcome.
 */
#include "store/account_data_spaces.h"

#include <chrono>
#include <set>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "store/data_files.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;
using testing::exec;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kOther = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
// A to-do row with every column that has no default.
std::string todo_insert(std::string_view id) {
    // The id is pasted into the SQL text, so it must not contain a single quote.
    return fmt::format(
        "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id) "
        "VALUES ('{}','x',0,'c',0,'',0,0,'l')",
        id);
}

constexpr std::string_view kDamaged = "this is not a database, but it is the user's file";

class AccountDataSpacesTest : public ::testing::Test {
  protected:
    // A backup with a to-do "t1", made by the store itself and taken out of WAL mode.
    fs::path good_backup(const fs::path& folder, std::string_view name, std::string_view todo) {
        // The store lives in a folder of its own, so the target folder receives nothing but the
        // finished backup.
        TempFolder source;
        {
            // The enclosing block closes the store before its file is copied.
            Store store = testing::open_ok(source.path(), journal);
            exec(store.connection(), todo_insert(todo));
            leave_wal_mode(store);
        }
        const fs::path target = folder / kBackupsFolderName / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(source / kDatabaseFileName, target);
        return target;
    }
    // Sets the modification time, so that the order of backups does not depend on how fast the
    // test writes them.
    static void age(const fs::path& file, int seconds_ago) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
    }
    static std::vector<fs::path> quarantines(const fs::path& folder) {
        std::vector<fs::path> found;
        std::error_code ignored;
        // With an error code a missing recovery folder gives an end iterator instead of an
        // exception, so no quarantine at all means an empty list.
        for (const auto& entry : fs::directory_iterator(folder / kRecoveryFolderName, ignored))
            found.push_back(entry.path());
        return found;
    }

    TempFolder temp;
    fakes::FakeRestoreJournal journal;
};

TEST_F(AccountDataSpacesTest, AMissingOrHealthyDatabaseOpensAsHealthy) {
    // The first round finds no database and creates one; the second opens what the first left.
    for (int round = 0; round < 2; ++round) {
        auto opened = open_account_database(temp.path(), journal);
        ASSERT_TRUE(opened.has_value()) << store_error_text(opened.error());
        EXPECT_EQ(opened->health, DatabaseHealth{});
    }
    EXPECT_TRUE(quarantines(temp.path()).empty());
}

TEST_F(AccountDataSpacesTest, ADamagedDatabaseIsQuarantinedAndTheNewestUsableBackupRestored) {
    write_file(temp / "tivelark.db", kDamaged);
    const fs::path older = good_backup(temp.path(), "tivelark-auto-older.db", "older");
    age(older, 3600);
    // The three backups are 3600, 60 and 10 seconds old. The two younger ones are unusable, one
    // being no database and the other lacking tables, so the oldest must be chosen.
    write_file(temp / "backups" / "tivelark-auto-newer.db", "also damaged");
    age(temp / "backups" / "tivelark-auto-newer.db", 60);
    // Only "todos" of the three core tables: not a backup of ours.
    {
        auto raw = Connection::open(temp / "backups" / "tivelark-only-todos.db");
        ASSERT_TRUE(raw.has_value());
        exec(*raw, "CREATE TABLE todos(id TEXT)");
    }
    age(temp / "backups" / "tivelark-only-todos.db", 10);

    auto opened = open_account_database(temp.path(), journal);
    ASSERT_TRUE(opened.has_value()) << store_error_text(opened.error());
    EXPECT_EQ(opened->health.status, "restored_backup");
    EXPECT_EQ(opened->health.recovered_backup, "tivelark-auto-older.db");
    // Asserted because the optional is dereferenced further down.
    ASSERT_TRUE(opened->health.quarantined.has_value());
    EXPECT_EQ(testing::text_of(opened->store.connection(), "SELECT id FROM todos"), "older");

    const fs::path quarantine = *opened->health.quarantined;
    EXPECT_EQ(quarantine.parent_path(), temp / "recovery");
    EXPECT_TRUE(quarantine.filename().string().starts_with("corrupt-"));
    // The damaged file is moved aside byte for byte, not deleted.
    EXPECT_EQ(read_file(quarantine / "tivelark.db"), kDamaged);
}

// With no backup the data home starts over with an empty store, whereas a profile in the same
// state is refused, as the next test shows.
TEST_F(AccountDataSpacesTest, ADamagedDataHomeDatabaseWithoutBackupIsResetButKept) {
    write_file(temp / "tivelark.db", kDamaged);
    auto opened = open_account_database(temp.path(), journal);
    ASSERT_TRUE(opened.has_value()) << store_error_text(opened.error());
    EXPECT_EQ(opened->health.status, "reset_after_corruption");
    EXPECT_FALSE(opened->health.recovered_backup.has_value());
    ASSERT_TRUE(opened->health.quarantined.has_value());
    EXPECT_EQ(read_file(*opened->health.quarantined / "tivelark.db"), kDamaged);
}

TEST_F(AccountDataSpacesTest, ADamagedProfileWithoutBackupIsRefusedAndNeverReplacedByAnEmptyStore) {
    write_file(temp / "tivelark.db", kDamaged);
    auto first = check_recovery_required(temp.path(), journal);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), kRecoveryNoBackupText);
    // The damaged file has been moved away and nothing put in its place. To a later call the
    // folder looks like a new one, which is why a marker has to record the loss.
    EXPECT_FALSE(fs::exists(temp / "tivelark.db"));
    const auto kept = quarantines(temp.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept.front() / "tivelark.db"), kDamaged);
    // The marker holds the path of the quarantine folder.
    EXPECT_EQ(read_file(temp / ".recovery-required"), kept.front().string());

    // Without the marker this call would find no database and could create an empty one. It has to
    // refuse with a different text, and make no second quarantine.
    auto again = check_recovery_required(temp.path(), journal);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), kRecoveryRecordedText);
    EXPECT_FALSE(fs::exists(temp / "tivelark.db"));
    EXPECT_EQ(quarantines(temp.path()).size(), 1u);
}

TEST_F(AccountDataSpacesTest, ARestoredProfileLeavesNoRecoveryMarker) {
    write_file(temp / "tivelark.db", kDamaged);
    good_backup(temp.path(), "tivelark-manual.db", "kept");
    auto opened = check_recovery_required(temp.path(), journal);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->health.status, "restored_backup");
    EXPECT_FALSE(fs::exists(temp / ".recovery-required"));
}

TEST_F(AccountDataSpacesTest, OwnerMarkersAreWrittenOnceAndCompareTrimmed) {
    const fs::path marker = temp / ".legacy-data-owner";
    EXPECT_TRUE(write_owner_marker(marker, kId).has_value());
    EXPECT_EQ(read_file(marker), kId);
    // A line break at the end, as an editor may leave it, still counts as the same owner.
    write_file(marker, std::string(kId) + "\n");
    EXPECT_TRUE(write_owner_marker(marker, kId).has_value());
    EXPECT_EQ(write_owner_marker(marker, kOther).error(), kMarkerConflictText);
    // Neither the accepted repeat nor the refused one rewrote the file: the line break is still
    // there.
    EXPECT_EQ(read_file(marker), std::string(kId) + "\n");
    // No temporary marker file is left beside the real one.
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".marker-"));
}

TEST_F(AccountDataSpacesTest, ProfileOwnership) {
    struct Case {
        std::optional<std::string> owner;
        std::optional<std::string_view> refusal;
    };
    // Without a value no owner file is written. The third owner is the right id cut to 63 of its
    // 64 characters, so a matching beginning is not enough; the last has only white space around
    // it, which is trimmed.
    const Case cases[] = {
        {std::nullopt, kOwnerMissingText},
        {std::string(kOther), kOwnerMismatchText},
        {std::string(kId).substr(0, 63), kOwnerMismatchText},
        {"  " + std::string(kId) + "\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that no owner file carries over.
        TempFolder profile;
        if (c.owner)
            write_file(profile / ".owner", *c.owner);
        auto checked = check_profile_owner(profile.path(), kId);
        EXPECT_EQ(checked.has_value(), !c.refusal.has_value());
        if (c.refusal && !checked) {
            EXPECT_EQ(checked.error(), *c.refusal);
        }
    }
}

TEST_F(AccountDataSpacesTest, CustomProfileLocationsMustHoldTheAccountsDatabase) {
    const fs::path pointer = temp / "profile-locations" / (std::string(kId) + ".txt");
    // Without a pointer file the profile is at its usual place, and that folder does not have to
    // exist yet.
    EXPECT_EQ(*resolve_profile_dir(temp.path(), kId), temp / "profiles" / std::string(kId));

    TempFolder elsewhere;
    // The path is surrounded by white space, which the last successful lookup shows to be trimmed.
    write_file(pointer, " " + elsewhere.path().string() + "\n");
    EXPECT_EQ(resolve_profile_dir(temp.path(), kId).error(), kCustomProfileInvalidText);
    // An empty file is enough as the database here; now the owner is what is wrong.
    write_file(elsewhere / "tivelark.db", "");
    write_file(elsewhere / ".owner", kOther);
    EXPECT_EQ(resolve_profile_dir(temp.path(), kId).error(), kCustomProfileInvalidText);
    write_file(elsewhere / ".owner", kId);
    EXPECT_EQ(*resolve_profile_dir(temp.path(), kId), elsewhere.path());

    // A pointer to a missing folder is an error, not a reason to create that folder or to fall
    // back to the usual place.
    write_file(pointer, (temp / "gone").string());
    EXPECT_EQ(resolve_profile_dir(temp.path(), kId).error(), kCustomProfileInvalidText);
    EXPECT_FALSE(fs::exists(temp / "gone"));
}

TEST_F(AccountDataSpacesTest, AProfileIsBuiltCompleteOrNotAtAll) {
    auto made = ensure_account_profile(temp.path(), kId, journal);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, temp / "profiles" / std::string(kId));
    EXPECT_EQ(read_file(*made / ".owner"), kId);
    EXPECT_TRUE(fs::is_regular_file(*made / "tivelark.db"));
    // The profile is put together under a ".creating-" name, and none may remain once it is done.
    for (const auto& entry : fs::directory_iterator(temp / "profiles"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".creating-"));

    // An existing profile folder with someone else's owner file is refused, not taken over.
    write_file(temp / "profiles" / std::string(kOther) / ".owner", kId);
    EXPECT_EQ(ensure_account_profile(temp.path(), kOther, journal).error(), kOwnerMismatchText);
}

TEST_F(AccountDataSpacesTest, ActivationRepliesKeepTheirKeyOrder) {
    const AccountDataActivation activation{"claim_required", 3, 2, 1};
    // Compared as text, because comparing parsed objects could hide a change in the order of keys.
    EXPECT_EQ(activation_to_json_text(activation),
              R"({"status":"claim_required","todoCount":3,"noteCount":2,"attachmentCount":1})");
}

TEST_F(AccountDataSpacesTest, LegacyDataIsOfferedOnlyWhileNoOtherAccountHoldsIt) {
    {
        Store legacy = testing::open_ok(temp.path(), journal);
        exec(legacy.connection(), todo_insert("a"));
    }
    const fs::path profile = temp / "profiles" / std::string(kId);
    fs::create_directories(profile);
    auto offered = legacy_offer(temp.path(), profile, kId, journal);
    ASSERT_TRUE(offered.has_value()) << offered.error();
    // Two layers: the outer value says that the check worked, the inner one that there is
    // something to offer.
    ASSERT_TRUE(offered->has_value());
    EXPECT_EQ((*offered)->todos, 1);

    write_file(temp / ".legacy-data-claim", kOther);
    EXPECT_FALSE(legacy_offer(temp.path(), profile, kId, journal)->has_value());
    // Removes the other account's claim, so that the profile's own marker is the only reason left
    // for the next refusal.
    fs::remove(temp / ".legacy-data-claim");
    write_file(profile / ".claimed-legacy", "1");
    EXPECT_FALSE(legacy_offer(temp.path(), profile, kId, journal)->has_value());
}

// A kill while another profile's database is read leaves its copy in "profiles/.reading-…"; the start-up
// sweep removes those older than the process, leaves younger ones to their reader, and never follows a link.
TEST(SourceCopySweepTest, OnlyCopiesOlderThanTheProcessAreSwept) {
    TempFolder home;
    // A process start one minute ago lies between the two ages used below: one hour for the aged
    // entries, just now for the others.
    const auto started = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    const fs::path profiles = home / "profiles";
    const std::string profile(64, 'c');
    write_file(home / "outside" / "tivelark.db", "someone else's");
    write_file(profiles / profile / "tivelark.db", "the account's");
    write_file(profiles / ".reading-old" / "tivelark.db", "copy");
    write_file(profiles / ".reading-old" / "tivelark.db-wal", "log");
    write_file(profiles / ".reading-young" / "tivelark.db", "being read");
    write_file(profiles / ".reading-file", "not a folder");
    fs::create_directory_symlink(home / "outside", profiles / ".reading-link");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Done after all files are written, since creating a file in a folder renews the folder's own
    // time.
    for (const char* name : {".reading-old", ".reading-file", profile.c_str()})
        fs::last_write_time(profiles / name, old);

    sweep_source_copies(home.path(), started);

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(profiles))
        left.insert(entry.path().filename().string());
    // Of the three aged entries only the folder ".reading-old" goes, with both files in it.
    // ".reading-file" is as old but no folder, and the profile is as old but lacks the prefix.
    EXPECT_EQ(left, (std::set<std::string>{profile, ".reading-young", ".reading-file", ".reading-link"}));
    EXPECT_EQ(read_file(home / "outside" / "tivelark.db"), "someone else's");
    EXPECT_EQ(read_file(profiles / profile / "tivelark.db"), "the account's");
    // A data home without profiles is no failure.
    TempFolder empty;
    sweep_source_copies(empty.path(), started);
}

}  // namespace
}  // namespace quorvelle::store
