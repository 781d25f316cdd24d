#include "json/reader.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace quorvelle::json {
namespace {

using namespace std::string_view_literals;

using nlohmann::json;

struct DescribeCase {
    const char* name;
    json value;
    const char* text;
};

void PrintTo(const DescribeCase& c, std::ostream* os) {
    *os << c.name;
}

class DescribeFoundTest : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeFoundTest, NamesWhatWasFound) {
    EXPECT_EQ(describe_found(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DescribeFoundTest,
    ::testing::Values(
        DescribeCase{"null", json(nullptr), "null"}, DescribeCase{"true", json(true), "boolean `true`"},
        DescribeCase{"false", json(false), "boolean `false`"},
        DescribeCase{"unsigned", json::parse("5"), "integer `5`"},
        DescribeCase{"signed_positive", json(std::int64_t{5}), "integer `5`"},
        DescribeCase{"negative", json::parse("-17"), "integer `-17`"},
        DescribeCase{"beyond_i64", json::parse("18446744073709551615"), "integer `18446744073709551615`"},
        DescribeCase{"float_fraction", json::parse("2.5"), "floating point `2.5`"},
        DescribeCase{"float_whole", json::parse("2.0"), "floating point `2.0`"},
        DescribeCase{"float_negative_whole", json(-300.0), "floating point `-300.0`"},
        DescribeCase{"float_zero", json(0.0), "floating point `0.0`"},
        DescribeCase{"float_shortest", json(0.1), "floating point `0.1`"},
        DescribeCase{"float_large", json(1e300), "floating point `1e+300`"},
        DescribeCase{"float_infinite", json(std::numeric_limits<double>::infinity()), "floating point `inf`"},
        DescribeCase{"string", json("text"), "string \"text\""},
        DescribeCase{"string_as_is", json("a\"b\\c 中"), "string \"a\"b\\c 中\""},
        DescribeCase{"empty_string", json(""), "string \"\""},
        DescribeCase{"array", json::array({1}), "sequence"},
        DescribeCase{"object", json::object({{"a", 1}}), "map"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderTextsTest, FillTheirTemplates) {
    EXPECT_EQ(invalid_type(json::array(), "a string"), "invalid type: sequence, expected a string");
    EXPECT_EQ(invalid_value(json::parse("300"), "u8"), "invalid value: integer `300`, expected u8");
    EXPECT_EQ(missing_field("noteId"), "missing field `noteId`");
    EXPECT_EQ(duplicate_field("title"), "duplicate field `title`");
    EXPECT_EQ(invalid_length(1, "struct TimelineRecordSource with 2 elements"),
              "invalid length 1, expected struct TimelineRecordSource with 2 elements");
}

// Every reader, its result turned into JSON so one table covers them all.
using Reader = std::function<std::expected<json, std::string>(const json&)>;

template <class T>
Reader reader(std::expected<T, std::string> (*read)(const json&)) {
    return [read](const json& value) -> std::expected<json, std::string> {
        auto result = read(value);
        if (!result)
            return std::unexpected(result.error());
        return json(*result);
    };
}

struct ReadCase {
    const char* name;
    Reader read;
    std::string_view input;       // JSON text, read with `parse_text`
    std::optional<json> value;    // the value read, or
    const char* error = nullptr;  // the error text
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name << " " << c.input;
}

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, ReadsOrNamesTheMismatch) {
    const auto& c = GetParam();
    std::expected<json, std::string> result;
    try {
        result = c.read(parse_text(c.input));
    } catch (const json::parse_error& error) {
        result = std::unexpected(parser_message(error));
    }
    if (c.value) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *c.value);
        EXPECT_EQ(result->type(), c.value->type());
    } else {
        ASSERT_FALSE(result.has_value()) << result->dump();
        EXPECT_EQ(result.error(), c.error);
    }
}

const Reader kBool = reader(&read_bool);
const Reader kString = reader(&read_string);
const Reader kU8 = reader(&read_u8);
const Reader kU16 = reader(&read_u16);
const Reader kU32 = reader(&read_u32);
const Reader kU64 = reader(&read_u64);
const Reader kI32 = reader(&read_i32);
const Reader kI64 = reader(&read_i64);
const Reader kF64 = reader(&read_f64);
const Reader kMap = reader(&read_string_map);
const Reader kTextList = reader(&read_string_list);

INSTANTIATE_TEST_SUITE_P(
    Readers, ReadTest,
    ::testing::Values(
        // The text itself: nlohmann would end it at a NUL and read only what comes before.
        ReadCase{"text_after_nul", kMap, "{\"a\":\"b\"}\0{{{garbage"sv, std::nullopt,
                 "parse error at line 1, column 10: syntax error while parsing value - invalid literal; last read: "
                 "'<U+0000>'"},
        ReadCase{"nul_after_blanks_on_line_two", kBool, "true\n \0"sv, std::nullopt,
                 "parse error at line 2, column 2: syntax error while parsing value - invalid literal; last read: "
                 "'<U+0000>'"},
        ReadCase{"nul_inside_a_value", kMap, "{\"a\":\0}"sv, std::nullopt,
                 "parse error at line 1, column 6: syntax error while parsing value - invalid literal; last read: "
                 "'<U+0000>'"},
        ReadCase{"nul_in_a_string", kString, "\"a\0\""sv, std::nullopt,
                 "parse error at line 1, column 3: syntax error while parsing value - invalid string: control "
                 "character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"},
        ReadCase{"escaped_nul_in_a_string", kString, R"("a\u0000b")", json("a\0b"sv)},
        ReadCase{"text_after_the_value", kBool, "true false", std::nullopt,
                 "parse error at line 1, column 10: syntax error while parsing value - unexpected false literal; "
                 "expected end of input"},
        ReadCase{"bool_true", kBool, "true", json(true)}, ReadCase{"bool_false", kBool, "false", json(false)},
        ReadCase{"bool_from_integer", kBool, "1", std::nullopt,
                 "invalid type: integer `1`, expected a boolean"},
        ReadCase{"bool_from_text", kBool, "\"true\"", std::nullopt,
                 "invalid type: string \"true\", expected a boolean"},
        ReadCase{"bool_from_null", kBool, "null", std::nullopt, "invalid type: null, expected a boolean"},
        ReadCase{"string", kString, "\"中文\"", json("中文")},
        ReadCase{"string_empty", kString, "\"\"", json("")},
        ReadCase{"string_from_integer", kString, "5", std::nullopt,
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"string_from_map", kString, "{}", std::nullopt, "invalid type: map, expected a string"},
        ReadCase{"u8_top", kU8, "255", json(255u)}, ReadCase{"u8_zero", kU8, "0", json(0u)},
        ReadCase{"u8_over", kU8, "300", std::nullopt, "invalid value: integer `300`, expected u8"},
        ReadCase{"u8_negative", kU8, "-1", std::nullopt, "invalid value: integer `-1`, expected u8"},
        ReadCase{"u16_top", kU16, "65535", json(65535u)},
        ReadCase{"u16_over", kU16, "65536", std::nullopt, "invalid value: integer `65536`, expected u16"},
        ReadCase{"u16_fraction", kU16, "2.0", std::nullopt,
                 "invalid type: floating point `2.0`, expected u16"},
        ReadCase{"text_list", kTextList, "[\"a\", \"中\"]", json::array({"a", "中"})},
        ReadCase{"text_list_empty", kTextList, "[]", json::array()},
        ReadCase{"text_list_with_number", kTextList, "[\"a\", 3]", std::nullopt,
                 "invalid type: integer `3`, expected a string"},
        ReadCase{"text_list_from_map", kTextList, "{}", std::nullopt,
                 "invalid type: map, expected a sequence"},
        ReadCase{"u32_top", kU32, "4294967295", json(4294967295u)},
        ReadCase{"u32_over", kU32, "4294967296", std::nullopt,
                 "invalid value: integer `4294967296`, expected u32"},
        ReadCase{"u32_negative", kU32, "-1", std::nullopt, "invalid value: integer `-1`, expected u32"},
        ReadCase{"u32_fraction", kU32, "2.5", std::nullopt,
                 "invalid type: floating point `2.5`, expected u32"},
        ReadCase{"u32_whole_float", kU32, "2.0", std::nullopt,
                 "invalid type: floating point `2.0`, expected u32"},
        ReadCase{"u32_text", kU32, "\"5\"", std::nullopt, "invalid type: string \"5\", expected u32"},
        ReadCase{"i32_bottom", kI32, "-2147483648", json(-2147483648LL)},
        ReadCase{"i32_top", kI32, "2147483647", json(2147483647)},
        ReadCase{"i32_over", kI32, "2147483648", std::nullopt, "invalid value: integer `2147483648`, expected i32"},
        ReadCase{"i32_under", kI32, "-2147483649", std::nullopt, "invalid value: integer `-2147483649`, expected i32"},
        ReadCase{"i32_whole_float", kI32, "2.0", std::nullopt, "invalid type: floating point `2.0`, expected i32"},
        ReadCase{"u64_top", kU64, "18446744073709551615", json(18446744073709551615ull)},
        ReadCase{"u64_negative", kU64, "-5", std::nullopt, "invalid value: integer `-5`, expected u64"},
        ReadCase{"u64_bool", kU64, "true", std::nullopt, "invalid type: boolean `true`, expected u64"},
        ReadCase{"i64_top", kI64, "9223372036854775807", json(std::int64_t{9223372036854775807})},
        ReadCase{"i64_bottom", kI64, "-9223372036854775808", json(std::numeric_limits<std::int64_t>::min())},
        ReadCase{"i64_over", kI64, "9223372036854775808", std::nullopt,
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"i64_whole_float", kI64, "2.0", std::nullopt,
                 "invalid type: floating point `2.0`, expected i64"},
        ReadCase{"f64_float", kF64, "2.5", json(2.5)}, ReadCase{"f64_integer", kF64, "12", json(12.0)},
        ReadCase{"f64_negative_integer", kF64, "-3", json(-3.0)},
        ReadCase{"f64_text", kF64, "\"x\"", std::nullopt, "invalid type: string \"x\", expected f64"},
        ReadCase{"f64_null", kF64, "null", std::nullopt, "invalid type: null, expected f64"},
        ReadCase{"map", kMap, R"({"a":"x","b":""})", json::object({{"a", "x"}, {"b", ""}})},
        ReadCase{"map_empty", kMap, "{}", json::object()},
        ReadCase{"map_member_integer", kMap, R"({"a":"x","b":5})", std::nullopt,
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"map_member_null", kMap, R"({"a":null})", std::nullopt,
                 "invalid type: null, expected a string"},
        ReadCase{"map_from_sequence", kMap, "[]", std::nullopt, "invalid type: sequence, expected a map"},
        ReadCase{"map_from_text", kMap, "\"a\"", std::nullopt, "invalid type: string \"a\", expected a map"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvelle::json
