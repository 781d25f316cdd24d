/*
 * Checks how an AppSnapshot is read from JSON and written back. There are two ways in, one for a
 * parsed value and one for raw text, and two ways out, as text or as a value tree. The
 * parameterised cases send one input through both readers and expect the same records or the same
 * error sentence; a record key given twice is the tested point where the readers part. The
 * remaining tests cover full round trips, ids and times made for records that lack them,
 * non-finite floats and the lookup of a live to-do.
 */
#include "model/app_snapshot.h"

#include <functional>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "core/model/model_test_support.h"
#include "json/writer.h"

namespace quorvelle::model {

// GoogleTest finds this function through the namespace of its argument, so it has to stand beside
// AppSnapshot and outside the unnamed namespace. A failed comparison then shows both snapshots as
// JSON.
void PrintTo(const AppSnapshot& snapshot, std::ostream* os) {
    *os << snapshot_to_json(snapshot);
}

namespace {

// The text form has a fixed key order that is not alphabetical. Empty lists and the nulls of
// settings and migration are written out, while an absent privacy is left out altogether.
constexpr const char* kEmptySnapshotText =
    R"({"schemaVersion":0,"todos":[],"notes":[],"categories":[],"tags":[],"templates":[],)"
    R"("quickAddPresets":[],"savedFilters":[],"advancedReminders":[],"settings":null,)"
    R"("migration":{"importedLegacyData":false,"legacySource":null,"importedAt":null}})";

// None of the top-level keys is required: a missing one leaves its default.
TEST(AppSnapshotTest, EmptyObjectReadsAsTheEmptySnapshotAndWritesTheFixedText) {
    for (const auto& snapshot : {read_app_snapshot(Json::object()), read_app_snapshot_text("{}")}) {
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(*snapshot, AppSnapshot{});
        EXPECT_FALSE(snapshot->privacy.has_value());
        EXPECT_TRUE(snapshot->settings.is_null());
        EXPECT_EQ(snapshot_to_json(*snapshot), kEmptySnapshotText);
    }
}

// Every case runs through both roads: a parsed command argument and text read straight into records.
struct ReadCase {
    const char* name;
    // Has to be well-formed JSON, because the test parses it with Json::parse before either
    // reader's result is looked at.
    const char* input;
    const char* error = nullptr;                         // the reader's text, or
    std::function<void(const AppSnapshot&)> check = {};  // what the snapshot holds
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name << " " << c.input;
}

class SnapshotReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SnapshotReadTest, BothRoadsAgree) {
    const auto& c = GetParam();
    const auto from_value = read_app_snapshot(Json::parse(c.input));
    const auto from_text = read_app_snapshot_text(c.input);
    // Holding both results to one expectation is what checks the agreement; errors must match word
    // for word.
    for (const auto* result : {&from_value, &from_text}) {
        if (c.error) {
            // The streamed message is evaluated only when the assertion fails, and in that event
            // the result holds a value, so dereferencing it is valid. The branch below relies on
            // the same rule for error().
            ASSERT_FALSE(result->has_value()) << snapshot_to_json(**result);
            EXPECT_EQ(result->error(), c.error);
        } else {
            ASSERT_TRUE(result->has_value()) << result->error();
            c.check(**result);
        }
    }
}

// Writes just the first to-do, so a search in the text cannot hit a key of some other record. The
// list must not be empty, or at(0) throws.
std::string first_todo_text(const AppSnapshot& snapshot) {
    json::TextWriter out;
    write_todo_record(snapshot.todos.at(0), out);
    return out.take();
}

// The generator at the end turns each case name into a part of the test name, so names must be
// unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotReadTest,
    ::testing::Values(
        ReadCase{"todos_null", R"({"todos":null})", "invalid type: null, expected a sequence"},
        ReadCase{"settings_null", R"({"settings":null})", nullptr,
                 [](const AppSnapshot& s) {
                     EXPECT_TRUE(s.settings.is_null());
                     EXPECT_EQ(snapshot_to_json(s), kEmptySnapshotText);
                 }},
        ReadCase{"step_as_array", R"({"todos":[{"steps":[["s1","title"]]}]})",
                 "invalid type: sequence, expected struct TodoStep"},
        ReadCase{"todo_as_string", R"({"todos":["x"]})",
                 "invalid type: string \"x\", expected struct TodoRecord"},
        ReadCase{"snapshot_as_number", "5", "invalid type: integer `5`, expected struct AppSnapshot"},
        ReadCase{"migration_as_string", R"({"migration":"x"})",
                 "invalid type: string \"x\", expected struct MigrationInfo"},
        ReadCase{"sort_order_i64_max", R"({"todos":[{"sortOrder":9223372036854775807}]})", nullptr,
                 [](const AppSnapshot& s) {
                     // This is 2^63 - 1. The next case is larger by one and must be refused, not
                     // wrapped to a negative number.
                     EXPECT_EQ(s.todos.at(0).sort_order, std::numeric_limits<std::int64_t>::max());
                     // The digits must come back exactly. A detour through double would round the
                     // number up to 9223372036854775808.
                     EXPECT_NE(first_todo_text(s).find(R"("sortOrder":9223372036854775807,)"),
                               std::string::npos);
                 }},
        ReadCase{"sort_order_beyond_i64", R"({"todos":[{"sortOrder":9223372036854775808}]})",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"sort_order_i64_min", R"({"todos":[{"sortOrder":-9223372036854775808}]})", nullptr,
                 [](const AppSnapshot& s) {
                     // The lower bound lies one further from zero than the upper one, so -2^63 is
                     // accepted although 2^63 is not.
                     EXPECT_EQ(s.todos.at(0).sort_order, std::numeric_limits<std::int64_t>::min());
                 }},
        ReadCase{"progress_over_u8", R"({"todos":[{"progressPercent":256}]})",
                 "invalid value: integer `256`, expected u8"},
        ReadCase{"progress_negative", R"({"todos":[{"progressPercent":-1}]})",
                 "invalid value: integer `-1`, expected u8"},
        ReadCase{"progress_u8_max", R"({"todos":[{"progressPercent":255}]})", nullptr,
                 [](const AppSnapshot& s) { EXPECT_EQ(s.todos.at(0).progress_percent, 255); }},
        ReadCase{"repeat_ahead_over_u32", R"({"todos":[{"repeatAheadCount":4294967296}]})",
                 "invalid value: integer `4294967296`, expected u32"},
        ReadCase{"priority_float", R"({"todos":[{"priority":2.0}]})",
                 "invalid type: floating point `2.0`, expected i64"},
        ReadCase{"priority_integer", R"({"todos":[{"priority":2}]})", nullptr,
                 [](const AppSnapshot& s) { EXPECT_EQ(s.todos.at(0).priority, 2); }},
        ReadCase{"float_left_null", R"({"categories":[{"floatLeft":null}]})", nullptr,
                 [](const AppSnapshot& s) {
                     // An absent position is written as null and its key is kept, unlike privacy,
                     // whose key disappears.
                     EXPECT_FALSE(s.categories.at(0).float_left.has_value());
                     EXPECT_NE(snapshot_to_json(s).find(R"("floatLeft":null,)"), std::string::npos);
                 }},
        ReadCase{"float_left_integer", R"({"categories":[{"floatLeft":12}]})", nullptr,
                 [](const AppSnapshot& s) {
                     // An integer is accepted where a float is expected and comes out as 12.0. The
                     // reverse is refused, as the priority of 2.0 shows.
                     EXPECT_EQ(s.categories.at(0).float_left, 12.0);
                     EXPECT_NE(snapshot_to_json(s).find(R"("floatLeft":12.0,)"), std::string::npos);
                 }},
        ReadCase{"title_escaped", R"({"todos":[{"title":"a\"b\\c\td中"}]})", nullptr,
                 [](const AppSnapshot& s) {
                     // The input is a raw string, so its backslashes are JSON escapes. The record
                     // holds the plain characters; the writer escapes quote, backslash and tab
                     // again but leaves 中 as it is.
                     EXPECT_EQ(s.todos.at(0).title, "a\"b\\c\td中");
                     EXPECT_NE(first_todo_text(s).find(R"("title":"a\"b\\c\td中",)"), std::string::npos);
                 }},
        ReadCase{"keys_match_exactly", R"({"todos":[{"Title":"x"}],"Todos":5,"schemaversion":"x"})", nullptr,
                 [](const AppSnapshot& s) {
                     EXPECT_EQ(s.todos.at(0).title, "");
                     EXPECT_EQ(s.schema_version, 0);
                     // An unknown key of a to-do is dropped on reading, while one of a step is
                     // kept and written back.
                     EXPECT_EQ(first_todo_text(s).find("Title"), std::string::npos);
                 }},
        ReadCase{"source_array_of_two", R"({"todos":[{"sourceTimelineRecord":["n1","e1"]}]})", nullptr,
                 [](const AppSnapshot& s) {
                     // A record may also come as an array, its fields taken by position: here
                     // noteId, then entryId. Both are required in either form, as the next two
                     // cases show.
                     EXPECT_EQ(s.todos.at(0).source_timeline_record, (TimelineRecordSource{"n1", "e1"}));
                 }},
        ReadCase{"source_array_of_one", R"({"todos":[{"sourceTimelineRecord":["n1"]}]})",
                 "invalid length 1, expected struct TimelineRecordSource with 2 elements"},
        ReadCase{"source_without_entry", R"({"todos":[{"sourceTimelineRecord":{"noteId":"n1"}}]})",
                 "missing field `entryId`"},
        ReadCase{"tag_surplus_elements", R"({"tags":[["t1","name","#000000",1,"extra"]]})",
                 "invalid length 5, expected fewer elements in array"},
        // The first failure ends the read, however many follow.
        ReadCase{"first_failure_only", R"({"todos":[{"priority":"x"},{"priority":true}]})",
                 "invalid type: string \"x\", expected i64"},
        ReadCase{"settings_array", R"({"settings":[3,{"b":1,"a":2}]})", nullptr,
                 [](const AppSnapshot& s) {
                     // Keys inside settings come out sorted, a before b, while the order of array
                     // elements is kept.
                     EXPECT_NE(snapshot_to_json(s).find(R"("settings":[3,{"a":2,"b":1}],)"),
                               std::string::npos);
                 }},
        ReadCase{"settings_number", R"({"settings":2.0})", nullptr,
                 [](const AppSnapshot& s) {
                     // A whole-numbered float must not turn into the integer 2 on its way through.
                     EXPECT_NE(snapshot_to_json(s).find(R"("settings":2.0,)"), std::string::npos);
                 }},
        ReadCase{"privacy_null_is_absent", R"({"privacy":null})", nullptr,
                 [](const AppSnapshot& s) {
                     EXPECT_FALSE(s.privacy.has_value());
                     EXPECT_EQ(snapshot_to_json(s), kEmptySnapshotText);
                 }},
        ReadCase{"privacy_written_first_sorted",
                 R"({"schemaVersion":17,"privacy":{"epoch":2,"configured":true}})", nullptr,
                 [](const AppSnapshot& s) {
                     // A privacy value goes before schemaVersion in the text, with its own keys
                     // sorted: epoch came first in the input and configured comes first here.
                     EXPECT_TRUE(snapshot_to_json(s).starts_with(
                         R"({"privacy":{"configured":true,"epoch":2},"schemaVersion":17,"todos":[],)"));
                 }},
        ReadCase{"snapshot_as_array", R"([null,17,[],[],[],[{"name":"n"}]])", nullptr,
                 [](const AppSnapshot& s) {
                     EXPECT_EQ(s.schema_version, 17);
                     ASSERT_EQ(s.tags.size(), 1u);
                     EXPECT_EQ(s.tags[0].name, "n");
                     // The tag gave only a name, so its colour is the default one.
                     EXPECT_EQ(s.tags[0].color, "#E8734A");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DuplicateCase {
    const char* name;
    const char* input;
    const char* text_error;  // what the text road says; nullptr where it reads as the value road does
};

void PrintTo(const DuplicateCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapshotDuplicateTest : public ::testing::TestWithParam<DuplicateCase> {};

// A parsed argument has kept the last occurrence; the text road refuses a record key given twice but,
// like the parsed road, lets open values and unknown keys keep their last occurrence.
TEST_P(SnapshotDuplicateTest, TextRoadRefusesRepeatedRecordKeys) {
    const auto& c = GetParam();
    const auto from_value = read_app_snapshot(Json::parse(c.input));
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    const auto from_text = read_app_snapshot_text(c.input);
    if (c.text_error) {
        ASSERT_FALSE(from_text.has_value());
        EXPECT_EQ(from_text.error(), c.text_error);
    } else {
        ASSERT_TRUE(from_text.has_value()) << from_text.error();
        // Whole snapshots can be compared because the to-dos in these cases give both id and
        // createdAt. Each reader makes up a missing one for itself, and the two results would then
        // differ.
        EXPECT_EQ(*from_text, *from_value);
    }
}

// Record keys are refused at each depth tried: snapshot, to-do and step. In
// replaced_settings_object the first `a`, with its repeated x, gives way to the later {"x":3}, so
// a repeat inside a discarded value does no harm either.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotDuplicateTest,
    ::testing::Values(
        DuplicateCase{"todo_title", R"({"todos":[{"title":"a","title":"b"}]})", "duplicate field `title`"},
        DuplicateCase{"snapshot_key", R"({"tags":[],"tags":[]})", "duplicate field `tags`"},
        DuplicateCase{"step_field", R"({"todos":[{"steps":[{"id":"a","id":"b"}]}]})", "duplicate field `id`"},
        DuplicateCase{"unknown_key", R"({"todos":[{"id":"t","createdAt":"c","x":1,"x":2}]})", nullptr},
        DuplicateCase{"settings_member", R"({"settings":{"a":1,"a":2}})", nullptr},
        DuplicateCase{"replaced_settings_object", R"({"settings":{"a":{"x":1,"x":2},"a":{"x":3}}})", nullptr},
        DuplicateCase{"step_kept_key",
                      R"({"todos":[{"id":"t","createdAt":"c","steps":[{"extra":1,"extra":2}]}]})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppSnapshotTest, ParsedArgumentKeepsTheLastTitle) {
    // Json::parse has already dropped "first" before the reader is called, so no duplicate is left
    // for it to refuse.
    const auto snapshot = read_app_snapshot(Json::parse(R"({"todos":[{"title":"first","title":"second"}]})"));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->todos.at(0).title, "second");
    const auto last_setting = read_app_snapshot_text(R"({"settings":{"a":1,"a":2}})");
    ASSERT_TRUE(last_setting.has_value());
    EXPECT_EQ(last_setting->settings, Json::parse(R"({"a":2})"));
}

TEST(AppSnapshotTest, TextThatIsNotJsonFailsWithTheParserSentence) {
    const auto snapshot = read_app_snapshot_text(R"({"todos":[)");
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_NE(snapshot.error().find("parse error"), std::string::npos) << snapshot.error();
    // A NUL does not end the text: what follows it is refused, not ignored.
    const std::string after_nul("{\"todos\":[]}\0{{{garbage", 23);
    const auto refused = read_app_snapshot_text(after_nul);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "parse error at line 1, column 13: syntax error while parsing value - invalid literal; last read: "
              "'<U+0000>'");
}

// Sets values that mostly differ from the defaults, because a field lost on the way would
// otherwise read back as its default and go unnoticed. A field added to a record is covered by the
// round trip only once it is given such a value here.
AppSnapshot populated_snapshot() {
    AppSnapshot s;
    s.privacy = Json::parse(R"({"protectedIds":["c2"],"configured":true})");
    s.schema_version = 17;
    TodoRecord todo;
    todo.id = "t1";
    todo.title = "写报告";
    todo.title_references = {Json::parse(R"({"to":3,"from":0,"noteId":"c2","label":"写报告"})")};
    todo.title_formats = {Json::parse(R"({"from":0,"to":1,"bold":true})")};
    todo.source_timeline_record = TimelineRecordSource{"c2", "e1"};
    todo.is_done = true;
    todo.progress_percent = 40;
    todo.progress_visible = false;
    todo.progress_mode = "manual";
    todo.repeat_until = "2025-12-31";
    todo.created_at = "2025-03-01T08:30:00+08:00";
    todo.completed_at = "2025-03-02T08:30:00+08:00";
    todo.updated_at = "2025-03-02T08:30:00.250+08:00";
    // One entry lacks its first part and one has it, so both the null and the text form are
    // carried through.
    todo.completion_time_changes = {{std::nullopt, "a", "b"}, {"a", "c", "d"}};
    todo.due_date = "2025-03-01";
    todo.due_end_date = "2025-03-03";
    todo.schedule_has_time = true;
    todo.remind_at = "2025-03-01T09:00:00+08:00";
    todo.reminder_fired = true;
    todo.reminder_acknowledged_at = "x";
    todo.notes = "line\nline";
    todo.sort_order = -4;
    todo.priority = 3;
    todo.category_id = "c1";
    todo.list_id = "__default__";
    todo.tag_ids = {"g1", "g2"};
    // JSON inside a string: its quotes have to be escaped on writing and restored on reading, and
    // the rule must stay a string.
    todo.repeat_rule = "custom:{\"a\":1}";
    // The largest u32, one below the number refused in repeat_ahead_over_u32.
    todo.repeat_ahead_count = 4294967295u;
    todo.repeat_content_version = "v2";
    todo.repeat_occurrence_edited = true;
    todo.repeat_series_id = "s";
    todo.repeat_parent_id = "p";
    todo.repeat_occurrence_date = "2025-03-01";
    TodoStep step;
    step.id = "st1";
    step.title = "step";
    step.is_done = true;
    step.notes = "n";
    step.priority = 1;
    step.due_date = "d";
    step.remind_at = "r";
    step.reminder_fired = true;
    step.kept = {{"parentStepId", Json("st0")}, {"advancedReminders", Json::parse(R"([{"b":1,"a":0}])")}};
    todo.steps = {step};
    todo.deleted_at = "z";
    todo.is_pinned = true;
    todo.pin_order = 9;
    // A default to-do follows the full one, so keys that are left out at their default pass
    // through the round trip as well.
    s.todos = {todo, default_todo_record()};

    s.notes = {NoteRecord{"n1", "old", "text", "a", "b", 2}};
    CategoryRecord note = new_category_record();
    note.privacy_protected = true;
    note.privacy_locked = true;
    note.privacy_edit_token = "tok";
    note.kind = 0;
    note.title_references = {Json::parse(R"({"b":1})")};
    // These three numbers are exact in binary, so equality after the round trip is strict. The 0.0
    // below must come back as a position and not as an absent one.
    note.float_left = -12.5;
    note.float_top = 0.0;
    note.float_width = 321.75;
    note.archived_at = "a";
    note.archived_from_index = -1;
    note.rail_pin_order = 3;
    note.tag_ids = {"g1"};
    note.deleted_at = "d";
    s.categories = {new_category_record(), note};
    s.tags = {default_tag_record(), TagRecord{"g2", "紧急", "#FF0000", 1}};
    TodoTemplate item = default_todo_template();
    item.steps = {step};
    item.due_offset_days = 365;
    item.tag_ids = {"g1"};
    s.templates = {item};
    QuickAddPreset preset = default_quick_add_preset();
    preset.due_offset_days = std::nullopt;
    preset.reminder_time = "09:00";
    preset.repeat_rule = "daily";
    s.quick_add_presets = {preset, default_quick_add_preset()};
    SavedFilter filter = default_saved_filter();
    filter.priorities = {3, 0};
    filter.tag_ids = {"g2"};
    s.saved_filters = {filter};
    AdvancedReminder reminder = default_advanced_reminder();
    reminder.source_plan_id = "r0";
    reminder.repeat_until_done = true;
    reminder.offset_minutes = 525600;
    reminder.repeat_interval_minutes = 1440;
    reminder.cycle_mode = "calendar";
    reminder.calendar_rule = Json::parse(R"({"times":["09:00"],"frequency":"weekly","weekdays":[1,3]})");
    s.advanced_reminders = {reminder, default_advanced_reminder()};
    // The nested values mix a fraction, an integer and a null. An integer 2 turned into 2.0 could
    // still compare equal as a value, but the comparison of texts would show it.
    s.settings =
        Json::parse(R"({"themeId":"warm-order","cloudSyncRevision":3,"nested":{"z":[1.5,2],"a":null}})");
    s.migration = MigrationInfo{true, "/old", "2024-01-01T00:00:00+08:00"};
    return s;
}

TEST(AppSnapshotTest, EveryFieldSurvivesTextAndValueRoundTrips) {
    const AppSnapshot original = populated_snapshot();
    const std::string text = snapshot_to_json(original);

    const auto from_text = read_app_snapshot_text(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(*from_text, original);
    // Equal records do not prove an unchanged written form, so the snapshot just read is written
    // again and must give the same text.
    EXPECT_EQ(snapshot_to_json(*from_text), text);

    const Json tree = snapshot_to_json_value(original);
    // The tree orders keys by name and the text by its fixed order, yet both must hold the same
    // content; comparing parsed values leaves the order out of account.
    EXPECT_EQ(tree, Json::parse(text));
    const auto from_tree = read_app_snapshot(tree);
    ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
    EXPECT_EQ(*from_tree, original);
}

TEST(AppSnapshotTest, ValueTreeOrdersRecordKeysByName) {
    AppSnapshot snapshot;
    TodoRecord todo;
    todo.id = "t1";
    snapshot.todos = {todo};
    const std::string text = json::value_to_text(snapshot_to_json_value(snapshot));
    // Sorting by name puts advancedReminders in front, where the text form begins with
    // schemaVersion or privacy.
    EXPECT_TRUE(text.starts_with(R"({"advancedReminders":[],"categories":[],"migration":{)")) << text;
    EXPECT_NE(text.find(R"("todos":[{"categoryId":"","completedAt":null,"completionTimeChanges":[],)"),
              std::string::npos)
        << text;
    // The omissions of the text form hold in the tree too.
    EXPECT_EQ(text.find("scheduleHasTime"), std::string::npos);
    EXPECT_EQ(text.find("privacy"), std::string::npos);
}

// JSON has no way to write NaN or infinity, so both writers have to replace them for the output to
// stay valid.
TEST(AppSnapshotTest, NonFiniteFloatsBecomeNullInBothForms) {
    AppSnapshot snapshot;
    CategoryRecord category;
    category.float_left = std::numeric_limits<double>::quiet_NaN();
    category.float_width = std::numeric_limits<double>::infinity();
    snapshot.categories = {category};
    const Json tree = snapshot_to_json_value(snapshot);
    EXPECT_TRUE(tree["categories"][0]["floatLeft"].is_null());
    EXPECT_TRUE(tree["categories"][0]["floatWidth"].is_null());
    const std::string text = snapshot_to_json(snapshot);
    // floatTop was never set and gives the same null as the NaN in floatLeft, so the two cannot be
    // told apart in the written text.
    EXPECT_NE(text.find(R"("floatLeft":null,"floatTop":null,"floatWidth":null,)"), std::string::npos) << text;
}

TEST(AppSnapshotTest, FindLiveTodoPassesOverDeletedOnesWithTheSameId) {
    AppSnapshot snapshot;
    TodoRecord deleted;
    deleted.id = "a";
    deleted.deleted_at = "d";
    TodoRecord live;
    live.id = "a";
    live.title = "live";
    // The deleted record stands first, so a search that stopped at the first matching id would
    // come upon the wrong one.
    snapshot.todos = {deleted, live};
    const TodoRecord* found = find_live_todo(snapshot, "a");
    ASSERT_NE(found, nullptr);
    // The pointer leads into the snapshot, so it is used before pop_back destroys the record.
    EXPECT_EQ(found->title, "live");
    snapshot.todos.pop_back();
    // The record with id "a" still exists but is deleted, which counts as not found, just like the
    // unknown id "b".
    EXPECT_EQ(find_live_todo(snapshot, "a"), nullptr);
    EXPECT_EQ(find_live_todo(snapshot, "b"), nullptr);
}

// A missing id or time is made anew, once per record, and only the missing ones are taken from it;
// on the tree road and the fast one alike, for objects and for the array form.
TEST(AppSnapshotTest, MissingIdsAndTimesAreMadeOnlyWhereTheirKeysAreMissing) {
    // Each list pairs a record that has only an id with one that has only createdAt. The third
    // category is in array form and ends at its fourth element, the id, so both of its times are
    // missing.
    const std::string text = R"({"todos":[{"id":"t"},{"createdAt":"c"}],)"
                             R"("categories":[{"id":"k"},{"createdAt":"c"},[false,false,null,"a"]],)"
                             R"("advancedReminders":[{"createdAt":"c"},{"id":"r"}]})";
    auto tree = read_app_snapshot(Json::parse(text));
    auto fast = read_app_snapshot_text(text);
    // The results are held against patterns and not against each other, since each reader makes
    // its own ids and times.
    for (const auto* read : {&tree, &fast}) {
        ASSERT_TRUE(read->has_value()) << read->error();
        const AppSnapshot& snapshot = **read;
        ASSERT_EQ(snapshot.todos.size(), 2u);
        EXPECT_EQ(snapshot.todos[0].id, "t");
        EXPECT_TRUE(testing::is_local_timestamp(snapshot.todos[0].created_at));
        EXPECT_TRUE(testing::is_fresh_id(snapshot.todos[1].id));
        EXPECT_EQ(snapshot.todos[1].created_at, "c");

        ASSERT_EQ(snapshot.categories.size(), 3u);
        for (const std::size_t at : {0u, 2u}) {
            const CategoryRecord& category = snapshot.categories[at];
            EXPECT_EQ(category.id, at == 0 ? "k" : "a");
            EXPECT_TRUE(testing::is_local_timestamp(category.created_at));
            // Both missing times are filled from one reading of the clock. Two separate readings
            // could differ and make a new record look changed.
            EXPECT_EQ(category.updated_at, category.created_at);
        }
        EXPECT_TRUE(testing::is_fresh_id(snapshot.categories[1].id));
        EXPECT_EQ(snapshot.categories[1].created_at, "c");
        // A missing updatedAt gets the present time and is not copied from the createdAt that was
        // given.
        EXPECT_TRUE(testing::is_local_timestamp(snapshot.categories[1].updated_at));
        EXPECT_NE(snapshot.categories[0].id, snapshot.categories[1].id);

        ASSERT_EQ(snapshot.advanced_reminders.size(), 2u);
        const AdvancedReminder& dated = snapshot.advanced_reminders[0];
        EXPECT_TRUE(testing::is_fresh_id(dated.id));
        EXPECT_EQ(dated.created_at, "c");
        EXPECT_TRUE(testing::is_local_timestamp(dated.remind_at));
        // A reminder has three times. Where createdAt is given as "c", the other two still share
        // one made value; in the second reminder all three are missing and all are equal.
        EXPECT_EQ(dated.updated_at, dated.remind_at);
        const AdvancedReminder& named = snapshot.advanced_reminders[1];
        EXPECT_EQ(named.id, "r");
        EXPECT_TRUE(testing::is_local_timestamp(named.created_at));
        EXPECT_EQ(named.remind_at, named.created_at);
        EXPECT_EQ(named.updated_at, named.created_at);
    }
}

}  // namespace
}  // namespace quorvelle::model
