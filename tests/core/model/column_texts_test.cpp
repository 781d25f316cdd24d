#include "model/column_texts.h"

#include <functional>

#include <gtest/gtest.h>

namespace quorvelle::model {
namespace {

TodoStep step_with_kept_keys() {
    TodoStep step;
    step.id = "s1";
    step.title = "步骤";
    step.kept = {{"parentStepId", Json("s0")}, {"completedAt", Json(nullptr)}};
    return step;
}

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
    EXPECT_EQ(read_todo_steps_text(write_todo_steps(steps)), steps);
    const std::vector<CompletionTimeChange> changes{{"a", "b", "c"}};
    EXPECT_EQ(read_completion_changes_text(write_completion_changes(changes)), changes);
    EXPECT_EQ(read_timeline_source_text(write_timeline_source({"n", "e"})), (TimelineRecordSource{"n", "e"}));
    EXPECT_EQ(read_tag_ids_text(tag_ids_to_text({"x", "y"})), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(read_priorities_text(priorities_to_text({2, 1})), (std::vector<std::int64_t>{2, 1}));
    const std::vector<Json> references{Json::parse(R"({"a":1})"), Json("x")};
    EXPECT_EQ(read_json_list_text(json_list_to_text(references)), references);
}

template <class T>
std::optional<std::string> error_of(const std::expected<T, std::string>& result) {
    if (result)
        return std::nullopt;
    return result.error();
}

struct BadTextCase {
    const char* name;
    std::function<std::optional<std::string>()> read;
    const char* error = nullptr;  // the exact text where it matters
};

void PrintTo(const BadTextCase& c, std::ostream* os) {
    *os << c.name;
}

class ColumnBadTextTest : public ::testing::TestWithParam<BadTextCase> {};

// The loader turns each of these into an empty list (or no source); here they must fail.
TEST_P(ColumnBadTextTest, Fails) {
    const auto error = GetParam().read();
    ASSERT_TRUE(error.has_value());
    if (GetParam().error) {
        EXPECT_EQ(*error, GetParam().error);
    }
}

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

}  // namespace
}  // namespace quorvelle::model
