/*
 * Covers two helpers for record JSON: a parser that notes which objects held a repeated key, and a
 * writer that builds a JSON value from a run of calls. The parser tests look at the kept values,
 * the notes, the number kinds and the refusals; the writer test looks at the finished tree and its
 * text.
 */
#include "model/record_io.h"

#include <limits>

#include <gtest/gtest.h>

namespace quorvelle::model::detail {
namespace {

TEST(ParseNotingDuplicatesTest, KeepsTheLastValueAndNotesTheObject) {
    DuplicateKeys duplicates;
    const auto document =
        parse_noting_duplicates(R"({"a":{"k":1,"k":2,"j":0},"b":[{"k":3}],"c":1,"c":2})", duplicates);
    ASSERT_TRUE(document.has_value()) << document.error();
    EXPECT_EQ(*document, Json::parse(R"({"a":{"k":2,"j":0},"b":[{"k":3}],"c":2})"));
    // Notes are looked up by the object inside the parsed document together with the key, so the
    // document has to stay alive and in place during these checks.
    EXPECT_TRUE(duplicates.contains((*document)["a"], "k"));
    EXPECT_FALSE(duplicates.contains((*document)["a"], "j"));
    // The same key name in another object must not pick up the note made for "a".
    EXPECT_FALSE(duplicates.contains((*document)["b"][0], "k"));
    EXPECT_TRUE(duplicates.contains(*document, "c"));
    EXPECT_FALSE(duplicates.contains(*document, "a"));
}

TEST(ParseNotingDuplicatesTest, AReplacedObjectDoesNotLendItsNoteToItsSuccessor) {
    // Many replaced maps give the allocator every chance to hand an old address to a new map.
    std::string text = "{";
    // Each round adds an object with a repeated "x" and then replaces it by one with a single "x".
    // The last "a" is therefore one without repeats, and "end" follows the final comma.
    for (int i = 0; i < 200; ++i)
        text += R"("a":{"x":1,"x":2},"a":{"x":3},)";
    text += R"("end":0})";
    DuplicateKeys duplicates;
    const auto document = parse_noting_duplicates(text, duplicates);
    ASSERT_TRUE(document.has_value());
    EXPECT_FALSE(duplicates.contains((*document)["a"], "x"));
}

TEST(ParseNotingDuplicatesTest, KeepsNumberKindsAndRefusesBrokenText) {
    DuplicateKeys duplicates;
    const auto numbers = parse_noting_duplicates("[1,-1,1.0,18446744073709551615]", duplicates);
    ASSERT_TRUE(numbers.has_value());
    EXPECT_TRUE((*numbers)[0].is_number_unsigned());
    // This check is also true for unsigned numbers; here the value is negative, so it must be held
    // as signed.
    EXPECT_TRUE((*numbers)[1].is_number_integer());
    EXPECT_TRUE((*numbers)[2].is_number_float());
    EXPECT_TRUE((*numbers)[3].is_number_unsigned());
    for (const char* broken : {"", "{", R"({"a":})", "[1,]", "{} {}", "nul"}) {
        DuplicateKeys ignored;
        const auto result = parse_noting_duplicates(broken, ignored);
        ASSERT_FALSE(result.has_value()) << broken;
        // The message must not start with the JSON library's own exception prefix.
        EXPECT_FALSE(result.error().starts_with("[json.exception")) << result.error();
    }
}

TEST(ParseNotingDuplicatesTest, RefusesNestingDeeperThanAnyRecordNeeds) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    DuplicateKeys duplicates;
    // Marks the exact limit: 127 open arrays are read and 128 are refused. The far deeper text
    // below must also come back as an ordinary error.
    EXPECT_TRUE(parse_noting_duplicates(nested(127), duplicates).has_value());
    const auto deep = parse_noting_duplicates(nested(128), duplicates);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "recursion limit exceeded");
    EXPECT_FALSE(parse_noting_duplicates(nested(100000), duplicates).has_value());
}

TEST(TreeWriterTest, BuildsKeyOrderedValues) {
    TreeWriter out;
    out.begin_object();
    out.key("z");
    out.begin_array();
    out.integer(-1);
    out.unsigned_integer(2);
    out.begin_object();
    out.key("b");
    // JSON has no infinity, so the writer puts null, as it does for an absent string.
    out.float64(std::numeric_limits<double>::infinity());
    out.key("a");
    out.optional_string(std::nullopt);
    out.end_object();
    out.end_array();
    out.key("a");
    out.string_array({"x"});
    out.key("m");
    out.begin_object();
    out.end_object();
    out.end_object();
    const Json tree = out.take();
    EXPECT_EQ(tree, Json::parse(R"({"a":["x"],"m":{},"z":[-1,2,{"a":null,"b":null}]})"));
    // Keys went in as z, a, m and come out sorted, also in the inner object, where b was written
    // before a. Comparing the trees alone would not pin the order in the text.
    EXPECT_EQ(json::value_to_text(tree), R"({"a":["x"],"m":{},"z":[-1,2,{"a":null,"b":null}]})");
}

}  // namespace
}  // namespace quorvelle::model::detail
