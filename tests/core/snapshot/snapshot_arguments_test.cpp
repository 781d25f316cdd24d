/*
 * Checks the readers that turn a JSON argument into a value held in std::any, one for an
 * AppSnapshot and one for a list of timeline remark drafts. They are called directly, without a
 * command or a store, and return either the value or an error text.
 */
#include "snapshot/snapshot_arguments.h"

#include <gtest/gtest.h>

#include "model/app_snapshot.h"

namespace quorvelle::snapshot {
namespace {

TEST(SnapshotArgumentsTest, SnapshotReaderHoldsTheSnapshot) {
    const auto read = app_snapshot_argument_reader();
    // A parsed argument has kept the last of a repeated key.
    const auto value = read(model::Json::parse(R"({"schemaVersion":17,"todos":[{"title":"a","title":"b"}]})"));
    ASSERT_TRUE(value.has_value()) << value.error();
    // Refers to the object inside the any without copying it, and throws if the reader stored
    // another type.
    const auto& snapshot = std::any_cast<const model::AppSnapshot&>(*value);
    EXPECT_EQ(snapshot.schema_version, 17);
    EXPECT_EQ(snapshot.todos.at(0).title, "b");
}

TEST(SnapshotArgumentsTest, ReadersGiveTheReaderText) {
    const struct {
        commands::RecordReader read;
        const char* input;
        const char* error;
    } cases[] = {
        {app_snapshot_argument_reader(), R"({"todos":null})", "invalid type: null, expected a sequence"},
        {app_snapshot_argument_reader(), R"("x")", "invalid type: string \"x\", expected struct AppSnapshot"},
        {timeline_remark_drafts_argument_reader(), R"([{"todoId":"t"}])", "missing field `content`"},
        {timeline_remark_drafts_argument_reader(), "{}", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        const auto value = c.read(model::Json::parse(c.input));
        ASSERT_FALSE(value.has_value()) << c.input;
        // Compares the whole message, quotes and backticks included, so rewording a reader's error
        // breaks its case here.
        EXPECT_EQ(value.error(), c.error);
    }
}

TEST(SnapshotArgumentsTest, DraftsReaderHoldsTheList) {
    const auto value =
        timeline_remark_drafts_argument_reader()(model::Json::parse(R"([{"todoId":"t","content":"c"}])"));
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(std::any_cast<const std::vector<model::TimelineRemarkDraft>&>(*value),
              (std::vector<model::TimelineRemarkDraft>{{"t", "c"}}));
}

}  // namespace
}  // namespace quorvelle::snapshot
