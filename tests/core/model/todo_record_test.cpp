/*
 * Checks how to-do records, their steps, completion time changes and timeline sources turn from
 * JSON into structs and back into text. The usual path parses a literal, hands the tree to a
 * reader that gives either a value or an error text, and compares the writer's output as an exact
 * string, so key order and written nulls count as much as the values. Unknown keys are handled in
 * two ways: a record drops them, while a step keeps them and writes them out again. Failing reads
 * are compared by their whole error text.
 */
#include "model/todo_record.h"

#include <optional>

#include <gtest/gtest.h>

#include "core/model/model_test_support.h"

namespace quorvelle::model {
namespace {

// Each call starts with a new writer, so the text holds this one record and nothing from an
// earlier call.
std::string text_of(const TodoRecord& todo) {
    json::TextWriter out;
    write_todo_record(todo, out);
    return out.take();
}

std::string text_of(const TodoStep& step) {
    json::TextWriter out;
    write_todo_step(step, out);
    return out.take();
}

// The default to-do as written, its fresh id and creation time replaced by "ID" and "T".
constexpr const char* kDefaultTodoText =
    R"({"id":"ID","title":"","isDone":false,"progressPercent":0,"progressVisible":null,"progressMode":null,)"
    R"("repeatUntil":null,"createdAt":"T","completedAt":null,"updatedAt":null,"completionTimeChanges":[],)"
    R"("dueDate":null,"dueEndDate":null,"remindAt":null,"reminderFired":false,"reminderAcknowledgedAt":null,)"
    R"("notes":"","sortOrder":0,"priority":0,"categoryId":"","tagIds":[],"repeatRule":null,)"
    R"("repeatAheadCount":null,"repeatContentVersion":null,"repeatSeriesId":null,"repeatParentId":null,)"
    R"("repeatOccurrenceDate":null,"steps":[],"deletedAt":null,"isPinned":false,"pinOrder":0})";

// The error is streamed only when the expectation fails, which is the only time the result holds
// one. A failed read then goes on with a default record, so the calling test still reports its own
// mismatches instead of reaching into a missing value.
TodoRecord read_ok(const char* text) {
    auto todo = read_todo_record(Json::parse(text));
    EXPECT_TRUE(todo.has_value()) << text << ": " << todo.error();
    return todo.value_or(TodoRecord{});
}

TEST(TodoRecordTest, EmptyObjectTakesAFreshDefaultAndWritesTheFixedText) {
    TodoRecord first = read_ok("{}");
    const TodoRecord second = read_ok("{}");
    EXPECT_TRUE(testing::is_fresh_id(first.id)) << first.id;
    EXPECT_TRUE(testing::is_local_timestamp(first.created_at)) << first.created_at;
    // Two reads of the same input must differ here, which shows that the id is made for each read
    // and not once for the program.
    EXPECT_NE(first.id, second.id);
    // Of the times, only the creation time is filled in by default; the update time stays empty
    // and is written as null.
    EXPECT_FALSE(first.updated_at.has_value());
    first.id = "ID";
    first.created_at = "T";
    EXPECT_EQ(text_of(first), kDefaultTodoText);
}

// Compares with the same constant as the empty read, so a default changed in the builder but not
// in the reader, or the other way round, makes one of the two tests fail.
TEST(TodoRecordTest, DefaultBuilderMatchesTheEmptyRead) {
    TodoRecord built = default_todo_record();
    EXPECT_TRUE(testing::is_fresh_id(built.id));
    EXPECT_TRUE(testing::is_local_timestamp(built.created_at));
    built.id = "ID";
    built.created_at = "T";
    EXPECT_EQ(text_of(built), kDefaultTodoText);
}

// Pairs of inputs that must write the same text (ids and times given, so the texts are comparable).
struct SameTextCase {
    // Also becomes the end of the GoogleTest test name, so it must be unique in its list and hold
    // only letters, digits and underscores.
    const char* name;
    const char* left;
    const char* right;
};

// GoogleTest finds this overload through the namespace of its argument. Without it, a failing
// parameter would be printed as the raw bytes of three pointers.
void PrintTo(const SameTextCase& c, std::ostream* os) {
    *os << c.name;
}

class TodoOmissionTest : public ::testing::TestWithParam<SameTextCase> {};

// Both sides pass through the reader and the writer, so the test compares what survives the round
// trip and not the inputs themselves.
TEST_P(TodoOmissionTest, OmittedKeysWriteLikeMissingOnes) {
    EXPECT_EQ(text_of(read_ok(GetParam().left)), text_of(read_ok(GetParam().right)));
}

// A false scheduleHasTime, a null listId and empty title lists leave no key in the output, unlike
// fields such as isDone or dueDate, which are written even when false or null. The last case also
// shows that keys are matched by exact case: "Title" is unknown and does not fill the title.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodoOmissionTest,
    ::testing::Values(SameTextCase{"schedule_has_time_false",
                                   R"({"id":"a","createdAt":"t","scheduleHasTime":false})",
                                   R"({"id":"a","createdAt":"t"})"},
                      SameTextCase{"list_id_null", R"({"id":"a","createdAt":"t","listId":null})",
                                   R"({"id":"a","createdAt":"t"})"},
                      SameTextCase{"occurrence_edited_false",
                                   R"({"id":"a","createdAt":"t","repeatOccurrenceEdited":false})",
                                   R"({"id":"a","createdAt":"t"})"},
                      SameTextCase{"empty_title_lists",
                                   R"({"id":"a","createdAt":"t","titleReferences":[],"titleFormats":[]})",
                                   R"({"id":"a","createdAt":"t"})"},
                      SameTextCase{"source_null", R"({"id":"a","createdAt":"t","sourceTimelineRecord":null})",
                                   R"({"id":"a","createdAt":"t"})"},
                      SameTextCase{"unknown_key_dropped",
                                   R"({"id":"a","createdAt":"t","color":"red","Title":"x"})",
                                   R"({"id":"a","createdAt":"t"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TodoRecordTest, ConditionalKeysAppearInTheirPlaces) {
    // The keys come in an order unlike the written one, so the places checked below can only come
    // from the writer.
    const TodoRecord todo = read_ok(
        R"({"id":"a","createdAt":"t","scheduleHasTime":true,"listId":"__default__","repeatOccurrenceEdited":true,)"
        R"("sourceTimelineRecord":{"entryId":"e","noteId":"n","other":1},"titleFormats":[{"to":2,"from":0}]})");
    const std::string text = text_of(todo);
    // Each fragment includes the neighbours on both sides, which pins the place of the conditional
    // key and not just its presence. Here titleReferences is absent between the title and
    // titleFormats because it was not given, and the unknown "other" inside the source is dropped.
    // The source keeps a fixed order, noteId before entryId, which is not the alphabetical one.
    EXPECT_NE(text.find(R"("title":"","titleFormats":[{"from":0,"to":2}],)"
                        R"("sourceTimelineRecord":{"noteId":"n","entryId":"e"},"isDone":false,)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("dueEndDate":null,"scheduleHasTime":true,"remindAt":null,)"), std::string::npos);
    EXPECT_NE(text.find(R"("categoryId":"","listId":"__default__","tagIds":[],)"), std::string::npos);
    EXPECT_NE(
        text.find(R"("repeatContentVersion":null,"repeatOccurrenceEdited":true,"repeatSeriesId":null,)"),
        std::string::npos);
}

TEST(TodoRecordTest, TitleReferencesComeBackWithSortedKeys) {
    // The five keys of the reference go in unsorted and come out in alphabetical order, from
    // followTitle to to.
    const TodoRecord todo =
        read_ok(R"({"titleReferences":[{"to":4,"from":0,"label":"便签","noteId":"n1","followTitle":true}]})");
    EXPECT_NE(text_of(todo).find(
                  R"("titleReferences":[{"followTitle":true,"from":0,"label":"便签","noteId":"n1","to":4}])"),
              std::string::npos);
}

TEST(TodoRecordTest, ArrayFormFillsFieldsInOrderAndDefaultsTheRest) {
    // Positions follow the written key order with the conditional keys counted in: id, title,
    // titleReferences, titleFormats, sourceTimelineRecord, isDone, progressPercent. So true is the
    // sixth element and 50 the seventh. The array may stop early; createdAt, which comes later,
    // takes a fresh local time just as a missing key does.
    const TodoRecord todo = read_ok(R"(["t1","买菜",[],[],null,true,50])");
    EXPECT_EQ(todo.id, "t1");
    EXPECT_EQ(todo.title, "买菜");
    EXPECT_TRUE(todo.is_done);
    EXPECT_EQ(todo.progress_percent, 50);
    EXPECT_TRUE(testing::is_local_timestamp(todo.created_at));
}

struct FailCase {
    const char* name;
    const char* input;
    // Compared as a whole with the reader's error, so a change of wording in the reader needs the
    // same change here.
    const char* error;
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name << " " << c.input;
}

class TodoFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(TodoFailTest, NamesTheFirstValueThatCannotBeRead) {
    const auto todo = read_todo_record(Json::parse(GetParam().input));
    // The record is written out only if the read wrongly succeeds, so it is not touched when there
    // is none.
    ASSERT_FALSE(todo.has_value()) << text_of(*todo);
    EXPECT_EQ(todo.error(), GetParam().error);
}

// A key given as null is not the same as a missing key: isDone and steps have defaults when left
// out, yet null is an error for both. In arrays one element too many is refused: a source takes 2,
// so 3 fail, and a record takes 37, so the text in place 38 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodoFailTest,
    ::testing::Values(
        FailCase{"title_number", R"({"title":5})", "invalid type: integer `5`, expected a string"},
        FailCase{"done_text", R"({"isDone":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        FailCase{"done_null", R"({"isDone":null})", "invalid type: null, expected a boolean"},
        FailCase{"progress_visible_number", R"({"progressVisible":1})",
                 "invalid type: integer `1`, expected a boolean"},
        FailCase{"tag_ids_object", R"({"tagIds":{}})", "invalid type: map, expected a sequence"},
        FailCase{"tag_id_number", R"({"tagIds":["a",1]})", "invalid type: integer `1`, expected a string"},
        FailCase{"pin_order_fraction", R"({"pinOrder":1.5})",
                 "invalid type: floating point `1.5`, expected i64"},
        FailCase{"steps_null", R"({"steps":null})", "invalid type: null, expected a sequence"},
        FailCase{"step_string", R"({"steps":["x"]})", "invalid type: string \"x\", expected struct TodoStep"},
        FailCase{"change_number", R"({"completionTimeChanges":[1]})",
                 "invalid type: integer `1`, expected struct CompletionTimeChange"},
        FailCase{"source_without_note", R"({"sourceTimelineRecord":{"entryId":"e"}})",
                 "missing field `noteId`"},
        FailCase{"source_empty_array", R"({"sourceTimelineRecord":[]})",
                 "invalid length 0, expected struct TimelineRecordSource with 2 elements"},
        FailCase{"source_three_elements", R"({"sourceTimelineRecord":["n","e","x"]})",
                 "invalid length 3, expected fewer elements in array"},
        FailCase{"todo_surplus",
                 R"([)"
                 R"("i","t",[],[],null,false,0,null,null,null,"c",null,null,[],null,null,false,)"
                 R"(null,false,null,"",0,0,"",null,[],null,null,null,false,null,null,null,[],)"
                 R"(null,false,0,"surplus"])",
                 "invalid length 38, expected fewer elements in array"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TodoStepTest, EmptyObjectIsTheEmptyStep) {
    const auto step = read_todo_step(Json::object());
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(step->id, "");
    EXPECT_EQ(text_of(*step),
              R"({"id":"","title":"","isDone":false,"notes":"","priority":0,"dueDate":null,"remindAt":null,)"
              R"("reminderFired":false})");
}

TEST(TodoStepTest, KeepsUnknownKeysAndWritesThemFirstInByteOrder) {
    // "Id" differs from the field "id" by case alone and therefore counts as unknown, which makes
    // four kept keys with zeta, parentStepId and advancedReminders. In byte order capitals come
    // before small letters, so "Id" leads, and the keys inside zeta are sorted as well.
    const auto step = read_todo_step(Json::parse(
        R"({"zeta":{"b":2,"a":1},"id":"s1","parentStepId":"s0","advancedReminders":[],"Id":"other"})"));
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(step->id, "s1");
    EXPECT_EQ(step->kept.size(), 4u);
    EXPECT_EQ(text_of(*step),
              R"({"Id":"other","advancedReminders":[],"parentStepId":"s0","zeta":{"a":1,"b":2},"id":"s1",)"
              R"("title":"","isDone":false,"notes":"","priority":0,"dueDate":null,"remindAt":null,)"
              R"("reminderFired":false})");
}

TEST(TodoStepTest, KeptKeysNamingAFieldAreNotWrittenTwice) {
    TodoStep step;
    // The reader is bypassed to put a field name among the kept keys. The writer must skip it,
    // since writing both would give an object with two "id" keys; the field's own empty id is the
    // one that stays, after the kept "a".
    step.kept = {{"id", Json("ghost")}, {"a", Json(1)}};
    EXPECT_EQ(text_of(step).find("ghost"), std::string::npos);
    EXPECT_TRUE(text_of(step).starts_with(R"({"a":1,"id":"",)"));
}

TEST(TodoStepTest, ValueTreeHoldsKeptKeysBesideTheFields) {
    const auto step = read_todo_step(Json::parse(R"({"parentStepId":"s0","title":"x"})"));
    ASSERT_TRUE(step.has_value());
    const Json tree = todo_step_to_json_value(*step);
    EXPECT_EQ(tree["parentStepId"], "s0");
    EXPECT_EQ(tree["title"], "x");
    EXPECT_TRUE(tree["dueDate"].is_null());
    // Eight fields, written even when empty, and the one kept key.
    EXPECT_EQ(tree.size(), 9u);
}

TEST(CompletionTimeChangeTest, EmptyObjectHasNoPreviousAndEmptyTexts) {
    // Missing texts become empty strings, while a missing previous time stays null; the unknown
    // "x" is dropped, as in a record.
    const auto changes = read_completion_changes(Json::parse(R"([{},{"previousCompletedAt":"a","x":1}])"));
    ASSERT_TRUE(changes.has_value()) << changes.error();
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ((*changes)[0], CompletionTimeChange{});
    EXPECT_EQ((*changes)[1].previous_completed_at, "a");
    json::TextWriter out;
    write_completion_changes(*changes, out);
    EXPECT_EQ(out.text(), R"([{"previousCompletedAt":null,"completedAt":"","changedAt":""},)"
                          R"({"previousCompletedAt":"a","completedAt":"","changedAt":""}])");
}

TEST(TimelineRecordSourceTest, ObjectOrPairReadsAndWritesNoteIdFirst) {
    // The pair form is positional, noteId then entryId, so both inputs must give the same source
    // although the object names them the other way round.
    for (const char* input : {R"({"entryId":"e","noteId":"n"})", R"(["n","e"])"}) {
        const auto source = read_timeline_source(Json::parse(input));
        ASSERT_TRUE(source.has_value()) << source.error();
        // The inner parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*source, (TimelineRecordSource{"n", "e"}));
        json::TextWriter out;
        write_timeline_source(*source, out);
        EXPECT_EQ(out.text(), R"({"noteId":"n","entryId":"e"})");
    }
}

}  // namespace
}  // namespace quorvelle::model
