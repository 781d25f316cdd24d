/*
 * Opens SQLite stores in temporary folders and checks connection settings, metadata, privacy
 * configuration, file permissions, the move out of WAL mode and recovery from an interrupted
 * restore. State passes between opens through the files: a scoped block closes one store before
 * the folder is opened again or read through a raw connection. The pending-restore tests share a
 * fixture with a live database, an older copy and a marker file. Its fake journal supplies the
 * restore record and counts rollbacks, which shows how far an open got before it stopped.
 */
#include "store/storage.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>


#include "core/store/store_test_support.h"
#include "fakes/folder_tree.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRestoreJournal;
using fakes::mode_of;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;
using testing::exec;
using testing::int_of;
using testing::open_ok;
using testing::raw_connection;
using testing::text_of;

TEST(StorageTest, OpensAMissingFolderWithTheConnectionSettings) {
    TempFolder temp;
    FakeRestoreJournal journal;
    const fs::path folder = temp / "profiles/abc";
    Store store = open_ok(folder, journal);

    EXPECT_TRUE(fs::is_regular_file(folder / "tivelark.db"));
    EXPECT_EQ(store.folder(), folder);
    EXPECT_EQ(text_of(store.connection(), "PRAGMA journal_mode"), "wal");
    // SQLite keeps foreign_keys per connection and not in the file, so it has to be read through
    // the store's own connection.
    EXPECT_EQ(int_of(store.connection(), "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(int_of(store.connection(), "PRAGMA secure_delete"), 1);
    EXPECT_EQ(int_of(store.connection(), "PRAGMA synchronous"), 2);
    EXPECT_FALSE(fs::exists(folder / "backups"));
    // No marker lies in the folder, so the journal must not be consulted.
    EXPECT_TRUE(journal.markers_read().empty());
}

TEST(StorageTest, ADamagedDatabaseFailsAndIsNeverReplaced) {
    TempFolder temp;
    FakeRestoreJournal journal;
    // An SQLite file begins with a fixed header, which a block of one repeated byte lacks.
    const std::string garbage(8192, '\x5a');
    write_file(temp / "tivelark.db", garbage);

    auto store = open_storage(temp.path(), journal);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, StoreError::Kind::Database);
    EXPECT_EQ(store_error_text(store.error()), "数据库错误：file is not a database");
    EXPECT_EQ(read_file(temp / "tivelark.db"), garbage);
    // A second attempt meets the same file, not an empty database made in its place.
    EXPECT_FALSE(open_storage(temp.path(), journal).has_value());
    EXPECT_EQ(read_file(temp / "tivelark.db"), garbage);
}

// A regular file stands where a parent folder is needed, so creating the folder fails, and that
// must not be reported as a database error.
TEST(StorageTest, AFolderThatCannotBeCreatedIsAFileError) {
    TempFolder temp;
    FakeRestoreJournal journal;
    write_file(temp / "occupied", "a file where the folder should be");
    auto store = open_storage(temp / "occupied/inner", journal);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, StoreError::Kind::Io);
    EXPECT_TRUE(store_error_text(store.error()).starts_with("文件错误：")) << store_error_text(store.error());
}

TEST(StorageTest, AppMetaValues) {
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);

    // The outer value says that the query worked, the inner one whether the key exists.
    // query_app_meta_value() has a single layer, so the same missing key is an error there.
    auto never = get_app_meta(store, "legacy_source");
    ASSERT_TRUE(never.has_value());
    EXPECT_FALSE(never->has_value());
    auto bare = query_app_meta_value(store.connection(), "legacy_source");
    ASSERT_FALSE(bare.has_value());
    EXPECT_FALSE(bare.error().empty());

    ASSERT_TRUE(set_app_meta(store, "legacy_source", "/old").has_value());
    // The second write replaces the first; the count of 1 below rules out a duplicate row.
    ASSERT_TRUE(set_app_meta(store, "legacy_source", "/older").has_value());
    EXPECT_EQ(get_app_meta(store, "legacy_source").value(), "/older");
    EXPECT_EQ(query_app_meta_value(store.connection(), "legacy_source").value(), "/older");
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM app_meta WHERE key='legacy_source'"), 1);
    // Keys are bound, never spliced into the statement.
    EXPECT_FALSE(get_app_meta(store, "x' OR '1'='1").value().has_value());
}

TEST(StorageTest, LoadsThePrivacyConfigurationAndAFreshEpochAtEveryOpen) {
    TempFolder temp;
    FakeRestoreJournal journal;
    std::uint64_t first_epoch = 0;
    {
        Store store = open_ok(temp.path(), journal);
        EXPECT_TRUE(store.privacy().config.protected_notes.empty());
        first_epoch = store.privacy().epoch;
        EXPECT_GT(first_epoch, 0u);
        // The new text is examined only after the next open. There "protected" arrives as
        // protected_notes and "idleMinutes" as idle_minutes, and the additional "extra" key must
        // not make the open fail.
        ASSERT_TRUE(set_app_meta(store, "privacy-lock-v1",
                                 R"({"verifier":"v","protected":["n1","n2"],"idleMinutes":5,"extra":1})")
                        .has_value());
    }
    Store store = open_ok(temp.path(), journal);
    EXPECT_EQ(store.privacy().config.verifier, "v");
    EXPECT_EQ(store.privacy().config.protected_notes, (std::set<std::string>{"n1", "n2"}));
    EXPECT_EQ(store.privacy().config.idle_minutes, 5u);
    EXPECT_TRUE(store.privacy().unlocked_notes.empty());
    EXPECT_GT(store.privacy().epoch, first_epoch);
}

// Falling back to an empty configuration would present protected notes as unprotected, so
// unreadable text has to stop the open.
TEST(StorageTest, AnInvalidPrivacyConfigurationKeepsTheStoreClosed) {
    TempFolder temp;
    FakeRestoreJournal journal;
    {
        Store store = open_ok(temp.path(), journal);
        ASSERT_TRUE(set_app_meta(store, "privacy-lock-v1", "{not json").has_value());
    }
    auto store = open_storage(temp.path(), journal);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, StoreError::Kind::Json);
    EXPECT_TRUE(store_error_text(store.error()).starts_with("数据格式错误："))
        << store_error_text(store.error());
    // The stored text is left for the user to recover.
    Connection raw = raw_connection(temp.path());
    EXPECT_EQ(text_of(raw, "SELECT value FROM app_meta WHERE key='privacy-lock-v1'"), "{not json");
}

TEST(StorageTest, LeavingWalModeLeavesOneFileThatTheNextOpenPutsBackIntoWal) {
    TempFolder temp;
    FakeRestoreJournal journal;
    {
        Store store = open_ok(temp.path(), journal);
        exec(store.connection(), "INSERT INTO tags(id,name,color,sort_order) VALUES ('t','工作','#fff',0)");
        // In WAL mode committed rows may still sit in the -wal file, so the main file alone can be
        // incomplete before this call.
        leave_wal_mode(store);
        EXPECT_EQ(text_of(store.connection(), "PRAGMA journal_mode"), "delete");
        EXPECT_FALSE(fs::exists(temp / "tivelark.db-wal"));
        drop_store(std::move(store));
    }
    // The single file holds the row.
    Connection raw = raw_connection(temp.path());
    EXPECT_EQ(int_of(raw, "SELECT COUNT(*) FROM tags"), 1);
    raw.close();
    // SQLite records WAL mode in the file, and this file no longer has it, so the open itself must
    // set the mode again.
    Store store = open_ok(temp.path(), journal);
    EXPECT_EQ(text_of(store.connection(), "PRAGMA journal_mode"), "wal");
}

// A data folder with a live database, a checkpoint copy and a pending restore marker.
class PendingRestoreTest : public ::testing::Test {
  protected:
    // Both databases are made and closed before the marker exists, since an open that finds one
    // starts the replay. They use a separate journal so that the member journal's counts start
    // from nothing.
    void SetUp() override {
        FakeRestoreJournal plain;
        {
            Store live = open_ok(temp.path(), plain);
            exec(live.connection(), "INSERT INTO app_meta(key,value) VALUES ('state','after restore')");
        }
        {
            Store saved = open_ok(checkpoint(), plain);
            exec(saved.connection(), "INSERT INTO app_meta(key,value) VALUES ('state','before restore')");
            leave_wal_mode(saved);
        }
        write_file(temp / "migration-pending.sealed", "sealed journal");
        write_file(temp / "restored.txt", "written by the restore");
        journal.journal.checkpoint = checkpoint();
        // No earlier content is given, so rolling this change back means deleting the file, as the
        // first test below checks.
        journal.journal.changes.push_back(migration::FileChange{temp / "restored.txt", std::nullopt, {}});
    }

    [[nodiscard]] fs::path checkpoint() const { return temp / "restore-records" / "20250101-000000"; }

    // Reads through a raw connection, because opening the store here would run the replay being
    // observed. The state value tells which database is in place.
    std::string live_state() {
        Connection raw = raw_connection(temp.path());
        return text_of(raw, "SELECT value FROM app_meta WHERE key='state'");
    }

    TempFolder temp;
    FakeRestoreJournal journal;
};

TEST_F(PendingRestoreTest, RollsBackCopiesTheCheckpointBackAndConsumesTheMarker) {
    Store store = open_ok(temp.path(), journal);
    EXPECT_EQ(journal.markers_read(), std::vector<fs::path>{temp / "migration-pending.sealed"});
    EXPECT_EQ(journal.rollbacks(), 1);
    EXPECT_FALSE(fs::exists(temp / "restored.txt"));
    EXPECT_FALSE(fs::exists(temp / "migration-pending.sealed"));
    // The checkpoint is copied, not moved, so it has to remain.
    EXPECT_TRUE(fs::exists(checkpoint() / "tivelark.db"));
    EXPECT_EQ(text_of(store.connection(), "SELECT value FROM app_meta WHERE key='state'"), "before restore");
    EXPECT_EQ(text_of(store.connection(), "SELECT value FROM app_meta WHERE key='schema_version'"), "17");
}

TEST_F(PendingRestoreTest, AnInterruptedReplayRunsAgainInFull) {
    // The checkpoint copy is missing when the first open gets there: nothing is copied, the marker stays.
    fs::rename(checkpoint() / "tivelark.db", temp / "held-aside.db");
    // The rollback has already run when the missing copy stops the open, so the count is 1 while
    // the marker and live database are untouched.
    auto first = open_storage(temp.path(), journal);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind, StoreError::Kind::InvalidBackup);
    EXPECT_EQ(journal.rollbacks(), 1);
    EXPECT_TRUE(fs::exists(temp / "migration-pending.sealed"));
    EXPECT_EQ(live_state(), "after restore");

    fs::rename(temp / "held-aside.db", checkpoint() / "tivelark.db");
    Store store = open_ok(temp.path(), journal);
    // The replay starts over, so the rollback runs a second time although restored.txt is already
    // gone.
    EXPECT_EQ(journal.rollbacks(), 2);
    EXPECT_FALSE(fs::exists(temp / "migration-pending.sealed"));
    EXPECT_EQ(text_of(store.connection(), "SELECT value FROM app_meta WHERE key='state'"), "before restore");
}

struct RefusedCheckpoint {
    // Becomes the test name's suffix, so it must be unique and use only characters GoogleTest
    // accepts there.
    std::string name;
    std::string checkpoint;  // relative to the data folder, or absolute when it begins with "/"
};

class RefusedCheckpointTest : public PendingRestoreTest,
                              public ::testing::WithParamInterface<RefusedCheckpoint> {};

TEST_P(RefusedCheckpointTest, TouchesNothingAndKeepsTheMarker) {
    const std::string& where = GetParam().checkpoint;
    journal.journal.checkpoint = where.starts_with("/") ? fs::path(where) : temp.path() / where;
    auto store = open_storage(temp.path(), journal);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store_error_text(store.error()), "备份文件无效：恢复记录位置无效，请保留原数据并联系支持");
    // The location has to be checked before any file changes, unlike the missing copy above, which
    // is found after the rollback.
    EXPECT_EQ(journal.rollbacks(), 0);
    EXPECT_TRUE(fs::exists(temp / "restored.txt"));
    EXPECT_TRUE(fs::exists(temp / "migration-pending.sealed"));
    EXPECT_EQ(live_state(), "after restore");
}

// The accepted shape is a direct child of restore-records. ClimbingOut is the subtle case: by text
// the parent of restore-records/.. is restore-records, yet the path leads back to the data folder,
// so comparing parents alone would accept it.
INSTANTIATE_TEST_SUITE_P(
    Locations, RefusedCheckpointTest,
    ::testing::Values(RefusedCheckpoint{"OutsideTheFolder", "/tmp/elsewhere/20250101-000000"},
                      RefusedCheckpoint{"DeeperInside", "restore-records/a/20250101-000000"},
                      RefusedCheckpoint{"TheRecordsFolderItself", "restore-records"},
                      RefusedCheckpoint{"ClimbingOut", "restore-records/.."},
                      RefusedCheckpoint{"BesideTheRecords", "backups/20250101-000000"},
                      RefusedCheckpoint{"NoParent", "20250101-000000"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PendingRestoreTest, JournalAndRollbackFailuresCarryTheirTexts) {
    journal.read_error = "无法读取恢复日志";
    auto unread = open_storage(temp.path(), journal);
    ASSERT_FALSE(unread.has_value());
    EXPECT_EQ(store_error_text(unread.error()), "备份文件无效：无法读取恢复日志");

    // The marker is still there, so the second open reads the journal again; the read error must
    // be cleared for it to reach the rollback.
    journal.read_error.reset();
    journal.rollback_error = "无法回退文件";
    auto unrolled = open_storage(temp.path(), journal);
    ASSERT_FALSE(unrolled.has_value());
    EXPECT_EQ(store_error_text(unrolled.error()), "备份文件无效：无法回退文件");
    EXPECT_TRUE(fs::exists(temp / "migration-pending.sealed"));
    EXPECT_EQ(live_state(), "after restore");
}

// Similar damage in the live file is a Database error, but in the checkpoint it makes the backup
// invalid. It has to be noticed before the live database is overwritten.
TEST_F(PendingRestoreTest, ADamagedCheckpointIsRefusedWithSqlitesMessage) {
    write_file(checkpoint() / "tivelark.db", std::string(4096, '\x11'));
    auto store = open_storage(temp.path(), journal);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind, StoreError::Kind::InvalidBackup);
    EXPECT_TRUE(fs::exists(temp / "migration-pending.sealed"));
    EXPECT_EQ(live_state(), "after restore");
}

// The data is the user's alone: the folder and every file SQLite makes are private whatever the umask.
TEST(StorageTest, TheFolderAndTheDatabaseFilesArePrivate) {
    TempFolder temp;
    FakeRestoreJournal journal;
    const fs::path folder = temp / "profiles/abc";
    // With the mask cleared, a restrictive umask cannot make the mode checks pass by luck. The
    // mask belongs to the whole process, so the old one is put back after the block.
    const mode_t saved = ::umask(0);
    {
        Store store = open_ok(folder, journal);
        exec(store.connection(), "INSERT INTO app_meta(key,value) VALUES ('k','v')");
        // SQLite normally removes the -wal and -shm files when the last connection closes, so
        // their modes are read while the store is open.
        EXPECT_EQ(mode_of(folder / "tivelark.db-wal"), 0600u);
        EXPECT_EQ(mode_of(folder / "tivelark.db-shm"), 0600u);
    }
    ::umask(saved);
    // The parent created along the way must be as private as the data folder.
    EXPECT_EQ(mode_of(temp / "profiles"), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "tivelark.db"), 0600u);
}

}  // namespace
}  // namespace quorvelle::store
