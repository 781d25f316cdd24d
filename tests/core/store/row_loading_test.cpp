/*
 * Opens a store in a temporary folder, fills it with raw SQL or a snapshot import, and checks what
 * loading gives back. The fixture has two roads over the same rows: load() reads them into one
 * AppSnapshot, while streamed() leaves the to-dos out and writes them into the JSON as they are
 * read; several tests hold the two against each other. A store with only settings and migration
 * facts yields generated defaults, so tests of those values first add a category. List columns
 * with broken JSON load as empty lists, but a value of the wrong column type fails the whole load,
 * with the same error text on both roads.
 */
#include "store/row_loading.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/snapshot_generator.h"
#include "core/store/store_test_support.h"
#include "store/replace_all_import.h"

namespace quorvelle::store {
namespace {

using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using model::Json;
using testing::exec;
using testing::open_ok;

// Accepts 12 + 1 + 3 + 1 + 15 = 32 lowercase hex digits without hyphens, with the version digit 4
// and a variant digit from 8 to b, as in a random UUID. regex_match must cover the whole string,
// so a longer id does not pass.
bool is_record_id(const std::string& id) {
    return std::regex_match(id, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"));
}

// GoogleTest builds a new fixture for each test and each parameter, so every one starts with its
// own folder and store. Tests that load more than once see their own earlier writes.
class RowLoadingTest : public ::testing::Test {
  protected:
    // A failed load is recorded with its error text and gives a default-constructed snapshot, so
    // the test runs on instead of reading an absent value. Later mismatches in the same test may
    // then only follow from that first failure.
    model::AppSnapshot load() {
        auto snapshot = load_all_rows(store);
        EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : store_error_text(snapshot.error()));
        return snapshot ? std::move(*snapshot) : model::AppSnapshot{};
    }
    // The counterpart of load() for stores that must not load. If the load succeeds after all, the
    // test is marked as failed and the text returned is empty.
    std::string load_error() {
        auto snapshot = load_all_rows(store);
        EXPECT_FALSE(snapshot.has_value());
        return snapshot ? std::string() : store_error_text(snapshot.error());
    }
    // The load command's road: the to-dos written as they are read, beside the rest of the snapshot.
    Result<std::string> streamed() {
        // Three steps can fail here: reading the rest, working out the room for the to-do text,
        // and writing the to-dos inside the callback. The first two are turned into error text by
        // hand; an error from write_todos goes back through snapshot_to_json.
        auto rest = load_all_rows(store, privacy::TodoRows::left_out);
        if (!rest)
            return std::unexpected(store_error_text(rest.error()));
        // To-dos present here would mean that left_out was ignored and the rows were read twice.
        EXPECT_TRUE(rest->todos.empty());
        auto room = todo_text_room(store);
        if (!room)
            return std::unexpected(store_error_text(room.error()));
        return model::snapshot_to_json(*rest, *room, [&](json::TextWriter& out) { return write_todos(store, out); });
    }
    void sql(std::string_view text) { exec(store.connection(), text); }
    // One category is enough for a store to count as non-empty. Without it a load returns the
    // generated defaults, and the rows a test has inserted would not be looked at. The id 'l' is
    // also the category_id that the to-do rows below use.
    void add_list() {
        sql("INSERT INTO "
            "categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
            "float_height,is_float_pinned,is_archived) VALUES ('l','待办',1,0,'','c','u',0,300,340,0,0)");
    }

    // The order of these three matters: the store is built from the folder and the journal, so
    // both must be declared before it. Members are destroyed in reverse, so the store goes before
    // the folder its files are in.
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
};

TEST_F(RowLoadingTest, AnEmptyStoreGivesTheDefaultSnapshotAndReadsNothingElse) {
    // Settings and migration facts alone do not make a store non-empty.
    sql(R"(INSERT INTO app_settings(id,json) VALUES (1,'{"themeId":"night"}'))");
    // The value '1' would normally mark the data as imported. The check at the end of the first
    // load still expects false, which shows that the defaults are returned without reading this
    // table.
    sql("INSERT INTO app_meta(key,value) VALUES ('legacy_imported','1')");
    const model::AppSnapshot first = load();
    // The generated defaults carry schema version 10, while a snapshot read from rows carries 17,
    // as the next tests check. The number therefore tells which of the two paths a load took.
    EXPECT_EQ(first.schema_version, 10);
    EXPECT_FALSE(first.privacy.has_value());
    ASSERT_EQ(first.categories.size(), 2u);
    const auto& list = first.categories[0];
    const auto& note = first.categories[1];
    EXPECT_EQ(std::tie(list.title, list.kind, list.sort_order), std::make_tuple(std::string("待办"), 1, 0));
    EXPECT_EQ(std::tie(note.title, note.kind, note.sort_order), std::make_tuple(std::string("便签"), 0, 1));
    EXPECT_TRUE(is_record_id(list.id)) << list.id;
    EXPECT_EQ(list.created_at, list.updated_at);
    EXPECT_EQ(list.float_width, 300.0);
    EXPECT_EQ(note.float_height, 340.0);
    ASSERT_EQ(first.notes.size(), 1u);
    EXPECT_TRUE(is_record_id(first.notes[0].id));
    EXPECT_TRUE(first.todos.empty() && first.tags.empty() && first.templates.empty());
    EXPECT_TRUE(first.quick_add_presets.empty() && first.saved_filters.empty() &&
                first.advanced_reminders.empty());
    // The settings refer to the ids generated in this same load, so they are compared with list.id
    // and note.id and not with fixed texts. The theme is the default "warm-order", although the
    // stored row says "night".
    EXPECT_EQ(first.settings, Json({{"activeCategoryId", list.id},
                                    {"cloudSyncPlaceholderNoteId", note.id},
                                    {"boardScope", 0},
                                    {"todoDateMode", "plan"},
                                    {"themeId", "warm-order"},
                                    {"completedSectionExpanded", true},
                                    {"showCompletionToast", false},
                                    {"confirmClearCompleted", true},
                                    {"isAutoSideCollapseEnabled", true},
                                    {"onboardingCompleted", false},
                                    {"layoutPresetVersion", 1}}));
    EXPECT_FALSE(first.migration.imported_legacy_data);

    // The defaults are not written back to the store: a second load still finds it empty and makes
    // up new ids for both categories and the note.
    const model::AppSnapshot second = load();
    EXPECT_NE(second.categories[0].id, list.id);
    EXPECT_NE(second.categories[1].id, note.id);
    EXPECT_NE(second.notes[0].id, first.notes[0].id);
}

TEST_F(RowLoadingTest, OneCategoryLoadsTheStore) {
    add_list();
    const model::AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.schema_version, 17);
    ASSERT_EQ(snapshot.categories.size(), 1u);
    EXPECT_EQ(snapshot.categories[0].id, "l");
    // The defaults hold one note, so an empty list here shows that nothing of them is mixed into a
    // store that has a category of its own.
    EXPECT_TRUE(snapshot.notes.empty());
    // No settings row: only the sync revision.
    EXPECT_EQ(snapshot.settings, Json({{"cloudSyncRevision", 0}}));
    EXPECT_FALSE(snapshot.migration.imported_legacy_data);
    EXPECT_EQ(snapshot.migration.legacy_source, std::nullopt);
}

// Names 17 columns and ends in VALUES, so a caller appends one or more tuples with their values in
// exactly this order. Columns not named here keep the default of the table.
constexpr std::string_view kTodoColumns =
    "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
    "progress_percent,steps_json,completion_time_changes_json,title_references_json,"
    "source_timeline_record_json,progress_visible,repeat_ahead_count,list_id) VALUES ";

TEST_F(RowLoadingTest, LoadsEveryTableInItsOrderWithTheRepairs) {
    add_list();
    // The rows go in as t2, t1, t0 and must come out reversed. Sort order 1 puts t2 last; t0 and
    // t1 tie at 0, and the one with the earlier created_at, which also has the lower id, comes
    // first.
    sql(std::string(kTodoColumns) +
        R"(('t2','第三',0,'2024-01-03',0,'',1,0,'l',50,'[{"id":"s","title":"x","isDone":"yes"}]','[]','not json',
            '{"noteId":"n"}',2,4294967295,'list-a'),
           ('t1','第二',1,'2024-01-02',1,'备注',0,3,'l',-5,'not json','[{"completedAt":"a","changedAt":"b"}]',
            '[{"kind":"note"}]',NULL,0,NULL,NULL),
           ('t0','第一',0,'2024-01-01',0,'',0,1,'l',100,
            '[{"id":"s1","title":"步骤","isDone":true,"parentStepId":"p","notes":"","priority":0}]','{"x":1}','[]',
            '{"noteId":"n","entryId":"e"}',NULL,3,NULL))");
    // home and b tie at sort order 1. b must come first although it is inserted later, so
    // insertion order does not settle a tie.
    sql("INSERT INTO tags VALUES ('work','工作','#111',2),('home','家','#222',1),('b','b','#333',1)");
    // Links to tags that are gone stay listed; older data was written without foreign keys.
    sql("PRAGMA foreign_keys = OFF");
    sql("INSERT INTO todo_tags VALUES ('t1','zeta'),('t1','alpha'),('t0','work')");
    sql("PRAGMA foreign_keys = ON");
    // float_left is the integer 12 and float_top is not named, so one loads as 12.0 and the other
    // as absent. The title references 'oops' are not JSON and load as an empty list.
    sql("INSERT INTO "
        "categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_left,"
        "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
        "('n','便签',0,5,'内容','c','u',1,12,320.5,400,0,0,'[\"work\"]','oops')");
    sql("INSERT INTO legacy_notes VALUES ('o2','b','','c','u',2),('o1','a','旧','c','u',1)");
    sql("INSERT INTO todo_templates VALUES ('tp','模板','标题','',2,'[\"work\"]','{}',NULL,'c','u',0)");
    sql("INSERT INTO quick_add_presets VALUES ('qp','预设',1,'09:00',0,'bad',NULL,'c','u',0)");
    // The priorities [1,"x"] are valid JSON with one entry of the wrong type. The whole list is
    // dropped, not just that entry, so the loaded filter has no priorities.
    sql("INSERT INTO saved_filters VALUES ('sf','筛选','today','open','[]','[1,\"x\"]','all','c','u',0)");
    sql("INSERT INTO advanced_reminders(id,todo_id,remind_at,kind,label,repeat_remaining,status,created_at,"
        "updated_at,calendar_rule,repeat_until_done) VALUES "
        "('r2','t0','2024-02-02','custom','',0,'scheduled','c',"
        "'u',NULL,1),('r1','t0','2024-02-01','custom','',0,'scheduled','c','u','{\"b\":1,\"a\":[2]}',0)");
    // The revision 99 inside the settings must lose to the 42 in cloud_meta, which is what the
    // loaded settings show; the stored theme is kept.
    sql(R"(INSERT INTO app_settings(id,json) VALUES (1,'{"themeId":"night","cloudSyncRevision":99}'))");
    sql(R"(INSERT INTO cloud_meta(id,json) VALUES (1,'{"revision":42}'))");
    sql("INSERT INTO app_meta(key,value) VALUES ('legacy_imported','1'),('legacy_source','/old'),"
        "('legacy_imported_at','2024-01-01T00:00:00+08:00')");

    const model::AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.schema_version, 17);
    ASSERT_EQ(snapshot.todos.size(), 3u);
    const auto& t0 = snapshot.todos[0];
    const auto& t1 = snapshot.todos[1];
    const auto& t2 = snapshot.todos[2];
    EXPECT_EQ(t0.id, "t0");
    EXPECT_EQ(t1.id, "t1");
    EXPECT_EQ(t2.id, "t2");

    // Progress is brought into the range 0 to 99 on loading: the stored 100 becomes 99, -5 becomes
    // 0, and 50 stays.
    EXPECT_EQ(t0.progress_percent, 99);
    EXPECT_EQ(t1.progress_percent, 0);
    EXPECT_EQ(t2.progress_percent, 50);
    EXPECT_EQ(t0.tag_ids, std::vector<std::string>{"work"});
    // The links were inserted as zeta, then alpha, and load sorted. Neither has a row in tags, so
    // a link is listed without looking for its tag.
    EXPECT_EQ(t1.tag_ids, (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(t2.tag_ids.empty());

    ASSERT_EQ(t0.steps.size(), 1u);
    EXPECT_EQ(t0.steps[0].title, "步骤");
    EXPECT_TRUE(t0.steps[0].is_done);
    // A step key without a field of its own is not lost: parentStepId stays in kept under its own
    // name.
    EXPECT_EQ(t0.steps[0].kept.at("parentStepId"), Json("p"));
    EXPECT_TRUE(t1.steps.empty());
    // t2 has well-formed JSON, but isDone is the text "yes". One wrong type empties the step list,
    // just as the text 'not json' does for t1.
    EXPECT_TRUE(t2.steps.empty());
    // The stored {"x":1} is valid JSON but not a list, so it counts as no changes.
    EXPECT_TRUE(t0.completion_time_changes.empty());
    ASSERT_EQ(t1.completion_time_changes.size(), 1u);
    EXPECT_EQ(t1.completion_time_changes[0].changed_at, "b");
    EXPECT_EQ(t1.title_references, std::vector<Json>{Json({{"kind", "note"}})});
    EXPECT_TRUE(t2.title_references.empty());
    ASSERT_TRUE(t0.source_timeline_record.has_value());
    EXPECT_EQ(t0.source_timeline_record->entry_id, "e");
    EXPECT_FALSE(t1.source_timeline_record.has_value());
    // t2 stores only a noteId. A source record needs entryId as well, so a partial one loads as
    // absent, the same as the NULL of t1.
    EXPECT_FALSE(t2.source_timeline_record.has_value());
    // Three states are kept apart: NULL is absent, 0 is false, and any other number is true, here
    // the 2 of t2.
    EXPECT_EQ(t0.progress_visible, std::nullopt);
    EXPECT_EQ(t1.progress_visible, false);
    EXPECT_EQ(t2.progress_visible, true);
    // 4294967295 is the largest 32-bit unsigned value and must load unharmed; one more fails the
    // load, as the RepeatCountAboveU32 case shows.
    EXPECT_EQ(t2.repeat_ahead_count, 4294967295u);
    EXPECT_EQ(t2.list_id, "list-a");
    EXPECT_TRUE(t1.is_done && t1.reminder_fired);
    EXPECT_EQ(t1.notes, "备注");

    ASSERT_EQ(snapshot.categories.size(), 2u);
    EXPECT_EQ(snapshot.categories[0].id, "l");
    const auto& note = snapshot.categories[1];
    EXPECT_EQ(note.float_left, 12.0);
    EXPECT_EQ(note.float_top, std::nullopt);
    EXPECT_EQ(note.float_width, 320.5);
    EXPECT_TRUE(note.is_floating);
    EXPECT_EQ(note.tag_ids, std::vector<std::string>{"work"});
    EXPECT_TRUE(note.title_references.empty());
    EXPECT_FALSE(note.privacy_protected || note.privacy_locked || note.privacy_edit_token);

    std::vector<std::string> tag_ids;
    for (const auto& tag : snapshot.tags)
        tag_ids.push_back(tag.id);
    EXPECT_EQ(tag_ids, (std::vector<std::string>{"b", "home", "work"}));
    ASSERT_EQ(snapshot.notes.size(), 2u);
    EXPECT_EQ(snapshot.notes[0].id, "o1");
    ASSERT_EQ(snapshot.templates.size(), 1u);
    EXPECT_EQ(snapshot.templates[0].tag_ids, std::vector<std::string>{"work"});
    EXPECT_TRUE(snapshot.templates[0].steps.empty());
    EXPECT_EQ(snapshot.templates[0].due_offset_days, std::nullopt);
    ASSERT_EQ(snapshot.quick_add_presets.size(), 1u);
    EXPECT_TRUE(snapshot.quick_add_presets[0].tag_ids.empty());
    EXPECT_EQ(snapshot.quick_add_presets[0].reminder_time, "09:00");
    ASSERT_EQ(snapshot.saved_filters.size(), 1u);
    EXPECT_TRUE(snapshot.saved_filters[0].priorities.empty());
    ASSERT_EQ(snapshot.advanced_reminders.size(), 2u);
    // r2 was inserted first but is due a day later, so r1 leads the list.
    EXPECT_EQ(snapshot.advanced_reminders[0].id, "r1");
    EXPECT_EQ(snapshot.advanced_reminders[0].calendar_rule, Json({{"a", {2}}, {"b", 1}}));
    EXPECT_EQ(snapshot.advanced_reminders[1].calendar_rule, std::nullopt);
    EXPECT_TRUE(snapshot.advanced_reminders[1].repeat_until_done);

    EXPECT_EQ(snapshot.settings, Json({{"themeId", "night"}, {"cloudSyncRevision", 42}}));
    EXPECT_TRUE(snapshot.migration.imported_legacy_data);
    EXPECT_EQ(snapshot.migration.legacy_source, "/old");
    EXPECT_EQ(snapshot.migration.imported_at, "2024-01-01T00:00:00+08:00");
}

// Step texts of every shape the to-do load may meet, one to-do each: plain, escaped, with kept keys,
// repeated keys, wrong types, numbers at the edges, not a list, not JSON, invalid UTF-8, deep nesting.
constexpr std::string_view kTrickySteps[] = {
    R"([{"id":"a","title":"标题","isDone":true,"notes":"n","priority":2,"dueDate":"2024-01-01","remindAt":null,"reminderFired":false}])",
    R"([{"id":"a\"b\\c","title":"\u4e2d\n\ud83d\ude00","notes":"\/"}])",
    R"([{"zeta":[1,{"b":2}],"id":"s","alpha":null,"priority":-9223372036854775808}])",
    R"([{"id":"a","id":"b"}])",
    R"([{"x":1,"x":{"y":[2]},"id":"a"},{}])",
    R"([{"priority":1.0}])",
    R"([{"priority":9223372036854775808}])",
    R"([{"priority":-0,"dueDate":"d","remindAt":"r"},{"priority":0}])",
    R"([{"priority":123456789012345678901}])",
    R"([{"isDone":1}])",
    R"([{"dueDate":5}])",
    R"([{"title":null}])",
    R"({"id":"a"})",
    "null",
    "",
    "[] x",
    " \t\r\n[ ]\n ",
    "\xEF\xBB\xBF[{\"id\":\"bom\"}]",
    R"([null])",
    R"([["a","b"]])",
    R"([{"id":"a"},])",
    R"([{"id":"a"}{"id":"b"}])",
    "[{\"id\":\"\x80\"}]",
    "[{\"id\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}]",
    "[{\"id\":\"\xED\xA0\x80\"}]",
    "[{\"id\":\"tab\there\"}]",
    R"([{"ID":"a","Id":"b"}])",
    R"([{"id":"a","isDone":true,"isDone":true}])",
    R"([{"id":"1e5","priority":1e5}])",
    R"([ { "id" : "s" , "priority" : 7 } , { "title" : "t" } ])",
};

// Reads in binary mode, so no line ending is translated before the byte comparison. A file that
// cannot be opened gives an empty string, which the caller must check for.
std::string golden_reply() {
    std::ifstream in(std::filesystem::path(QUORVELLE_FIXTURES) / "store" / "tricky_store_reply.json",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each step text becomes its own to-do, so a text that is repaired to an empty list cannot hide
// the result of another. The reply is held against a stored file and then against the streamed
// road, so a change in either road shows.
TEST_F(RowLoadingTest, TheReplyOfATrickyStoreStaysTheSameByteForByte) {
    add_list();
    auto todo = store.connection().prepare(
        "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
        "steps_json) VALUES (?1,'t',0,'c',0,'',?2,0,'l',?3)");
    ASSERT_TRUE(todo.has_value());
    // A copy, because the two deep values are built at run time. The list and the object around
    // them add two levels, so depths 125 and 126 nest 127 and 128 levels in all.
    std::vector<std::string> steps(std::begin(kTrickySteps), std::end(kTrickySteps));
    // A kept value nested one level below the limit, and one level beyond it.
    for (const std::size_t depth : {125u, 126u})
        steps.push_back("[{\"k\":" + std::string(depth, '[') + std::string(depth, ']') + "}]");
    // The index serves as id and as sort order. The sort order keeps the reply in numeric order,
    // where ids alone would put t10 before t2.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
        // this must come before the binds.
        todo->reset();
        ASSERT_TRUE(todo->bind_text(1, std::string("t").append(std::to_string(i))).has_value());
        ASSERT_TRUE(todo->bind_int64(2, static_cast<std::int64_t>(i)).has_value());
        // Binding passes the bytes as they are, so quotes need no escaping and texts with invalid
        // UTF-8 reach the column unchanged.
        ASSERT_TRUE(todo->bind_text(3, steps[i]).has_value());
        ASSERT_TRUE(todo->step().has_value());
    }
    sql("UPDATE todos SET completion_time_changes_json='[{\"completedAt\":\"a\",\"changedAt\":\"b\"}]',"
        "title_references_json=' [ ] ',title_formats_json='[1,{\"b\":1,\"a\":2}]' WHERE id='t1'");
    sql("UPDATE todos SET completion_time_changes_json='[] ',title_formats_json='x' WHERE id='t2'");
    sql("INSERT INTO tags VALUES ('work','工作','#111',2),('home','家','#222',1)");
    // Links whose to-do is gone, or whose to-do id is not text, belong to no loaded to-do; their tag id
    // is never read.
    sql("PRAGMA foreign_keys = OFF");
    // Ids must match exactly: 'T1' and 't1 ' do not belong to t1, and 'home' goes to t10 alone.
    // The blob tag of 'gone' would fail the load if it were read, as it does for a loaded to-do in
    // the BlobTagOfALoadedToDo case.
    sql("INSERT INTO todo_tags VALUES ('t1','zeta'),('t1','alpha'),('t1','Alpha'),('t0','work'),"
        "('t10','home'),(x'7431','blob'),('gone',x'00'),('T1','upper'),('t1 ','space')");
    sql("PRAGMA foreign_keys = ON");

    const std::string reply = model::snapshot_to_json(load());
    const std::string golden = golden_reply();
    // Stops here when the fixture file is missing or empty, before a comparison that would only
    // print the whole reply.
    ASSERT_FALSE(golden.empty());
    // mismatch stops at the end of the shorter text, so if one is a prefix of the other the
    // reported offset is the length of the shorter one.
    const auto [at, _] = std::ranges::mismatch(reply, golden);
    EXPECT_EQ(reply, golden) << "first difference at byte " << (at - reply.begin());
    EXPECT_EQ(streamed(), reply);
}

// Each to-do is read into one record reused from row to row: nothing of one row may stay for the next.
TEST_F(RowLoadingTest, StreamedToDosAreWhatTheLoadedSnapshotHolds) {
    testing::SnapshotGenerator generator(20261227);
    for (int round = 0; round < 80; ++round) {
        model::AppSnapshot snapshot = generator.next();
        // Rows in both orders, the full ones first and last.
        if (round % 2 == 1)
            std::ranges::reverse(snapshot.todos);
        // All rounds import into the same store, so each one also has to replace the rows of the
        // round before.
        ASSERT_TRUE(import_snapshot_rows(store.connection(), snapshot).has_value()) << "round " << round;
        // The two roads are compared with each other, not with the generated snapshot, so this
        // test says nothing about values that the import itself may change.
        const std::string loaded = model::snapshot_to_json(load());
        EXPECT_EQ(streamed(), loaded) << "round " << round;
    }
}

// name becomes the end of the test's name, so GoogleTest needs it unique and made of letters and
// digits. stored is the raw column text, and expected is the whole settings object after loading.
struct SettingsCase {
    std::string name;
    std::string stored;
    Json expected;
};

class StoredSettingsTest : public RowLoadingTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(StoredSettingsTest, BecomeAnObjectWithTheSyncRevision) {
    add_list();
    auto insert = store.connection().prepare("INSERT INTO app_settings(id,json) VALUES (1,?1)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_text(1, GetParam().stored).has_value());
    ASSERT_TRUE(insert->step().has_value());
    EXPECT_EQ(load().settings, GetParam().expected);
}

// null and [1,2] are valid JSON but not objects, so they are replaced by an object that holds just
// the revision. Text that is not JSON at all is treated differently: it fails the load, as the
// SettingsThatAreNotJson case shows.
INSTANTIATE_TEST_SUITE_P(
    Values, StoredSettingsTest,
    ::testing::Values(SettingsCase{"Null", "null", Json({{"cloudSyncRevision", 0}})},
                      SettingsCase{"Object", R"({"a":{"b":[1.5]}})",
                                   Json({{"a", {{"b", {1.5}}}}, {"cloudSyncRevision", 0}})},
                      SettingsCase{"NotAnObject", "[1,2]", Json({{"cloudSyncRevision", 0}})}),
    [](const auto& info) { return info.param.name; });

// Covers two ways to have no usable revision, one after the other in one store: a value that is
// not a number, and no cloud_meta table at all. Neither may fail the load.
TEST_F(RowLoadingTest, AnUnreadableSyncRecordCountsAsRevisionZero) {
    add_list();
    sql(R"(INSERT INTO cloud_meta(id,json) VALUES (1,'{"revision":"x"}'))");
    EXPECT_EQ(load().settings["cloudSyncRevision"], 0);
    sql("DROP TABLE cloud_meta");
    EXPECT_EQ(load().settings["cloudSyncRevision"], 0);
}

TEST_F(RowLoadingTest, AnotherImportedValueThanOneIsNotAnImport) {
    // Needed for the check to mean anything: an empty store reports no import whatever app_meta
    // holds.
    add_list();
    sql("INSERT INTO app_meta(key,value) VALUES ('legacy_imported','true')");
    EXPECT_FALSE(load().migration.imported_legacy_data);
}

// statement may hold several SQL statements separated by semicolons. error_start is only the
// beginning of the message, so the detail that follows it is not pinned down.
struct FailingColumn {
    std::string name;
    std::string statement;
    std::string error_start;
};

class FailingColumnTest : public RowLoadingTest, public ::testing::WithParamInterface<FailingColumn> {};

// One bad value anywhere gives an error and no partial snapshot. The streamed road may meet the
// value at a later step, yet must report exactly the same text as the full load.
TEST_P(FailingColumnTest, FailsTheWholeLoad) {
    add_list();
    sql(GetParam().statement);
    const std::string error = load_error();
    EXPECT_TRUE(error.starts_with(GetParam().error_start)) << error;
    EXPECT_EQ(streamed(), Result<std::string>(std::unexpected(error)));
}

// The index in a message is the column's position in the loading query, counted from 0. SQLite
// keeps 'no' and 1.5 as text and real in an integer column because they cannot be converted
// without loss, so the loader is what rejects them. 4294967296 is one above the 32-bit unsigned
// maximum. A broken calendar rule is an error, unlike the broken list columns that load as empty.
INSTANTIATE_TEST_SUITE_P(
    Columns, FailingColumnTest,
    ::testing::Values(
        FailingColumn{
            "UnterminatedCalendarRule",
            "INSERT INTO advanced_reminders(id,todo_id,remind_at,kind,label,repeat_remaining,status,"
            "created_at,updated_at,calendar_rule) VALUES ('r','t','x','custom','',0,'s','c','u','{\"a\":1')",
            "数据库错误：Conversion error from type Text at index: 16, "},
        FailingColumn{"RepeatCountAboveU32",
                      std::string(kTodoColumns) +
                          "('t','x',0,'c',0,'',0,0,'l',0,'[]','[]','[]',NULL,NULL,4294967296,NULL)",
                      "数据库错误：Integer 4294967296 out of range"},
        FailingColumn{
            "NegativeRepeatCount",
            std::string(kTodoColumns) + "('t','x',0,'c',0,'',0,0,'l',0,'[]','[]','[]',NULL,NULL,-1,NULL)",
            "数据库错误：Integer -1 out of range"},
        FailingColumn{"TextWhereAFlagBelongs",
                      std::string(kTodoColumns) +
                          "('t','x','no','c',0,'',0,0,'l',0,'[]','[]','[]',NULL,NULL,NULL,NULL)",
                      "数据库错误：Invalid column type Text at index: 2, name: is_done"},
        FailingColumn{"RealWhereAnIntegerBelongs", "INSERT INTO tags VALUES ('g','工作','#fff',1.5)",
                      "数据库错误：Invalid column type Real at index: 3, name: sort_order"},
        FailingColumn{"BlobWhereJsonTextBelongs", "UPDATE categories SET tag_ids_json = x'5b5d'",
                      "数据库错误：Invalid column type Blob at index: 18, name: tag_ids_json"},
        FailingColumn{"BlobTagOfALoadedToDo",
                      std::string(kTodoColumns) +
                          "('t','x',0,'c',0,'',0,0,'l',0,'[]','[]','[]',NULL,NULL,NULL,NULL);"
                          "PRAGMA foreign_keys = OFF; INSERT INTO todo_tags VALUES ('t','a'),('t',x'00')",
                      "数据库错误：Invalid column type Blob at index: 0, name: tag_id"},
        FailingColumn{"SettingsThatAreNotJson", "INSERT INTO app_settings(id,json) VALUES (1,'{oops')",
                      "数据格式错误："}),
    [](const auto& info) { return info.param.name; });

// The inserted note is the only category, since add_list() is not called, so index 0 is that row.
// -20 is written without a fraction and 7.25 with one; both must load as floating-point numbers.
TEST_F(RowLoadingTest, AFloatPositionStoredAsIntegerIsANumber) {
    sql("INSERT INTO "
        "categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_left,"
        "float_top,float_width,float_height,is_float_pinned,is_archived) VALUES "
        "('n','便签',0,0,'','c','u',0,-20,7.25,300,340,0,0)");
    const auto categories = load_categories(store);
    ASSERT_TRUE(categories.has_value());
    EXPECT_EQ((*categories)[0].float_left, -20.0);
    EXPECT_EQ((*categories)[0].float_top, 7.25);
}

}  // namespace
}  // namespace quorvelle::store
