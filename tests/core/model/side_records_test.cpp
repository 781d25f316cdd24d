#include "model/side_records.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/model/model_test_support.h"
#include "json/writer.h"

namespace quorvelle::model {
namespace {

// Reads `{}` as one record, checks its fresh id and timestamps, replaces them by "ID" and "T" and
// gives the written text.
using DefaultWriter = std::function<std::string()>;

// R has to be named by the caller because it appears in no parameter. The returned function does
// the reading when it is called, so the checks inside it run within the test that calls it and not
// while the table is built.
template <class R, class ReadList, class Write>
DefaultWriter default_text(ReadList read_list, Write write) {
    return [read_list, write]() -> std::string {
        auto list = read_list(Json::parse("[{}]"));
        if (!list)
            return "read failed: " + list.error();
        // A copy, so the list still holds the values as read after the fields here are
        // overwritten.
        R record = list->at(0);
        // Each such block is compiled only if the record has the field, which lets one helper
        // serve a tag, which has no times, and a reminder, which has an extra one.
        if constexpr (requires { record.id; }) {
            EXPECT_TRUE(testing::is_fresh_id(record.id)) << record.id;
            record.id = "ID";
        }
        if constexpr (requires { record.created_at; }) {
            EXPECT_TRUE(testing::is_local_timestamp(record.created_at)) << record.created_at;
            // Must run before the next line overwrites both times. A record type with a creation
            // time also needs an update time, or this block does not compile.
            EXPECT_EQ(record.updated_at, record.created_at);
            record.created_at = record.updated_at = "T";
        }
        if constexpr (requires { record.remind_at; }) {
            // Compares with the record in the list, since created_at of the copy already reads "T"
            // by now.
            EXPECT_EQ(record.remind_at, list->at(0).created_at);
            record.remind_at = "T";
        }
        json::TextWriter out;
        write(record, out);
        return out.take();
    };
}

struct DefaultCase {
    const char* name;
    // Reads, checks and writes one default record; called once by the test.
    DefaultWriter written;
    const char* text;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.name;
}

class SideDefaultTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(SideDefaultTest, EmptyObjectWritesTheDefaultRecord) {
    EXPECT_EQ(GetParam().written(), GetParam().text);
}

// The expected texts fix the order of keys as well as the defaults, so moving a field in a writer
// fails here. They also show which absent values are still written: a reminder gives
// "firedAt":null but has no cycleMode or calendarRule at all.
INSTANTIATE_TEST_SUITE_P(
    Records, SideDefaultTest,
    ::testing::Values(
        DefaultCase{"tag",
                    default_text<TagRecord>(&read_tag_records,
                                            [](const TagRecord& r, json::TextWriter& o) { write_tag_record(r, o); }),
                    R"({"id":"ID","name":"","color":"#E8734A","sortOrder":0})"},
        DefaultCase{"template",
                    default_text<TodoTemplate>(
                        &read_todo_templates,
                        [](const TodoTemplate& r, json::TextWriter& o) { write_todo_template(r, o); }),
                    R"({"id":"ID","name":"","title":"","notes":"","priority":0,"tagIds":[],"steps":[],)"
                    R"("dueOffsetDays":null,"createdAt":"T","updatedAt":"T","sortOrder":0})"},
        DefaultCase{"preset",
                    default_text<QuickAddPreset>(
                        &read_quick_add_presets,
                        [](const QuickAddPreset& r, json::TextWriter& o) { write_quick_add_preset(r, o); }),
                    R"({"id":"ID","name":"","dueOffsetDays":0,"reminderTime":null,"priority":0,"tagIds":[],)"
                    R"("repeatRule":null,"createdAt":"T","updatedAt":"T","sortOrder":0})"},
        DefaultCase{"filter",
                    default_text<SavedFilter>(
                        &read_saved_filters,
                        [](const SavedFilter& r, json::TextWriter& o) { write_saved_filter(r, o); }),
                    R"({"id":"ID","name":"","scope":"today","listFilter":"open","tagIds":[],"priorities":[],)"
                    R"("reminder":"all","createdAt":"T","updatedAt":"T","sortOrder":0})"},
        DefaultCase{"reminder",
                    default_text<AdvancedReminder>(
                        &read_advanced_reminders,
                        [](const AdvancedReminder& r, json::TextWriter& o) { write_advanced_reminder(r, o); }),
                    R"({"id":"ID","sourcePlanId":null,"repeatUntilDone":false,"todoId":"","remindAt":"T",)"
                    R"("kind":"custom","label":"","offsetMinutes":null,"repeatIntervalMinutes":null,)"
                    R"("repeatRemaining":0,"status":"scheduled","firedAt":null,"dismissedAt":null,)"
                    R"("createdAt":"T","updatedAt":"T"})"},
        DefaultCase{"migration",
                    [] {
                        // Read directly and not through default_text, because this is a single
                        // object and not a list, and it has no id or times to replace. value()
                        // throws if the read fails, which GoogleTest reports as a failure of this
                        // case.
                        auto migration = read_migration_info(Json::object());
                        json::TextWriter out;
                        write_migration_info(migration.value(), out);
                        return out.take();
                    },
                    R"({"importedLegacyData":false,"legacySource":null,"importedAt":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SideRecordsTest, BuildersMakeDistinctRecordsWithOneClockReading) {
    // Two calls must not share an id, so a default cannot be a record built once and handed out
    // again.
    EXPECT_NE(default_tag_record().id, default_tag_record().id);
    const AdvancedReminder reminder = default_advanced_reminder();
    // A clock read anew for each field could give times that differ in their fraction; equality
    // requires one reading for all three.
    EXPECT_EQ(reminder.remind_at, reminder.created_at);
    EXPECT_EQ(reminder.updated_at, reminder.created_at);
    const TodoTemplate item = default_todo_template();
    EXPECT_EQ(item.updated_at, item.created_at);
    // A template starts without an offset, whereas a preset starts with an offset of zero days.
    EXPECT_FALSE(item.due_offset_days.has_value());
    EXPECT_EQ(default_quick_add_preset().due_offset_days, 0);
}

// Gives the written text of the first preset, or the error text when the list is refused. The
// input must hold at least one record, because at(0) throws on an empty list.
std::string preset_text(const char* input) {
    auto presets = read_quick_add_presets(Json::parse(input));
    if (!presets)
        return presets.error();
    json::TextWriter out;
    write_quick_add_preset(presets->at(0), out);
    return out.take();
}

// A missing key takes the default of 0, but an explicit null means no offset and must not turn
// into 0. The comma in each searched text closes the number, so 365 cannot match the start of
// 3650.
TEST(QuickAddPresetTest, MissingOffsetIsZeroButNullStaysNull) {
    EXPECT_NE(preset_text(R"([{"id":"p"}])").find(R"("dueOffsetDays":0,)"), std::string::npos);
    EXPECT_NE(preset_text(R"([{"id":"p","dueOffsetDays":null}])").find(R"("dueOffsetDays":null,)"),
              std::string::npos);
    EXPECT_NE(preset_text(R"([{"id":"p","dueOffsetDays":365}])").find(R"("dueOffsetDays":365,)"),
              std::string::npos);
}

// Works as preset_text does, for the first reminder in the list.
std::string reminder_text(const char* input) {
    auto reminders = read_advanced_reminders(Json::parse(input));
    if (!reminders)
        return reminders.error();
    json::TextWriter out;
    write_advanced_reminder(reminders->at(0), out);
    return out.take();
}

TEST(AdvancedReminderTest, CalendarRuleIsSortedAndLeftOutWhenAbsent) {
    const std::string sorted = reminder_text(
        R"([{"cycleMode":"calendar","calendarRule":{"times":["09:00","18:30"],"frequency":"weekly",)"
        R"("weekdays":[1,5],"monthDay":"last"}}])");
    // The rule's keys are sorted, from times, frequency, weekdays, monthDay to frequency,
    // monthDay, times, weekdays, while the items in its arrays keep their order. The neighbouring
    // keys in the searched text also pin where the rule stands in the record.
    EXPECT_NE(
        sorted.find(R"("repeatIntervalMinutes":null,"cycleMode":"calendar","calendarRule":)"
                    R"({"frequency":"weekly","monthDay":"last","times":["09:00","18:30"],"weekdays":[1,5]},)"
                    R"("repeatRemaining":0,)"),
        std::string::npos)
        << sorted;
    // A null and a missing key are treated alike here: neither is written back, unlike
    // repeatIntervalMinutes, which is written as null.
    for (const char* absent : {R"([{"calendarRule":null,"cycleMode":null}])", "[{}]"}) {
        const std::string text = reminder_text(absent);
        EXPECT_EQ(text.find("calendarRule"), std::string::npos) << text;
        EXPECT_EQ(text.find("cycleMode"), std::string::npos) << text;
    }
}

struct FailCase {
    const char* name;
    // Performs the read and gives its error text, or a marker text if the read succeeds.
    std::function<std::string()> error_of;
    const char* error;
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

// Generic over the reader, since the result types differ between lists and single records. Only
// the pointer to `input` is kept, so the text must outlive the returned function, as a string
// literal does.
template <class Read>
std::function<std::string()> failing(Read read, const char* input) {
    return [read, input]() -> std::string {
        auto result = read(Json::parse(input));
        // The marker equals none of the expected errors, so a read that wrongly succeeds fails the
        // comparison.
        return result ? std::string("read succeeded") : result.error();
    };
}

class SideFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(SideFailTest, NamesTheFailure) {
    EXPECT_EQ(GetParam().error_of(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SideFailTest,
    ::testing::Values(
        FailCase{"tags_not_a_list", failing(&read_tag_records, R"({})"),
                 "invalid type: map, expected a sequence"},
        FailCase{"tag_surplus", failing(&read_tag_records, R"([["i","n","#fff",0,1]])"),
                 "invalid length 5, expected fewer elements in array"},
        FailCase{"template_step_array", failing(&read_todo_templates, R"([{"steps":[[]]}])"),
                 "invalid type: sequence, expected struct TodoStep"},
        FailCase{"template_offset_float", failing(&read_todo_templates, R"([{"dueOffsetDays":1.0}])"),
                 "invalid type: floating point `1.0`, expected i64"},
        FailCase{"filter_priority_text", failing(&read_saved_filters, R"([{"priorities":[1,"2"]}])"),
                 "invalid type: string \"2\", expected i64"},
        FailCase{"reminder_remaining_bool",
                 failing(&read_advanced_reminders, R"([{"repeatRemaining":true}])"),
                 "invalid type: boolean `true`, expected i64"},
        FailCase{"reminder_as_number", failing(&read_advanced_reminders, "[3]"),
                 "invalid type: integer `3`, expected struct AdvancedReminder"},
        FailCase{"migration_flag_null", failing(&read_migration_info, R"({"importedLegacyData":null})"),
                 "invalid type: null, expected a boolean"},
        FailCase{"draft_without_content", failing(&read_timeline_remark_draft, R"({"todoId":"t"})"),
                 "missing field `content`"},
        FailCase{"draft_without_todo", failing(&read_timeline_remark_draft, R"({"content":"c"})"),
                 "missing field `todoId`"},
        FailCase{"draft_short_array", failing(&read_timeline_remark_draft, R"(["t"])"),
                 "invalid length 1, expected struct TimelineRemarkDraft with 2 elements"},
        FailCase{"draft_content_null",
                 failing(&read_timeline_remark_draft, R"({"todoId":"t","content":null})"),
                 "invalid type: null, expected a string"},
        FailCase{"drafts_second_bad",
                 failing(&read_timeline_remark_drafts, R"([{"todoId":"t","content":"c"},{}])"),
                 "missing field `todoId`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineRemarkDraftTest, ReadsObjectsAndPairs) {
    const auto drafts = read_timeline_remark_drafts(
        Json::parse(R"([{"content":"zq-rich-note-v1:{}","todoId":"t1","extra":1},["t2","x"]])"));
    ASSERT_TRUE(drafts.has_value()) << drafts.error();
    EXPECT_EQ(*drafts, (std::vector<TimelineRemarkDraft>{{"t1", "zq-rich-note-v1:{}"}, {"t2", "x"}}));
}

TEST(TodoTemplateTest, StepsKeepTheirExtraKeysThroughTheTemplate) {
    const auto templates =
        read_todo_templates(Json::parse(R"([{"id":"tp","steps":[{"parentStepId":"a","id":"b"}]}])"));
    ASSERT_TRUE(templates.has_value()) << templates.error();
    json::TextWriter out;
    write_todo_template(templates->at(0), out);
    // parentStepId is not a field the step reader knows by name here, yet it has to come back, and
    // it is expected ahead of the id as in the input. The missing title is filled in as an empty
    // text.
    EXPECT_NE(out.text().find(R"("steps":[{"parentStepId":"a","id":"b","title":"",)"), std::string::npos)
        << out.text();
    // The value tree must carry the extra key too, not just the text form.
    const Json tree = todo_template_to_json_value(templates->at(0));
    EXPECT_EQ(tree["steps"][0]["parentStepId"], "a");
}

// Each record has two writers, one for text and one for a value tree. Parsing the text and
// comparing it with the tree shows a field that only one of them writes or names differently; the
// order of keys plays no part in this comparison.
TEST(SideRecordsTest, ValueTreesMatchTheTextForms) {
    AdvancedReminder reminder = default_advanced_reminder();
    // Set so that the optional rule is present, since a default reminder leaves it out of the
    // text.
    reminder.calendar_rule = Json::parse(R"({"times":["09:00"],"frequency":"daily"})");
    json::TextWriter reminder_out;
    write_advanced_reminder(reminder, reminder_out);
    EXPECT_EQ(advanced_reminder_to_json_value(reminder), Json::parse(reminder_out.text()));

    SavedFilter filter = default_saved_filter();
    // Arrays compare item by item, so both forms must give the priorities in the same order.
    filter.priorities = {3, 1};
    json::TextWriter filter_out;
    write_saved_filter(filter, filter_out);
    EXPECT_EQ(saved_filter_to_json_value(filter), Json::parse(filter_out.text()));

    const QuickAddPreset preset = default_quick_add_preset();
    json::TextWriter preset_out;
    write_quick_add_preset(preset, preset_out);
    EXPECT_EQ(quick_add_preset_to_json_value(preset), Json::parse(preset_out.text()));

    // Built by position: the imported flag, the source and the time of import, whose absence has
    // to appear as null.
    const Json migration = migration_info_to_json_value(MigrationInfo{true, "/old", std::nullopt});
    EXPECT_EQ(migration,
              Json::parse(R"({"importedAt":null,"importedLegacyData":true,"legacySource":"/old"})"));
    EXPECT_EQ(tag_record_to_json_value(TagRecord{"g", "n", "#000000", 2}),
              Json::parse(R"({"color":"#000000","id":"g","name":"n","sortOrder":2})"));
}

}  // namespace
}  // namespace quorvelle::model
