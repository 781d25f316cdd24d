/*
 * Exports a seeded source store to a transfer file and imports such files into other stores,
 * checking what the file holds, which received files are refused and what an import leaves on
 * disk. The fixture offers a source with a privacy lock and a target that starts without seeded
 * records; exported() turns a store into a file, file_bytes() turns that into bytes, and
 * import_into() merges the bytes. A store with a lock exports only once verification has been
 * granted, so SetUp grants it at its end. Sealing goes through VisibleSealing, whose output can be
 * spelled out in an expected value.
 */
#include "transfer/transfer_file.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/archive_opening.h"
#include "core/store/store_test_support.h"
#include "core/transfer/transfer_test_support.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "privacy/privacy_state.h"
#include "store/row_loading.h"
#include "store/storage.h"
#include "transfer/imported_merge.h"

namespace quorvelle::transfer {
namespace {

namespace fs = std::filesystem;
using store::testing::exec;
using store::testing::int_of;
using store::testing::text_of;
using testing::VisibleSealing;

constexpr std::string_view kOwner = "owner-a";
constexpr std::string_view kPrivacyRefusal = "PRIVACY_EXPORT: 请在导出时验证隐私锁密码；导出文件不受隐私锁保护";

std::string error_text(const store::StoreError& error) { return store::store_error_text(error); }

// GoogleTest builds a new fixture object for each test, so rows added to source or target in one
// test don't reach the next.
class TransferFileTest : public ::testing::Test {
  protected:
    // A source account with a protected note (sealed content, a sealed revision, a sealed picture), an
    // unprotected note, a sealed older-list note and the lock's configuration stored.
    void SetUp() override {
        model::AppSnapshot snapshot = testing::basic_snapshot();
        // The note id is part of the seal, so the id passed to sealed() has to be the row's own;
        // with another id the unsealing reports the content as invalid.
        snapshot.categories.push_back(testing::note("secret", VisibleSealing::sealed("<p>hidden words</p>", "secret")));
        snapshot.todos = {testing::todo("t1", "list")};
        model::NoteRecord legacy;
        legacy.id = "old";
        legacy.title = "older";
        legacy.content = VisibleSealing::sealed("older words", "old");
        snapshot.notes = {legacy};
        // The revision and the picture below refer to 'secret' through category_id, so the note's
        // row is written before them.
        testing::seed(source, snapshot);
        exec(source.connection(), "INSERT INTO note_revisions(category_id,content,saved_at) VALUES ('secret','" +
                                      VisibleSealing::sealed("first draft", "secret") + "',1)");
        // The size 7 is the length of "PNGDATA" without the marker, so it matches the data once
        // the export has opened the picture. With the sealed length the import would skip the
        // picture as one of the wrong size.
        testing::add_attachment(source.connection(), "pic", "secret", VisibleSealing::sealed_picture("PNGDATA"), 7);
        source.privacy().config.verifier = "verifier";
        source.privacy().config.protected_notes = {"secret"};
        // Stored from the configuration just set in memory, so the row and the live object agree.
        // The row is what the export has to leave out of the file.
        ASSERT_TRUE(store::set_app_meta(source, "privacy-lock-v1",
                                        privacy::serialize_privacy_config(source.privacy().config)));
        allow_export(source);
    }
    // Grants one hour from now on the steady clock, which changes to the system time don't move. A
    // test that needs the refusal resets the value again.
    static void allow_export(store::Store& store) {
        store.privacy().export_verification = std::chrono::steady_clock::now() + std::chrono::hours(1);
    }
    // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. On
    // failure the test is marked failed and goes on with an empty path.
    fs::path exported(store::Store& store, std::string_view owner = kOwner) {
        auto file = export_data_file(store, privacy, owner);
        EXPECT_TRUE(file.has_value()) << (file ? "" : error_text(file.error()));
        return file ? *file : fs::path();
    }
    // The bytes are accepted when their owner is among the owners given; by default that is the
    // owner exported() writes, so a plain round trip needs no argument.
    std::expected<model::AppSnapshot, store::StoreError> import_into(store::Store& store,
                                                                     const std::vector<std::uint8_t>& bytes,
                                                                     std::vector<std::string> owners = {
                                                                         std::string(kOwner)}) {
        return import_transfer_file(store, privacy, bytes, owners);
    }

    // The stores are initialised from the folders and the journal, so those have to be declared
    // first. Members are destroyed in reverse order, which also ends the stores before the folders
    // they live in.
    fakes::TempFolder source_folder;
    fakes::TempFolder target_folder;
    fakes::FakeRestoreJournal journal;
    VisibleSealing privacy;
    store::Store source = store::testing::open_ok(source_folder.path(), journal);
    store::Store target = store::testing::open_ok(target_folder.path(), journal);
};

TEST_F(TransferFileTest, TheFileIsTheDatabaseWithPrivateContentOpenedAndTheTransferKeys) {
    // Read before the export, so the comparison below shows that unprotected content passes
    // through unchanged.
    const std::string plain_before = text_of(source.connection(), "SELECT content FROM categories WHERE id='note'");
    const fs::path file = exported(source);
    EXPECT_EQ(file.parent_path(), source_folder.path() / "exports");
    EXPECT_TRUE(file.filename().string().starts_with("Quorvelle数据-"));
    EXPECT_EQ(file.extension(), ".qvldata");
    const std::vector<std::uint8_t> bytes = testing::file_bytes(file);
    // Fatal, because the next check forms begin() + 16, which is out of range for a shorter file.
    ASSERT_GE(bytes.size(), 16u);
    // The length 16 is passed explicitly so that the closing NUL of the SQLite header counts;
    // without it the string would stop after 15 characters and never match.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), std::string("SQLite format 3\0", 16));

    auto copy = store::Connection::open(file, false);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(text_of(*copy, "SELECT value FROM app_meta WHERE key='transfer_format'"), "quorvelle-data-v1");
    EXPECT_EQ(text_of(*copy, "SELECT value FROM app_meta WHERE key='transfer_owner'"), kOwner);
    EXPECT_TRUE(is_offset_date_time(text_of(*copy, "SELECT value FROM app_meta WHERE key='transfer_exported_at'")));
    EXPECT_EQ(int_of(*copy, "SELECT COUNT(*) FROM app_meta WHERE key='privacy-lock-v1'"), 0);
    EXPECT_EQ(text_of(*copy, "SELECT content FROM categories WHERE id='secret'"), "<p>hidden words</p>");
    EXPECT_EQ(text_of(*copy, "SELECT content FROM categories WHERE id='note'"), plain_before);
    EXPECT_EQ(text_of(*copy, "SELECT content FROM legacy_notes WHERE id='old'"), "older words");
    // The two counts belong together: no revision still carries the prefix, and the one seeded is
    // there as opened text. The first alone would also pass if the export had dropped the
    // revisions.
    EXPECT_EQ(int_of(*copy, "SELECT COUNT(*) FROM note_revisions WHERE content LIKE 'quorvelle-private-v1:%'"), 0);
    EXPECT_EQ(int_of(*copy, "SELECT COUNT(*) FROM note_revisions WHERE content='first draft'"), 1);
    // The picture is a blob, so the cast lets its bytes be compared as text. A marker left in
    // front would show up here.
    EXPECT_EQ(text_of(*copy, "SELECT CAST(data AS TEXT) FROM note_attachments WHERE id='pic'"), "PNGDATA");
    // The account's own database keeps its sealed form.
    EXPECT_EQ(text_of(source.connection(), "SELECT content FROM categories WHERE id='secret'"),
              VisibleSealing::sealed("<p>hidden words</p>", "secret"));
    // Together with the zero count in the copy, this shows that the lock's row is removed from the
    // exported file and not from the account.
    EXPECT_EQ(int_of(source.connection(), "SELECT COUNT(*) FROM app_meta WHERE key='privacy-lock-v1'"), 1);
}

TEST_F(TransferFileTest, TheBackupOpeningReadsAnExportedFileAsTheDataOfALegacyBackup) {
    const fs::path file = exported(source);
    fakes::TempFolder parent;
    auto opened = backup::open_backup_archive(file, "", kOwner, parent.path());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_TRUE(opened->legacy);
    EXPECT_TRUE(opened->selection.data);
    EXPECT_FALSE(opened->selection.settings);
    // The same file and arguments with another owner, so the refusal can come only from the owner
    // check.
    EXPECT_FALSE(backup::open_backup_archive(file, "", "owner-b", parent.path()).has_value());
}

TEST_F(TransferFileTest, ALockWithoutVerificationWritesNothing) {
    // Takes back what SetUp granted while the lock's configuration stays in place.
    source.privacy().export_verification.reset();
    auto file = export_data_file(source, privacy, kOwner);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(error_text(file.error()), "导入数据无效：" + std::string(kPrivacyRefusal));
    // Not even the folder is made, so the refusal has to come before the export touches the disk.
    EXPECT_FALSE(fs::exists(source_folder.path() / "exports"));
}

TEST_F(TransferFileTest, AReExportOfARestoredTransferCarriesTheNewOwnerAndTime) {
    const fs::path first = exported(source);
    fakes::TempFolder restored_folder;
    // Takes the name under which a store looks for its database, so that open_ok below opens the
    // exported file as an account.
    fs::copy_file(first, restored_folder.path() / "tivelark.db");
    {
        // The inner block closes this connection before the store opens the same file.
        auto stale = store::Connection::open(restored_folder.path() / "tivelark.db", false);
        ASSERT_TRUE(stale.has_value());
        // A fixed time in the past makes the later comparison certain; two exports within the same
        // second could otherwise carry equal times.
        exec(*stale, "UPDATE app_meta SET value='2000-01-01T00:00:00+08:00' WHERE key='transfer_exported_at'");
    }
    store::Store restored = store::testing::open_ok(restored_folder.path(), journal);
    // No allow_export is needed for this store: the exported file holds no lock configuration, so
    // there is nothing to verify.
    auto again = store::Connection::open(exported(restored, "owner-b"), false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(text_of(*again, "SELECT value FROM app_meta WHERE key='transfer_owner'"), "owner-b");
    EXPECT_NE(text_of(*again, "SELECT value FROM app_meta WHERE key='transfer_exported_at'"),
              "2000-01-01T00:00:00+08:00");
    // Three rows are the format, the owner and the time. More would mean that the second export
    // added its keys beside the old ones instead of replacing them.
    EXPECT_EQ(int_of(*again, "SELECT COUNT(*) FROM app_meta WHERE key LIKE 'transfer_%'"), 3);
}

// Received files that must be refused, each made from a real export and changed by hand where needed.
TEST_F(TransferFileTest, ReceivedFilesAreCheckedInOrder) {
    const std::vector<std::uint8_t> good = testing::file_bytes(exported(source));
    // Writes the good bytes to a scratch file, runs the SQL on it and returns the resulting bytes.
    // The original bytes stay untouched, so each case starts from the same valid export.
    auto changed = [&](const std::string& sql) {
        fakes::TempFolder scratch;
        const fs::path file = scratch.path() / "changed.qvldata";
        fakes::write_file(file, std::string(good.begin(), good.end()));
        {
            // The block closes the connection before the file is read back.
            auto connection = store::Connection::open(file, false);
            EXPECT_TRUE(connection.has_value());
            // Leaving write-ahead logging puts the change into the main file. In a separate log it
            // would be missed, since file_bytes reads this one file.
            exec(*connection, "PRAGMA journal_mode=DELETE;" + sql);
        }
        return testing::file_bytes(file);
    };
    // The size is within the limit, so the bytes get past the size check and fail as a database.
    std::vector<std::uint8_t> not_a_database(4096, 'x');
    struct Case {
        std::string name;
        // A function and not the bytes themselves, so the vector of 256 MiB and one byte exists
        // only while its own case runs.
        std::function<std::vector<std::uint8_t>()> bytes;
        std::vector<std::string> owners;
        // Compared as the beginning of the error, because the quick check's text goes on after its
        // colon with details that aren't fixed here.
        std::string refusal;  // empty: accepted
    };
    const std::vector<std::string> ours = {std::string(kOwner)};
    // The cases tell neighbouring checks apart. Without any transfer key the file isn't a transfer
    // file, while without just the owner it counts as another account's. A missing settings table
    // or version row is accepted, but a database with the note and settings tables dropped is
    // refused although its to-dos remain. Version 18 is one above the supported 17.
    const std::vector<Case> cases = {
        {"empty", [] { return std::vector<std::uint8_t>(); }, ours, "导入数据无效：" + std::string(kTransferSizeText)},
        {"one byte above 256 MiB", [] { return std::vector<std::uint8_t>(kMaxTransferFileBytes + 1, 0); }, ours,
         "导入数据无效：" + std::string(kTransferSizeText)},
        {"not a database", [&] { return not_a_database; }, ours, "备份文件无效：数据库快速检查失败："},
        {"another account's", [&] { return good; }, {"owner-b"}, "导入数据无效：" + std::string(kOtherOwnerText)},
        {"one of two accepted owners", [&] { return good; }, {"owner-b", std::string(kOwner)}, ""},
        {"an account database", [&] { return changed("DELETE FROM app_meta WHERE key LIKE 'transfer_%'"); }, ours,
         "导入数据无效：" + std::string(kNotTransferFileText)},
        {"no owner", [&] { return changed("DELETE FROM app_meta WHERE key='transfer_owner'"); }, ours,
         "导入数据无效：" + std::string(kOtherOwnerText)},
        {"only to-dos", [&] { return changed("DROP TABLE note_attachments; DROP TABLE categories; DROP TABLE app_settings"); },
         ours, "备份文件无效：不是待办数据库"},
        {"no settings table", [&] { return changed("DROP TABLE app_settings"); }, ours, ""},
        {"a newer version",
         [&] { return changed("INSERT OR REPLACE INTO app_meta(key,value) VALUES ('schema_version','18')"); }, ours,
         "备份文件无效：数据版本 18 高于当前支持的版本 17"},
        {"no version", [&] { return changed("DELETE FROM app_meta WHERE key='schema_version'"); }, ours, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TempFolder folder;
        // A new store for each case, so that a to-do from an accepted file can't be counted in a
        // later one.
        store::Store store = store::testing::open_ok(folder.path(), journal);
        auto imported = import_into(store, c.bytes(), c.owners);
        if (c.refusal.empty()) {
            ASSERT_TRUE(imported.has_value()) << error_text(imported.error());
            EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM todos WHERE id='t1'"), 1);
        } else {
            ASSERT_FALSE(imported.has_value());
            EXPECT_TRUE(error_text(imported.error()).starts_with(c.refusal)) << error_text(imported.error());
            EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM todos"), 0);
        }
        // Runs after accepted and refused files alike, as both must clear their working copies
        // away.
        testing::expect_no_leftovers(folder.path());
    }
}

TEST_F(TransferFileTest, ImportingTheSameFileTwiceAddsNothingTheSecondTime) {
    // Has no marker, so opening returns the three bytes unchanged. With the picture from SetUp it
    // makes the count of 2 below.
    testing::add_attachment(source.connection(), "pic-2", "secret", {1, 2, 3}, 3);
    const std::vector<std::uint8_t> bytes = testing::file_bytes(exported(source));
    auto first = import_into(target, bytes);
    ASSERT_TRUE(first.has_value()) << error_text(first.error());
    EXPECT_EQ(int_of(target.connection(), "SELECT COUNT(*) FROM note_attachments"), 2);
    EXPECT_EQ(text_of(target.connection(), "SELECT content FROM categories WHERE id='secret'"), "<p>hidden words</p>");
    // Kept as JSON so that the second import can be compared as a whole: a duplicate, a new id or
    // a changed time in the returned snapshot would all differ.
    const std::string after_first = model::snapshot_to_json(*first);

    auto second = import_into(target, bytes);
    ASSERT_TRUE(second.has_value()) << error_text(second.error());
    EXPECT_EQ(model::snapshot_to_json(*second), after_first);
    EXPECT_EQ(int_of(target.connection(), "SELECT COUNT(*) FROM note_attachments"), 2);
    testing::expect_no_leftovers(target_folder.path());
}

TEST_F(TransferFileTest, APictureWhoseSizeIsWrongIsSkippedAndTheRestIsImported) {
    // Three bytes declared as 4, one byte declared as -1 and three declared as 3: the first two
    // disagree with their data and are skipped, the third is kept. "pic" from SetUp also stays,
    // since its 7 matches the opened data.
    testing::add_attachment(source.connection(), "short", "secret", {1, 2, 3}, 4);
    testing::add_attachment(source.connection(), "negative", "secret", {9}, -1);
    testing::add_attachment(source.connection(), "fine", "note", {1, 2, 3}, 3);
    auto imported = import_into(target, testing::file_bytes(exported(source)));
    ASSERT_TRUE(imported.has_value()) << error_text(imported.error());
    EXPECT_EQ(store::testing::column_texts(target.connection(), "SELECT id FROM note_attachments ORDER BY id"),
              (std::vector<std::string>{"fine", "pic"}));
}

TEST_F(TransferFileTest, TheManualBackupIsTakenBeforeTheMergeIsWritten) {
    // The target gets a list and a note but no to-do, so the to-do "t1" from the source tells the
    // state before the merge from the one after it.
    testing::seed(target, testing::basic_snapshot());
    auto imported = import_into(target, testing::file_bytes(exported(source)));
    ASSERT_TRUE(imported.has_value()) << error_text(imported.error());
    std::vector<fs::path> manual;
    for (const auto& entry : fs::directory_iterator(target_folder.path() / "backups")) {
        // Automatic backups share the folder and are told apart by this prefix; what remains must
        // be the single backup made by the import.
        if (!entry.path().filename().string().starts_with("tivelark-auto-"))
            manual.push_back(entry.path());
    }
    ASSERT_EQ(manual.size(), 1u);
    fakes::TempFolder opened;
    // raw_connection takes a folder, so the backup is copied into one under the database's usual
    // name.
    fs::copy_file(manual.front(), opened.path() / "tivelark.db");
    store::Connection before = store::testing::raw_connection(opened.path());
    EXPECT_EQ(int_of(before, "SELECT COUNT(*) FROM todos"), 0);
    EXPECT_EQ(int_of(target.connection(), "SELECT COUNT(*) FROM todos"), 1);
}

TEST_F(TransferFileTest, AFailedValidationLeavesTheAccountAsItWas) {
    model::AppSnapshot presets = testing::basic_snapshot();
    // Thirteen presets, one above the limit of 12. seed() writes the rows as they are and the
    // export lets them pass, so the limit is first met by the import.
    for (int i = 0; i < 13; ++i) {
        model::QuickAddPreset preset;
        preset.id = "preset-" + std::to_string(i);
        preset.name = "preset";
        presets.quick_add_presets.push_back(preset);
    }
    fakes::TempFolder crowded_folder;
    store::Store crowded = store::testing::open_ok(crowded_folder.path(), journal);
    testing::seed(crowded, presets);
    const std::vector<std::uint8_t> bytes = testing::file_bytes(exported(crowded));

    model::AppSnapshot own = testing::basic_snapshot();
    own.todos = {testing::todo("mine", "list")};
    testing::seed(target, own);
    // Covers every table, so a partly written merge shows up wherever it landed.
    const std::string before = testing::dump(target.connection());
    auto imported = import_into(target, bytes);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(error_text(imported.error()), "导入数据无效：快速添加预设不能超过 12 个");
    EXPECT_EQ(testing::dump(target.connection()), before);
    // No backup folder either: validation has to fail before the manual backup is taken.
    EXPECT_FALSE(fs::exists(target_folder.path() / "backups"));
    testing::expect_no_leftovers(target_folder.path());
}

}  // namespace
}  // namespace quorvelle::transfer
