#include "store/schema.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/store/store_test_support.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using testing::column_texts;
using testing::exec;
using testing::int_of;
using testing::open_ok;
using testing::raw_connection;
using testing::text_of;

// The filter drops SQLite's own objects, such as sqlite_sequence for AUTOINCREMENT tables and the
// sqlite_autoindex entries behind PRIMARY KEY and UNIQUE. Returning a set makes a comparison fail
// on an extra name as well as on a missing one, whatever the creation order. The type is spliced
// into the SQL unescaped, so pass plain literals.
std::set<std::string> names_of(Connection& connection, std::string_view type) {
    auto names =
        column_texts(connection, fmt::format("SELECT name FROM sqlite_master WHERE type='{}' AND name NOT "
                                             "LIKE 'sqlite_%'",
                                             type));
    return {names.begin(), names.end()};
}

// Gives the columns in table order, which lets callers compare the whole sequence or look at
// back(). A table that doesn't exist yields no rows and so an empty vector, not an error; check
// the size before relying on back().
std::vector<std::string> columns_of(Connection& connection, std::string_view table) {
    return column_texts(connection, fmt::format("SELECT name FROM pragma_table_info('{}')", table));
}

// One line per schema object, with the SQL text SQLite stored for it, so two dumps are equal only
// if the definitions match to the letter. Automatic indexes have a NULL sql, and joining NULL with
// || would turn the whole line into NULL, hence the ifnull. Sorting by type and name hides the
// order of creation.
std::vector<std::string> schema_dump(Connection& connection) {
    return column_texts(connection,
                        "SELECT type || ' ' || name || ' ' || ifnull(sql,'') FROM sqlite_master ORDER BY "
                        "type, name");
}

TEST(SchemaTest, ANewDatabaseGetsEveryTableIndexTriggerAndColumn) {
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
    Connection& db = store.connection();

    // The whole set is compared, so a table added to the schema must be added here too.
    EXPECT_EQ(names_of(db, "table"), (std::set<std::string>{"app_meta",
                                                            "todos",
                                                            "categories",
                                                            "note_attachments",
                                                            "todo_local_images",
                                                            "editor_files",
                                                            "todo_local_remark_documents",
                                                            "todo_local_remark_versions",
                                                            "todo_local_image_copies",
                                                            "note_revisions",
                                                            "tags",
                                                            "todo_tags",
                                                            "todo_templates",
                                                            "quick_add_presets",
                                                            "saved_filters",
                                                            "advanced_reminders",
                                                            "legacy_notes",
                                                            "app_settings",
                                                            "record_changes",
                                                            "cloud_meta",
                                                            "cloud_records",
                                                            "cloud_outbox",
                                                            "cloud_conflicts",
                                                            "cloud_baselines",
                                                            "cloud_versions",
                                                            "cloud_version_parts",
                                                            "cloud_resolution_outbox"}));
    // Only indexes created by name appear here; those SQLite makes for keys and UNIQUE columns are
    // filtered out by names_of.
    EXPECT_EQ(names_of(db, "index"),
              (std::set<std::string>{
                  "idx_todos_category_sort", "idx_todos_due", "idx_note_attachments_category",
                  "idx_todo_local_images_owner", "idx_editor_files_note", "idx_editor_files_todo",
                  "idx_editor_files_copy", "idx_note_revisions_category", "idx_todo_templates_sort",
                  "idx_quick_add_presets_sort", "idx_saved_filters_sort", "idx_advanced_reminders_due",
                  "idx_advanced_reminders_todo", "cloud_outbox_key", "cloud_versions_document"}));
    // Two triggers look after note revisions; the rest are generated as one per table and kind of
    // write. Nine tables times three writes gives 27, so 29 names are expected, for example
    // count_todo_tags_delete. A new counted table belongs in this list.
    std::set<std::string> triggers{"preserve_note_content_before_update", "remove_note_revisions_after_delete"};
    for (const char* table : {"categories", "tags", "todos", "todo_tags", "legacy_notes", "todo_templates",
                              "quick_add_presets", "saved_filters", "advanced_reminders"})
        for (const char* write : {"insert", "update", "delete"})
            triggers.insert(fmt::format("count_{}_{}", table, write));
    EXPECT_EQ(names_of(db, "trigger"), triggers);
    // The counter lives in a row with id 1 and starts at 0, so creating the schema must not itself
    // count as a write.
    EXPECT_EQ(text_of(db, "SELECT id || ':' || counter FROM record_changes"), "1:0");

    // Readers name their columns; the order here is the one the loader's queries rely on existing.
    EXPECT_EQ(columns_of(db, "todos"), (std::vector<std::string>{"id",
                                                                 "title",
                                                                 "is_done",
                                                                 "created_at",
                                                                 "completed_at",
                                                                 "due_date",
                                                                 "remind_at",
                                                                 "reminder_fired",
                                                                 "notes",
                                                                 "sort_order",
                                                                 "is_pinned",
                                                                 "pin_order",
                                                                 "priority",
                                                                 "category_id",
                                                                 "repeat_rule",
                                                                 "title_references_json",
                                                                 "title_formats_json",
                                                                 "source_timeline_record_json",
                                                                 "repeat_series_id",
                                                                 "repeat_parent_id",
                                                                 "repeat_occurrence_date",
                                                                 "reminder_acknowledged_at",
                                                                 "completion_time_changes_json",
                                                                 "updated_at",
                                                                 "repeat_ahead_count",
                                                                 "repeat_content_version",
                                                                 "repeat_occurrence_edited",
                                                                 "progress_visible",
                                                                 "progress_mode",
                                                                 "repeat_until",
                                                                 "progress_percent",
                                                                 "steps_json",
                                                                 "deleted_at",
                                                                 "due_end_date",
                                                                 "schedule_has_time",
                                                                 "list_id"}));
    // The size and the last name together catch a column that was added or dropped, without
    // spelling out the full list.
    EXPECT_EQ(columns_of(db, "categories").size(), 20u);
    EXPECT_EQ(columns_of(db, "categories").back(), "title_references_json");
    EXPECT_EQ(columns_of(db, "advanced_reminders").size(), 17u);
    // The columns go into a set because only their presence matters here, not their position.
    const auto outbox = columns_of(db, "cloud_outbox");
    EXPECT_EQ(std::set<std::string>(outbox.begin(), outbox.end()).count("depth"), 1u);
    EXPECT_EQ(std::set<std::string>(outbox.begin(), outbox.end()).count("owner"), 1u);

    EXPECT_EQ(text_of(db, "SELECT value FROM app_meta WHERE key='schema_version'"), "17");
    // Neither the marker row nor the backups folder may appear, since a new database has no older
    // data to copy.
    EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM app_meta WHERE key='schema_2_backup'"), 0);
    EXPECT_FALSE(fs::exists(temp / "backups"));
}

TEST(SchemaTest, ASecondOpenChangesNothingButTheSchemaVersion) {
    TempFolder temp;
    FakeRestoreJournal journal;
    std::vector<std::string> before;
    {
        // The inner scope closes the first store, so the second opening below starts from the
        // files on disk.
        Store store = open_ok(temp.path(), journal);
        exec(store.connection(), "INSERT INTO tags(id,name,color,sort_order) VALUES ('t1','家','#000',3)");
        // A number above the current one checks that the opening writes its own version whatever
        // it finds: 99 must read 17 again afterwards.
        exec(store.connection(), "UPDATE app_meta SET value='99' WHERE key='schema_version'");
        // Taken after both writes, which is harmless because the dump holds definitions and no
        // rows.
        before = schema_dump(store.connection());
    }
    Store store = open_ok(temp.path(), journal);
    EXPECT_EQ(schema_dump(store.connection()), before);
    EXPECT_EQ(text_of(store.connection(), "SELECT value FROM app_meta WHERE key='schema_version'"), "17");
    EXPECT_EQ(text_of(store.connection(), "SELECT name || ':' || sort_order FROM tags"), "家:3");
    // The single row is schema_version, so the second opening has left no backup marker or other
    // entry behind.
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM app_meta"), 1);
}

// A database of the layout before the change counter (every table and trigger of "17" but those) gets
// the counter's table, row and triggers at its next open, keeps its rows and version, and counts every
// write of a record table from then on.
TEST(SchemaTest, ADatabaseWithoutTheChangeCounterGetsItAtTheNextOpen) {
    TempFolder temp;
    FakeRestoreJournal journal;
    // Holds the dump of a database created from nothing in another folder, as the measure for the
    // repaired one.
    std::vector<std::string> fresh;
    {
        TempFolder other;
        Store store = open_ok(other.path(), journal);
        fresh = schema_dump(store.connection());
    }
    {
        Store store = open_ok(temp.path(), journal);
        Connection& db = store.connection();
        // The names are collected in full before the first DROP, so the loop doesn't alter
        // sqlite_master under a running query. The two revision triggers don't match the pattern
        // and stay.
        for (const std::string& name : column_texts(db, "SELECT name FROM sqlite_master WHERE type='trigger' AND "
                                                        "name LIKE 'count_%'"))
            exec(db, "DROP TRIGGER " + name);
        // The triggers have to go before the inserts below: dropping the table does not drop
        // triggers that sit on other tables, and one that still wrote to record_changes would make
        // those inserts fail.
        exec(db, "DROP TABLE record_changes");
        // These rows are written while nothing counts, which is why the counter is still expected
        // to be 0 after the next opening.
        exec(db, "INSERT INTO tags(id,name,color,sort_order) VALUES ('t1','家','#000',3)");
        exec(db, "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,"
                 "category_id) VALUES ('a','买菜',0,'c',0,'',0,0,'list')");
        exec(db, "INSERT INTO todo_tags VALUES ('a','t1')");
        // The two left are the revision triggers, which proves that all 27 counting ones are gone
        // before the repair is tested.
        EXPECT_EQ(names_of(db, "trigger").size(), 2u);
    }
    Store store = open_ok(temp.path(), journal);
    Connection& db = store.connection();
    // As the dump includes the stored SQL, the table and triggers added later must have the same
    // text as in a new database, not just the same names.
    EXPECT_EQ(schema_dump(db), fresh);
    EXPECT_EQ(text_of(db, "SELECT value FROM app_meta WHERE key='schema_version'"), "17");
    EXPECT_EQ(text_of(db, "SELECT name || ':' || sort_order FROM tags"), "家:3");
    EXPECT_EQ(text_of(db, "SELECT todo_id || tag_id FROM todo_tags"), "at1");
    EXPECT_EQ(int_of(db, "SELECT counter FROM record_changes WHERE id=1"), 0);
    // The expected count, kept in step with the statements. Each of the first six changes exactly
    // one row of a counted table, so the counter should read 1 to 6 after them.
    int writes = 0;
    for (const char* sql : {"UPDATE todos SET title='买菜和水果'", "INSERT INTO tags VALUES ('t2','工作','#fff',4)",
                            "DELETE FROM todo_tags", "INSERT INTO categories(id,title,kind,sort_order,content,"
                            "created_at,updated_at,is_floating,float_width,float_height,is_float_pinned,"
                            "is_archived) VALUES ('n','便签',0,0,'','c','c',0,1,1,0,0)",
                            "DELETE FROM categories", "INSERT INTO legacy_notes VALUES ('l','','','c','c',0)",
                            "UPDATE app_meta SET value='x' WHERE key='nothing'"}) {
        exec(db, sql);
        // The app_meta statement is the control: it adds nothing, so the expected value stays at
        // 6. Any new statement in the list that names app_meta is treated as uncounted, and one
        // that touches several rows would need a different sum.
        writes += std::string_view(sql).find("app_meta") == std::string_view::npos ? 1 : 0;
        // Checked after every statement, with the SQL in the message, so a failure points to the
        // table and kind of write that was miscounted.
        EXPECT_EQ(int_of(db, "SELECT counter FROM record_changes WHERE id=1"), writes) << sql;
    }
}

// The layout of the first releases: no creation time or archive index on categories, few to-do
// columns, reminders without their later four columns, an outbox without depth and owner.
constexpr std::string_view kOldLayout = R"sql(
CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE todos (id TEXT PRIMARY KEY, title TEXT NOT NULL, is_done INTEGER NOT NULL, created_at TEXT NOT NULL,
  completed_at TEXT, due_date TEXT, remind_at TEXT, reminder_fired INTEGER NOT NULL, notes TEXT NOT NULL,
  sort_order INTEGER NOT NULL, priority INTEGER NOT NULL, category_id TEXT NOT NULL);
CREATE TABLE categories (id TEXT PRIMARY KEY, title TEXT NOT NULL, kind INTEGER NOT NULL,
  sort_order INTEGER NOT NULL, content TEXT NOT NULL, updated_at TEXT NOT NULL, is_floating INTEGER NOT NULL,
  float_left REAL, float_top REAL, float_width REAL NOT NULL, float_height REAL NOT NULL,
  is_float_pinned INTEGER NOT NULL, is_archived INTEGER NOT NULL, archived_at TEXT);
CREATE TABLE advanced_reminders (id TEXT PRIMARY KEY, todo_id TEXT NOT NULL, remind_at TEXT NOT NULL,
  kind TEXT NOT NULL, label TEXT NOT NULL, offset_minutes INTEGER, repeat_interval_minutes INTEGER,
  repeat_remaining INTEGER NOT NULL, status TEXT NOT NULL, fired_at TEXT, dismissed_at TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE cloud_outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, op_id TEXT UNIQUE NOT NULL, key TEXT NOT NULL,
  payload TEXT NOT NULL, inflight INTEGER NOT NULL DEFAULT 0);
INSERT INTO todos VALUES ('t1','买菜',0,'2024-01-01T08:00:00+08:00',NULL,NULL,NULL,0,'',0,1,'c1');
INSERT INTO advanced_reminders VALUES ('r1','t1','2024-01-02T08:00:00+08:00','custom','',NULL,NULL,0,
  'scheduled',NULL,NULL,'2024-01-01T08:00:00+08:00','2024-01-01T08:00:00+08:00');
)sql";

// Kept apart from the layout so that a test can build the old tables with or without category
// rows. The two rows have different updated_at values, which makes a value taken from the wrong
// row visible. The inserts name no columns, so their order must follow the old table's fourteen.
constexpr std::string_view kOldCategories = R"sql(
INSERT INTO categories VALUES ('c1','待办',1,0,'','2024-01-01T08:00:00+08:00',0,NULL,NULL,300,340,0,0,NULL);
INSERT INTO categories VALUES ('n1','便签',0,1,'旧内容','2024-01-03T09:00:00+08:00',0,NULL,NULL,300,340,0,0,NULL);
)sql";

// A missing folder counts as empty; without the check directory_iterator would throw. The order of
// the entries is unspecified, so index into the result only when its size is known to be 1.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

TEST(SchemaTest, AnOlderLayoutIsUpgradedAfterOneCopy) {
    TempFolder temp;
    FakeRestoreJournal journal;
    {
        // The raw connection creates the tables without the store's own schema work, and the scope
        // closes it before the store opens the folder.
        Connection raw = raw_connection(temp.path());
        exec(raw, kOldLayout);
        exec(raw, kOldCategories);
    }
    {
        Store store = open_ok(temp.path(), journal);
        Connection& db = store.connection();
        // The old rows had no creation time, so each gets its own updated_at: c1 keeps January 1
        // and n1 January 3.
        EXPECT_EQ(column_texts(db, "SELECT created_at FROM categories ORDER BY id"),
                  (std::vector<std::string>{"2024-01-01T08:00:00+08:00", "2024-01-03T09:00:00+08:00"}));
        // Joining the values with || also checks for NULL, since one NULL among them would make
        // the whole result NULL instead of "[][]0".
        EXPECT_EQ(text_of(db,
                          "SELECT tag_ids_json || title_references_json || rail_pin_order FROM categories "
                          "WHERE id='n1'"),
                  "[][]0");
        // The to-do was stored before these columns existed, so this reads the values the upgrade
        // gave it: 0, 0, an empty JSON list and 0.
        EXPECT_EQ(text_of(db, "SELECT is_pinned || pin_order || steps_json || progress_percent FROM todos"),
                  "00[]0");
        // The upgrade adds 24 columns to the 12 old ones here, 6 to 14 in categories and 4 to 13
        // in advanced_reminders. Only the sizes are compared because SQLite appends added columns
        // at the end, so their order differs from that of a new table.
        EXPECT_EQ(columns_of(db, "todos").size(), 36u);
        EXPECT_EQ(columns_of(db, "categories").size(), 20u);
        EXPECT_EQ(columns_of(db, "advanced_reminders").size(), 17u);
        EXPECT_EQ(text_of(db, "SELECT repeat_until_done FROM advanced_reminders"), "0");
        EXPECT_EQ(
            int_of(db,
                   "SELECT count(*) FROM pragma_table_info('cloud_outbox') WHERE name IN ('depth','owner')"),
            2);
        // This marker is written when the copy is made, and the test without categories expects it
        // to be absent.
        EXPECT_EQ(text_of(db, "SELECT value FROM app_meta WHERE key='schema_2_backup'"), "1");
        EXPECT_EQ(text_of(db, "SELECT value FROM app_meta WHERE key='schema_version'"), "17");
    }
    const auto copies = files_in(temp / "backups");
    // A fatal check, because the lines below index the first entry.
    ASSERT_EQ(copies.size(), 1u);
    const std::string name = copies[0].filename().string();
    EXPECT_TRUE(name.starts_with("tivelark-before-schema-2-") && name.ends_with(".db")) << name;
    // The time stamp can't be known in advance, so the length is compared with a sample name: a
    // 25-character prefix, a 15-character stamp and ".db" make 43.
    EXPECT_EQ(name.size(), std::string("tivelark-before-schema-2-20250101-000000.db").size()) << name;
    {
        // The copy is the database as it was before any column was added.
        auto copy = Connection::open(copies[0], false);
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(
            int_of(*copy, "SELECT count(*) FROM pragma_table_info('categories') WHERE name='created_at'"), 0);
        // Both category rows are in the copy, so it was taken with the data in place and not from
        // an empty database.
        EXPECT_EQ(int_of(*copy, "SELECT COUNT(*) FROM categories"), 2);
    }
    // The upgraded database is opened once more, and the number of copies has to stay at 1.
    Store again = open_ok(temp.path(), journal);
    EXPECT_EQ(files_in(temp / "backups").size(), 1u);
}

TEST(SchemaTest, AnOlderLayoutWithoutCategoriesGetsItsColumnsButNoCopy) {
    TempFolder temp;
    FakeRestoreJournal journal;
    {
        Connection raw = raw_connection(temp.path());
        // The to-do and reminder rows are there but no category, the one difference from the test
        // above. The missing copy therefore depends on categories being empty, not on the whole
        // database being so.
        exec(raw, kOldLayout);
    }
    Store store = open_ok(temp.path(), journal);
    // The columns are still added, so the upgrade itself doesn't wait for a copy.
    EXPECT_EQ(columns_of(store.connection(), "categories").size(), 20u);
    EXPECT_FALSE(fs::exists(temp / "backups"));
    EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM app_meta WHERE key='schema_2_backup'"), 0);
}

TEST(SchemaTest, ProbesCompareColumnNamesExactly) {
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
    EXPECT_TRUE(has_todo_column(store, "list_id").value());
    // SQLite itself ignores case in column names, so a probe done by a plain query would accept
    // this one.
    EXPECT_FALSE(has_todo_column(store, "LIST_ID").value());
    // The start of an existing name must not match either.
    EXPECT_FALSE(has_todo_column(store, "list").value());
    EXPECT_TRUE(has_category_column(store, "tag_ids_json").value());
    EXPECT_FALSE(has_category_column(store, "list_id").value());
}

// The revision trigger against a note "n" (kind 0) and a list "l" (kind 1).
class RevisionTriggerTest : public ::testing::Test {
  protected:
    // Runs after the members are built, so the store is already open. The third row, "e", is a
    // note with empty content. Inserting makes no revision, so every test starts with none.
    void SetUp() override {
        exec(db(), R"sql(
INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,float_height,
  is_float_pinned,is_archived) VALUES ('n','便签',0,0,'v0','t','t',0,300,340,0,0), ('l','待办',1,1,'x','t','t',0,300,340,0,0),
  ('e','空',0,2,'','t','t',0,300,340,0,0);
)sql");
    }

    // Returns the store's own connection, so edits made here go through the triggers the opening
    // created.
    Connection& db() { return store.connection(); }
    std::int64_t revisions(std::string_view id) {
        return int_of(db(), fmt::format("SELECT COUNT(*) FROM note_revisions WHERE category_id='{}'", id));
    }
    // Revisions saved `age` seconds ago, as if made by earlier edits.
    void seed(std::string_view id, int count, int age) {
        // Row i is saved at now minus (age + i) seconds, so old0 is the newest and the last one
        // the oldest. With count 48 and age 1000 they run from 1000 to 1047 seconds ago.
        for (int i = 0; i < count; ++i)
            exec(db(),
                 fmt::format("INSERT INTO note_revisions(category_id,content,saved_at) VALUES ('{}','old{}', "
                             "unixepoch() - {})",
                             id, i, age + i));
    }

    // The order matters: the store is opened with the folder and the journal, so it comes last,
    // and being destroyed first it closes before either of them goes.
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
};

TEST_F(RevisionTriggerTest, AChangedNoteKeepsItsOldContentOncePerFiveMinutes) {
    // Read from SQLite's clock before and after the edit, giving bounds for saved_at without
    // assuming that the edit falls within one second.
    const std::int64_t before = int_of(db(), "SELECT unixepoch()");
    exec(db(), "UPDATE categories SET content='v1' WHERE id='n'");
    const std::int64_t after = int_of(db(), "SELECT unixepoch()");
    ASSERT_EQ(revisions("n"), 1);
    // The revision holds the text that was replaced, v0, not the new v1.
    EXPECT_EQ(text_of(db(), "SELECT content FROM note_revisions WHERE category_id='n'"), "v0");
    const std::int64_t saved = int_of(db(), "SELECT saved_at FROM note_revisions WHERE category_id='n'");
    EXPECT_GE(saved, before);
    EXPECT_LE(saved, after);

    // This edit comes seconds after the first, inside the window, so v1 is overwritten without
    // being kept.
    exec(db(), "UPDATE categories SET content='v2' WHERE id='n'");
    EXPECT_EQ(revisions("n"), 1);
}

TEST_F(RevisionTriggerTest, TheWindowCountsFromTheNewestRevision) {
    // At 290 seconds the newest revision is still inside the 300-second window, so the edit adds
    // none. The ten seconds of margin keep a slow run from crossing the limit.
    seed("n", 1, 290);
    exec(db(), "UPDATE categories SET content='v1' WHERE id='n'");
    EXPECT_EQ(revisions("n"), 1);

    // Moves the revision to 310 seconds ago instead of waiting. The window is now over, and the
    // next edit brings the count to 2.
    exec(db(), "UPDATE note_revisions SET saved_at = unixepoch() - 310");
    exec(db(), "UPDATE categories SET content='v2' WHERE id='n'");
    EXPECT_EQ(revisions("n"), 2);
}

TEST_F(RevisionTriggerTest, KeepsTheNewest48) {
    // The age of 1000 seconds puts all of them outside the window, so the edit does add a
    // revision: 48 become 49, and trimming brings them back to 48.
    seed("n", 48, 1000);
    // Rows of another category show that the limit is applied per category; a trim over the whole
    // table would remove these as well.
    seed("l", 3, 1000);
    exec(db(), "UPDATE categories SET content='v1' WHERE id='n'");
    EXPECT_EQ(revisions("n"), 48);
    // The oldest seeded one ("old47", saved 1047 s ago) went; the new one holds the content before the edit.
    EXPECT_EQ(int_of(db(), "SELECT COUNT(*) FROM note_revisions WHERE content='old47'"), 0);
    EXPECT_EQ(int_of(db(), "SELECT COUNT(*) FROM note_revisions WHERE content='v0'"), 1);
    EXPECT_EQ(revisions("l"), 3);
}

TEST_F(RevisionTriggerTest, OnlyRealChangesOfNotesWithContentCount) {
    // Four edits that must leave no trace: a list instead of a note, a note whose old content is
    // empty, content set to the same value, and a change of title alone. Nothing is seeded, so the
    // time window can't be what holds the revisions back.
    exec(db(), "UPDATE categories SET content='y' WHERE id='l'");
    exec(db(), "UPDATE categories SET content='first words' WHERE id='e'");
    exec(db(), "UPDATE categories SET content='v0' WHERE id='n'");
    exec(db(), "UPDATE categories SET title='新标题' WHERE id='n'");
    // Counts the whole table, so a revision filed under any category would show.
    EXPECT_EQ(int_of(db(), "SELECT COUNT(*) FROM note_revisions"), 0);
}

TEST_F(RevisionTriggerTest, DeletingACategoryRemovesItsRevisions) {
    seed("n", 5, 1000);
    // The second category's rows must survive, so the delete trigger has to match the deleted id.
    seed("l", 2, 1000);
    exec(db(), "DELETE FROM categories WHERE id='n'");
    EXPECT_EQ(revisions("n"), 0);
    EXPECT_EQ(revisions("l"), 2);
}

}  // namespace
}  // namespace quorvelle::store
