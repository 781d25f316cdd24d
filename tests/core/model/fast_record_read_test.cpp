/*
 * Runs each input text through read_text_fast, read_text_as and read_app_snapshot_text and
 * compares what they give. Where the fast reader gives a value, it must equal the full reader's
 * both as a record and as written JSON. The combined reader must match the full reader on all
 * inputs, down to the error text. The case table also pins which texts the fast reader takes, so a
 * change that shifts work between the two readers fails here even when the values still agree. A
 * second test holds both readers to generated snapshots.
 */
#include "model/fast_record_read.h"

#include <string>

#include <gtest/gtest.h>

#include "core/store/snapshot_generator.h"

namespace quorvelle::model::detail {
namespace {

struct FastCase {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    std::string input;
    bool fast;  // whether the fast road reads it itself rather than leaving it to the full reader
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FastCase. The cut at 200 bytes keeps long inputs from flooding a failure message.
void PrintTo(const FastCase& c, std::ostream* os) {
    *os << c.name << " " << c.input.substr(0, 200);
}

class FastRecordReadTest : public ::testing::TestWithParam<FastCase> {};

// Records take fresh ids and times where their keys are missing, so the cases name them wherever a
// value reaches the records. Whatever the fast road reads is what the full reader reads; whatever it leaves, the full reader
// answers with its own value or text.
TEST_P(FastRecordReadTest, AgreesWithTheFullReaderOrLeavesItToIt) {
    const auto& c = GetParam();
    const auto fast = read_text_fast<AppSnapshot>(c.input);
    const auto full = read_text_as<AppSnapshot>(c.input);
    // A mismatch here does not end the test, so the checks below still tell whether the values
    // agree.
    EXPECT_EQ(fast.has_value(), c.fast);
    if (fast) {
        // A text the fast reader takes and the full reader refuses is a failure, and the lines
        // below dereference `full`.
        ASSERT_TRUE(full.has_value()) << full.error();
        EXPECT_EQ(snapshot_to_json(*fast), snapshot_to_json(*full));
        // Equal text alone would not show a difference in something the writer does not write.
        EXPECT_EQ(*fast, *full);
    }
    const auto both = read_app_snapshot_text(c.input);
    // Has to stop the test on a mismatch, because the branches below read the value or the error
    // of both results.
    ASSERT_EQ(both.has_value(), full.has_value());
    if (full)
        EXPECT_EQ(snapshot_to_json(*both), snapshot_to_json(*full));
    else
        EXPECT_EQ(both.error(), full.error());
}

// The object adds one level to `depth`: nested(2) gives {"settings":[[]]}, which is three levels
// deep.
std::string nested(int depth) {
    return R"({"settings":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// A false flag says only that the fast reader gives nothing; the full reader may accept or refuse
// the same text, and the test takes either. The numeric cases sit just past a limit: 256 for a u8,
// -1 for an unsigned count, 18446744073709551616 for a u64. The two NUL cases give the length 13
// explicitly, 12 visible characters and the NUL, because a string built from the bare literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastRecordReadTest,
    ::testing::Values(
        FastCase{"empty", "{}", true},
        FastCase{"records", R"({"schemaVersion":17,"todos":[{"id":"t","title":"买菜","createdAt":"c",)"
                            R"("steps":[{"id":"s","title":"x","isDone":true,"notes":"","priority":2,)"
                            R"("dueDate":null,"remindAt":"r","reminderFired":false,"extra":{"b":[1,-2,0.5]}}],)"
                            R"("tagIds":["a","b"],"progressPercent":40,"repeatAheadCount":3}],)"
                            R"("categories":[{"id":"c","createdAt":"c","updatedAt":"u","floatLeft":-3,"floatTop":1e2,"titleReferences":[{"z":1,"a":null}]}],)"
                            R"("settings":{"n":18446744073709551615,"m":-9223372036854775808,"s":"\u00e9\n"}})",
                 true},
        FastCase{"whitespace_around", " \n{\"todos\":[]}\t", true},
        FastCase{"negative_zero_integer", R"({"settings":{"x":-0}})", true},
        FastCase{"duplicate_record_key", R"({"todos":[{"title":"a","title":"b"}]})", false},
        FastCase{"duplicate_snapshot_key", R"({"tags":[],"tags":[]})", false},
        FastCase{"duplicate_step_field", R"({"todos":[{"steps":[{"id":"a","id":"b"}]}]})", false},
        FastCase{"duplicate_unknown_key", R"({"todos":[{"id":"t","createdAt":"c","x":1,"x":2}]})", true},
        FastCase{"duplicate_settings_member", R"({"settings":{"a":1,"a":2}})", false},
        FastCase{"duplicate_kept_step_key", R"({"todos":[{"id":"t","createdAt":"c","steps":[{"extra":1,"extra":2}]}]})", false},
        FastCase{"wrong_type", R"({"todos":[{"title":3}]})", false},
        FastCase{"float_for_integer", R"({"schemaVersion":17.0})", false},
        FastCase{"u8_out_of_range", R"({"todos":[{"progressPercent":256}]})", false},
        FastCase{"u32_negative", R"({"todos":[{"repeatAheadCount":-1}]})", false},
        FastCase{"record_as_array", R"({"tags":[["id","name","#fff",1]]})", false},
        FastCase{"step_as_array", R"({"todos":[{"steps":[["s"]]}]})", false},
        FastCase{"missing_required_field", R"({"todos":[{"sourceTimelineRecord":{"noteId":"n"}}]})", false},
        FastCase{"negative_zero_float", R"({"categories":[{"id":"c","createdAt":"c","updatedAt":"u","floatLeft":-0.0}]})", false},
        FastCase{"number_too_large", R"({"settings":1e400})", false},
        FastCase{"integer_beyond_u64", R"({"settings":18446744073709551616})", false},
        FastCase{"trailing_text", R"({"todos":[]} x)", false},
        FastCase{"nul_after_value", std::string("{\"todos\":[]}\0", 13), false},
        FastCase{"nul_inside_value", std::string("{\"todos\":\0[]}", 13), false},
        FastCase{"raw_control_in_string", "{\"settings\":\"a\nb\"}", false},
        FastCase{"lone_surrogate", R"({"settings":"\ud800"})", false},
        FastCase{"invalid_utf8", "{\"settings\":\"\xff\"}", false},
        FastCase{"not_an_object", "[]", false},
        FastCase{"broken", R"({"todos":[)", false},
        FastCase{"open_value_nested_deep", nested(100), false},
        FastCase{"nested_past_the_limit", nested(200), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Generated snapshots written as the web side writes them are read by the fast road, as the full one.
TEST(FastRecordReadGeneratedTest, WrittenSnapshotsReadFastAsTheFullReaderReadsThem) {
    store::testing::SnapshotGenerator generator(20251227);
    for (int round = 0; round < 100; ++round) {
        const std::string text = snapshot_to_json(generator.next());
        const auto fast = read_text_fast<AppSnapshot>(text);
        const auto full = read_text_as<AppSnapshot>(text);
        // Stops at the first snapshot the fast reader leaves and prints its text, which can then
        // be copied into the case table.
        ASSERT_TRUE(fast.has_value()) << text;
        ASSERT_TRUE(full.has_value()) << full.error();
        ASSERT_EQ(*fast, *full) << text;
    }
}

}  // namespace
}  // namespace quorvelle::model::detail
