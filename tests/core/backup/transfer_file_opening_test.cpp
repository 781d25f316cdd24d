// Opening a transfer file in place of a backup archive: one account's whole database with the three
// transfer keys, made here as the exporter lays it out.
#include "backup/archive_opening.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/folder_tree.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;
using store::testing::exec;
using store::testing::int_of;
using Json = nlohmann::json;

// Makes transfer files from a filled account database and opens them through the same entry point
// as an archive. `make` builds the database, optionally adds the transfer keys, lets the test's
// SQL change it and copies the result to "in/"; `open` reads that copy for `kOwner`. Work folders
// go under `parent`, which holds nothing else, so an empty `parent` shows that nothing was left
// behind.
const std::string kOwner(64, 'a');
// `make` puts a row into each of these tables, so a count of zero after opening means that the
// rows were removed, not that they were never there. A table added here needs a row there too.
const std::vector<std::string> kSyncTables = {"cloud_meta",        "cloud_records",   "cloud_outbox",
                                              "cloud_conflicts",   "cloud_baselines", "cloud_resolution_outbox",
                                              "cloud_versions",    "cloud_version_parts"};

class TransferFileOpeningTest : public ::testing::Test {
  protected:
    // An account database with a to-do, two notes (one with a picture), a list and every sync table
    // filled, then `sql` run on it; as a transfer file in "in/" when `transfer` holds its keys.
    fs::path make(std::string_view sql = "", bool transfer = true) {
        // The number keeps the databases and files of several calls apart, as in the loop over
        // refusal cases.
        const fs::path source = temp / ("source-" + std::to_string(++made));
        {
            // Declared before the store and therefore destroyed after it.
            fakes::FakeRestoreJournal journal;
            store::Store store = store::testing::open_ok(source, journal);
            exec(store.connection(),
                 "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
                 "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
                 "('a','甲',0,0,'甲','c','u',0,300,340,0,0,'[]','[]'),('b','乙',0,1,'乙','c','u',0,300,340,0,1,'[]','[]'),"
                 "('list','清单',1,2,'','c','u',0,300,340,0,0,'[]','[]');"
                 "INSERT INTO note_attachments VALUES ('img','a','a.png','image/png',4,10,10,x'89504e47','c');"
                 "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
                 "steps_json,deleted_at) VALUES('t1','t',0,'t',0,'',0,0,'list','[]',NULL);"
                 R"(INSERT OR REPLACE INTO app_settings(id,json) VALUES(1,'{"todoLists":[{"id":"list"},{"id":"x"}]}');)"
                 "INSERT INTO cloud_meta VALUES(1,'{}');INSERT INTO cloud_records VALUES('k','o','s');"
                 "INSERT INTO cloud_outbox(op_id,key,payload) VALUES('op','k','p');"
                 "INSERT INTO cloud_conflicts VALUES('k','r','c');INSERT INTO cloud_baselines VALUES(1,'p');"
                 "INSERT INTO cloud_versions(version,kind,entity_id,created_at,payload) VALUES('v','note','a','c','p');"
                 "INSERT INTO cloud_version_parts VALUES('k','p');INSERT INTO cloud_resolution_outbox VALUES('c','k');");
            // Left out, the file is an ordinary account database, which one of the refusal cases
            // needs.
            if (transfer)
                exec(store.connection(),
                     "INSERT INTO app_meta(key,value) VALUES('transfer_format','quorvelle-data-v1'),"
                     "('transfer_owner','" + kOwner + "'),('transfer_exported_at','2025-03-01T10:20:30.125+08:00')");
            // Runs after the transfer keys are in place, so a test can change or delete them.
            if (!sql.empty())
                exec(store.connection(), sql);
            // Only the main database file is copied below, so nothing may remain in a write-ahead
            // log.
            store::leave_wal_mode(store);
        }
        const fs::path file = temp / "in" / ("Quorvelle数据-" + std::to_string(made) + ".qvldata");
        // The store is closed by now, and the copy lies outside `parent`, where it cannot disturb
        // the emptiness checks.
        write_file(file, read_file(source / "tivelark.db"));
        return file;
    }

    Result<PreparedBackup> open(const fs::path& file) { return open_backup_archive(file, "", kOwner, parent); }

    // `fs::is_empty` throws on a missing path, so the folder must exist even for tests whose every
    // opening fails.
    void SetUp() override { fs::create_directories(parent); }

    fakes::TempFolder temp;
    fs::path parent = temp / "data";
    int made = 0;
};

TEST_F(TransferFileOpeningTest, OpensAsTheDataPartOfALegacyBackupWithoutItsSyncState) {
    // From an older program: a column of to-dos the schema has since gained.
    const fs::path file = make("ALTER TABLE todos DROP COLUMN progress_mode");
    // Compared again after opening: the upgrade and the removal of sync rows must happen in the
    // work copy, not in the user's file.
    const std::string before = read_file(file);
    auto opened = open(file);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const std::string preview = preview_json(*opened);
    // A pattern is needed because the token is random; it has the shape of a version 4 UUID, with
    // a 4 opening the third group and 8, 9, a or b the fourth. Everything else is fixed text, and
    // `regex_match` must cover the whole preview.
    const std::regex shape(
        R"(\{"token":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","exportedAt":"2025-03-01T10:20:30\.125\+08:00",)"
        R"("selection":\{"data":true,"settings":false\},"counts":\{"images":1,"lists":2,"notes":2,"todos":1\},)"
        R"("warnings":\["旧格式将恢复文件内的数据、清单和图片；不包含完整本机设置。"\],"legacy":true\})");
    EXPECT_TRUE(std::regex_match(preview, shape)) << preview;
    EXPECT_EQ(opened->owner, kOwner);
    // A transfer file brings no preferences, so the result is an empty object rather than null.
    EXPECT_EQ(opened->preferences, Json::object());
    EXPECT_EQ(read_file(file), before);

    // The rewritten database is one file that still passes the checks, upgraded, with the data and no
    // sync state.
    const fs::path folder = opened->work_folder();
    // Looked up while `opened` still owns the folder; the path is used until the owner is dropped
    // at the end.
    EXPECT_EQ(folder.parent_path(), parent);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    // Comparing the full set also rules out leftover journal or write-ahead files beside the
    // database.
    EXPECT_EQ(names, (std::set<std::string>{"profile.sqlite", "tivelark.db"}));
    EXPECT_TRUE(validate_backup_database(folder / "profile.sqlite").has_value());
    auto payload = store::Connection::open(folder / "profile.sqlite", false);
    ASSERT_TRUE(payload.has_value());
    for (const std::string& table : kSyncTables)
        EXPECT_EQ(int_of(*payload, "SELECT COUNT(*) FROM " + table), 0) << table;
    // Guards against removing too much: the account's own rows must survive the clearing of the
    // sync tables.
    EXPECT_EQ(int_of(*payload, "SELECT COUNT(*) FROM todos"), 1);
    EXPECT_EQ(int_of(*payload, "SELECT COUNT(*) FROM note_attachments"), 1);
    // `make` dropped this column, so finding it again shows that the schema was upgraded.
    EXPECT_EQ(int_of(*payload, "SELECT COUNT(*) FROM pragma_table_info('todos') WHERE name='progress_mode'"), 1);
    // Closed before the work folder is deleted under it.
    payload->close();

    { PreparedBackup dropped = std::move(*opened); }
    // The block above moves the backup into a local that dies at once, and its destruction is what
    // removes the work folder.
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST_F(TransferFileOpeningTest, AFileNotMadeForThisAccountFailsWithItsText) {
    struct Case {
        std::string name;
        std::string sql;
        bool transfer;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"another owner", "UPDATE app_meta SET value='" + std::string(64, 'b') + "' WHERE key='transfer_owner'", true,
         "不是当前账号的Quorvelle迁移备份"},
        {"another format", "UPDATE app_meta SET value='quorvelle-data-v2' WHERE key='transfer_format'", true,
         "不是当前账号的Quorvelle迁移备份"},
        {"an account database", "", false, "Query returned no rows"},
        {"no owner", "DELETE FROM app_meta WHERE key='transfer_owner'", true, "Query returned no rows"},
        {"no time", "DELETE FROM app_meta WHERE key='transfer_exported_at'", true, "Query returned no rows"},
        {"a newer schema", "UPDATE app_meta SET value='18' WHERE key='schema_version'", true,
         "备份由更新版本创建，请先升级Quorvelle"},
        {"a broken link", "PRAGMA foreign_keys=OFF; DELETE FROM categories WHERE id='a'", true,
         "备份中的数据关联不完整，未修改本机内容"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message, as the texts alone repeat between cases.
        SCOPED_TRACE(c.name);
        auto opened = open(make(c.sql, c.transfer));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), c.text);
        // Checked inside the loop, so a work folder left by a refusal is blamed on its own case.
        EXPECT_TRUE(fs::is_empty(parent));
    }
}

TEST_F(TransferFileOpeningTest, TheFirstSixteenBytesChooseTheBranch) {
    // Shorter than the header: the short read's text, for a bare header start too.
    for (std::string_view bytes : {std::string_view(""), std::string_view("SQLite format 3")}) {
        // The second text has 15 characters, because a view of a literal leaves out the closing
        // zero byte: one byte short of the sixteen.
        write_file(temp / "short.qvldata", bytes);
        EXPECT_EQ(open(temp / "short.qvldata").error(), "failed to fill whole buffer");
    }
    // The header with nothing after it is a transfer file that SQLite refuses; sixteen other bytes are an
    // archive that is no ZIP.
    write_file(temp / "header.qvldata", std::string("SQLite format 3\0", 16));
    // The explicit length of 16 keeps the zero byte, at which the plain constructor would stop.
    EXPECT_EQ(open(temp / "header.qvldata").error(), "file is not a database");
    write_file(temp / "other.qvldata", std::string("SQLite format 3\1", 16));
    // Differs from the real header in the sixteenth byte alone, so a check of the visible text
    // would choose the wrong branch.
    EXPECT_EQ(open(temp / "other.qvldata").error(), "不是有效的Quorvelle备份文件");
    EXPECT_TRUE(fs::is_empty(parent));
}

}  // namespace
}  // namespace quorvelle::backup
