#include "model/column_texts.h"

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "model/record_io.h"

namespace quorvelle::model {
namespace {

TodoStep step_with_kept_keys() {
    TodoStep step;
    step.id = "s1";
    step.title = "步骤";
    step.kept = {{"parentStepId", Json("s0")}, {"completedAt", Json(nullptr)}};
    return step;
}

// Each case wraps its call in a function because the writers take different argument types. The
// call runs inside the test, not while the table is being built.
struct WriteCase {
    const char* name;
    std::function<std::string()> write;
    const char* text;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ColumnWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ColumnWriteTest, WritesTheColumnText) {
    EXPECT_EQ(GetParam().write(), GetParam().text);
}

// Free JSON values come out with sorted keys, so to, noteId, from becomes from, noteId, to, while
// the typed records keep a fixed field order. A missing previousCompletedAt is written as null,
// not left out. An absent calendar rule gives no text at all, which value_or turns into the word
// NULL so that it can be compared as a string.
INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnWriteTest,
    ::testing::Values(
        WriteCase{"references_empty", [] { return json_list_to_text({}); }, "[]"},
        WriteCase{"references_sorted",
                  [] {
                      return json_list_to_text({Json::parse(R"({"to":2,"noteId":"n","from":0})"), Json(1.0)});
                  },
                  R"([{"from":0,"noteId":"n","to":2},1.0])"},
        WriteCase{"tag_ids",
                  [] {
                      return tag_ids_to_text({"a", "b\"c"});
                  },
                  R"(["a","b\"c"])"},
        WriteCase{"tag_ids_empty", [] { return tag_ids_to_text({}); }, "[]"},
        WriteCase{"priorities",
                  [] {
                      return priorities_to_text({3, 0, -1});
                  },
                  "[3,0,-1]"},
        WriteCase{
            "steps_kept_first", [] { return write_todo_steps({step_with_kept_keys()}); },
            R"([{"completedAt":null,"parentStepId":"s0","id":"s1","title":"步骤","isDone":false,"notes":"",)"
            R"("priority":0,"dueDate":null,"remindAt":null,"reminderFired":false}])"},
        WriteCase{"steps_empty", [] { return write_todo_steps({}); }, "[]"},
        WriteCase{"changes",
                  [] {
                      return write_completion_changes({{std::nullopt, "b", "c"}, {"a", "b", "c"}});
                  },
                  R"([{"previousCompletedAt":null,"completedAt":"b","changedAt":"c"},)"
                  R"({"previousCompletedAt":"a","completedAt":"b","changedAt":"c"}])"},
        WriteCase{"source",
                  [] {
                      return write_timeline_source({"n1", "e1"});
                  },
                  R"({"noteId":"n1","entryId":"e1"})"},
        WriteCase{"calendar_rule",
                  [] {
                      return calendar_rule_to_text(Json::parse(R"({"times":["09:00"],"frequency":"daily"})"))
                          .value_or("NULL");
                  },
                  R"({"frequency":"daily","times":["09:00"]})"},
        WriteCase{"calendar_rule_absent", [] { return calendar_rule_to_text(std::nullopt).value_or("NULL"); },
                  "NULL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnTextsTest, WrittenTextsReadBack) {
    const std::vector<TodoStep> steps{step_with_kept_keys(), TodoStep{}};
    // Comparing an expected with a plain value is true only if it holds a value and that value is
    // equal, so a failed read fails the check without a separate test. The kept keys take part in
    // this comparison too.
    EXPECT_EQ(read_todo_steps_text(write_todo_steps(steps)), steps);
    const std::vector<CompletionTimeChange> changes{{"a", "b", "c"}};
    EXPECT_EQ(read_completion_changes_text(write_completion_changes(changes)), changes);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(read_timeline_source_text(write_timeline_source({"n", "e"})), (TimelineRecordSource{"n", "e"}));
    EXPECT_EQ(read_tag_ids_text(tag_ids_to_text({"x", "y"})), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(read_priorities_text(priorities_to_text({2, 1})), (std::vector<std::int64_t>{2, 1}));
    const std::vector<Json> references{Json::parse(R"({"a":1})"), Json("x")};
    EXPECT_EQ(read_json_list_text(json_list_to_text(references)), references);
}

// Reduces results of different value types to one type, so that a single table can hold cases for
// all the readers. Success gives nullopt, which the test then reports as the failure.
template <class T>
std::optional<std::string> error_of(const std::expected<T, std::string>& result) {
    if (result)
        return std::nullopt;
    return result.error();
}

struct BadTextCase {
    const char* name;
    std::function<std::optional<std::string>()> read;
    // When left null, the case requires only that the read fails.
    const char* error = nullptr;  // the exact text where it matters
};

void PrintTo(const BadTextCase& c, std::ostream* os) {
    *os << c.name;
}

class ColumnBadTextTest : public ::testing::TestWithParam<BadTextCase> {};

// The loader turns each of these into an empty list (or no source); here they must fail.
TEST_P(ColumnBadTextTest, Fails) {
    const auto error = GetParam().read();
    // Must be an ASSERT: the next lines dereference the optional.
    ASSERT_TRUE(error.has_value());
    if (GetParam().error) {
        EXPECT_EQ(*error, GetParam().error);
    }
}

// The first three cases are malformed JSON and leave the message open; the rest are well-formed
// JSON of the wrong shape and fix it word for word. A repeated known field such as id is an error,
// unlike a repeated unknown key, which is tested further down.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColumnBadTextTest,
    ::testing::Values(
        BadTextCase{"steps_not_json", [] { return error_of(read_todo_steps_text("[{")); }},
        BadTextCase{"steps_empty_text", [] { return error_of(read_todo_steps_text("")); }},
        BadTextCase{"steps_trailing_text", [] { return error_of(read_todo_steps_text("[] x")); }},
        BadTextCase{"steps_object", [] { return error_of(read_todo_steps_text("{}")); },
                    "invalid type: map, expected a sequence"},
        BadTextCase{"steps_duplicate_field",
                    [] { return error_of(read_todo_steps_text(R"([{"id":"a","id":"b"}])")); },
                    "duplicate field `id`"},
        BadTextCase{"changes_wrong_type",
                    [] { return error_of(read_completion_changes_text(R"([{"completedAt":1}])")); },
                    "invalid type: integer `1`, expected a string"},
        BadTextCase{"source_without_entry",
                    [] { return error_of(read_timeline_source_text(R"({"noteId":"n"})")); },
                    "missing field `entryId`"},
        BadTextCase{"source_null", [] { return error_of(read_timeline_source_text("null")); },
                    "invalid type: null, expected struct TimelineRecordSource"},
        BadTextCase{"tag_ids_numbers", [] { return error_of(read_tag_ids_text("[1]")); },
                    "invalid type: integer `1`, expected a string"},
        BadTextCase{"priorities_floats", [] { return error_of(read_priorities_text("[1.5]")); },
                    "invalid type: floating point `1.5`, expected i64"},
        BadTextCase{"list_not_array", [] { return error_of(read_json_list_text(R"({"a":1})")); },
                    "invalid type: map, expected a sequence"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnTextsTest, StepKeysOutsideTheFieldsKeepTheirLastValue) {
    const auto steps = read_todo_steps_text(R"([{"extra":1,"extra":2}])");
    ASSERT_TRUE(steps.has_value()) << steps.error();
    EXPECT_EQ(steps->at(0).kept.at("extra"), 2);
}

// Step texts near the edges of what a plain list is: each must read exactly as the general reader
// reads it, value or error text.
constexpr const char* kStepTexts[] = {
    R"([{"id":"a","title":"标题","isDone":true,"notes":"n","priority":2,"dueDate":"d","remindAt":null,"reminderFired":false}])",
    R"([{"id":"a\"b"}])",
    R"([{"priority":-9223372036854775808},{"priority":999999999999999999},{"priority":-0}])",
    R"([{"priority":1000000000000000000}])",
    R"([{"priority":01}])",
    R"([{"priority":-}])",
    R"([{"priority":1.0}])",
    R"([{"priority":1e2}])",
    R"([{"isDone":tru}])",
    R"([{"isDone":truex}])",
    R"([{"isDone":null}])",
    R"([{"dueDate":nul}])",
    R"([{"title":null}])",
    R"([{"id":"a"},])",
    R"([{"id":"a",}])",
    R"([{"id" "a"}])",
    R"([{"id":"a"}{"id":"b"}])",
    R"([{"reminderFired":false,"reminderFired":true}])",
    R"([{"Id":"a"}])",
    R"([[]])",
    R"([null])",
    " [ { } , {\"id\" :\t\"x\"\r\n} ] ",
    "[{\"id\":\"\x7F\"}]",
    "[{\"id\":\"\x1F\"}]",
    "[{\"id\":\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"}]",
    "[{\"id\":\"\xC1\xBF\"}]",
    "[{\"id\":\"\xE0\x9F\xBF\"}]",
    "[{\"id\":\"\xED\xA0\x80\"}]",
    "[{\"id\":\"\xF0\x8F\xBF\xBF\"}]",
    "[{\"id\":\"\xF4\x90\x80\x80\"}]",
    "[{\"id\":\"\xF5\x80\x80\x80\"}]",
    "[{\"id\":\"\xE2\x82\"}]",
    "[{\"id\":\"\xE2\x82",
    "\xEF\xBB\xBF[]",
    "[",
    "[{",
    "[{\"id\"",
    "",
};

// Being void, this helper may use ASSERT, which leaves only the helper and not the calling test.
// Once both results are known to agree on has_value, testing one of them is enough to make reading
// the value or the error of the other valid as well.
void expect_read_as_the_general_reader(std::string_view text) {
    const auto fast = read_todo_steps_text(text);
    const auto general = detail::read_text_as<std::vector<TodoStep>>(text);
    ASSERT_EQ(fast.has_value(), general.has_value()) << text;
    if (fast)
        EXPECT_EQ(*fast, *general) << text;
    else
        EXPECT_EQ(fast.error(), general.error()) << text;
}

// A written list of steps with every field set and one with none.
std::string written_steps() {
    // The set fields are split over two steps so that each flag appears as both true and false,
    // and each date as both text and null. The edits below then land next to every one of these
    // forms.
    TodoStep first;
    first.id = "step-1";
    first.title = "第一步：确认";
    first.is_done = true;
    first.priority = 3;
    first.due_date = "2025-03-10";
    TodoStep second;
    second.notes = "备注";
    second.remind_at = "2025-03-10T09:00:00Z";
    second.reminder_fired = true;
    return write_todo_steps({first, second, TodoStep{}});
}

// `check` on the written list with single bytes replaced, inserted or removed, until a check fails.
void for_each_edited_text(const std::function<void(const std::string&)>& check) {
    // The seed is fixed and the standard defines the output of mt19937, so each run makes the same
    // edits. Taking remainders keeps it that way across standard libraries, which a distribution
    // class would not guarantee.
    std::mt19937 random(17);
    const std::string written = written_steps();
    check(written);
    // JSON punctuation, number characters, the letters of true, false and null, and lone bytes
    // above 0x7F that can break a UTF-8 sequence. Such edits tend to give texts that are nearly
    // right, where two readers are most likely to differ.
    constexpr std::string_view kBytes = "\"\\{}[],: -.0123456789eEtrufalsn\x80\xBF\xC3\xE4\xF0\t\n";
    for (int round = 0; round < 4000; ++round) {
        std::string text = written;
        // One to three edits, counted once at the start: a draw with remainder 2 gives 3. Each
        // round starts again from the written text, so damage does not pile up, and the text stays
        // far too long for three removals to empty it, which the remainder by text.size() relies
        // on.
        for (int edit = 0, edits = 1 + static_cast<int>(random() % 3); edit < edits; ++edit) {
            const std::size_t at = random() % text.size();
            const char byte = kBytes[random() % kBytes.size()];
            switch (random() % 3) {
                case 0:
                    text[at] = byte;
                    break;
                case 1:
                    // The position is always below the current size, so a byte goes in before an
                    // existing one and never after the last.
                    text.insert(at, 1, byte);
                    break;
                default:
                    text.erase(at, 1);
                    break;
            }
        }
        check(text);
        // Stops at the first bad text instead of reporting thousands. HasFailure covers the whole
        // running test, so after a failure in the fixed table only the unedited text and one
        // edited text are still tried.
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(ColumnTextsTest, StepsReadAsTheGeneralReaderReadsThem) {
    // Each entry is passed as a C string, so one with a zero byte inside would be cut short there.
    for (const char* text : kStepTexts)
        expect_read_as_the_general_reader(text);
    for_each_edited_text([](const std::string& text) { expect_read_as_the_general_reader(text); });
}

// A text taken as the writer's own is passed on as it stands: it must be what reading and writing give.
void expect_passed_on_only_when_written_so(std::string_view text) {
    // A refusal is accepted without question, as it only means that the text has to be read and
    // written again. Wrongly refused texts are caught by the EXPECT_TRUE lines of the test below.
    if (!is_written_steps_text(text))
        return;
    auto steps = read_todo_steps_text(text);
    ASSERT_TRUE(steps.has_value()) << text;
    EXPECT_EQ(write_todo_steps(*steps), text);
}

TEST(ColumnTextsTest, OnlyStepsInTheWritersOwnFormArePassedOnAsTheyStand) {
    EXPECT_TRUE(is_written_steps_text(written_steps()));
    EXPECT_TRUE(is_written_steps_text("[]"));
    EXPECT_TRUE(is_written_steps_text(write_todo_steps({TodoStep{}})));
    TodoStep negative;
    negative.priority = -12;
    EXPECT_TRUE(is_written_steps_text(write_todo_steps({negative})));
    // A single step with default values, the base for the variants below.
    const std::string plain = write_todo_steps({TodoStep{}});
    // Changes the first match only. The searched piece must occur in the base text, otherwise find
    // gives npos and replace throws out_of_range.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = plain;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    for (const std::string& text :
         {std::string("[ ]"), std::string(" []"), replaced("\"priority\":0", "\"priority\":-0"),
          replaced("\"priority\":0", "\"priority\":00"), replaced("\"id\":\"\"", "\"id\":\"\\u0041\""),
          replaced("{", "{\"kept\":1,"), replaced(",\"reminderFired\":false", ""),
          replaced("\"title\":\"\",\"isDone\":false", "\"isDone\":false,\"title\":\"\""),
          replaced("\"isDone\":false", "\"isDone\": false"), write_todo_steps({step_with_kept_keys()}),
          replaced("\"notes\":\"\"", "\"notes\":\"\xC3\""), plain + "\n"}) {
        EXPECT_FALSE(is_written_steps_text(text)) << text;
        expect_passed_on_only_when_written_so(text);
    }
    for (const char* text : kStepTexts)
        expect_passed_on_only_when_written_so(text);
    for_each_edited_text([](const std::string& text) { expect_passed_on_only_when_written_so(text); });
}

// An empty list is a successful read of [], which sets it apart from the empty text, refused in
// the steps_empty_text case above.
TEST(ColumnTextsTest, AnEmptyListTextReadsAsEmpty) {
    EXPECT_EQ(read_todo_steps_text("[]"), std::vector<TodoStep>{});
    EXPECT_EQ(read_completion_changes_text("[]"), std::vector<CompletionTimeChange>{});
    EXPECT_EQ(read_tag_ids_text("[]"), std::vector<std::string>{});
    EXPECT_EQ(read_priorities_text("[]"), std::vector<std::int64_t>{});
    EXPECT_EQ(read_json_list_text("[]"), std::vector<Json>{});
}

}  // namespace
}  // namespace quorvelle::model
