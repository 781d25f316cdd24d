#include "json/writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace quorvelle::json {
namespace {

using nlohmann::json;

struct TextCase {
    const char* name;
    std::string input;
    const char* written;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class StringTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringTest, EscapesOnlyQuoteBackslashAndControls) {
    std::string out;
    append_string(out, GetParam().input);
    EXPECT_EQ(out, GetParam().written);
    // What we write must be JSON that reads back as the same text.
    EXPECT_EQ(json::parse(out).get<std::string>(), GetParam().input);
}

// A member name is written as the same text would be as a value, escapes and all.
TEST_P(StringTest, AKeyIsEscapedAsTheSameTextIs) {
    TextWriter out;
    out.begin_object();
    out.key(GetParam().input);
    out.null();
    out.key(MemberName(GetParam().input));
    out.null();
    out.end_object();
    const std::string member = std::string(GetParam().written) + ":null";
    EXPECT_EQ(out.text(), "{" + member + "," + member + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StringTest,
    ::testing::Values(TextCase{"empty", "", R"("")"}, TextCase{"plain", "abc", R"("abc")"},
                      TextCase{"quote_backslash", "a\"b\\c", R"("a\"b\\c")"},
                      TextCase{"named_controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      TextCase{"other_controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
                      TextCase{"slash_unchanged", "a/b", R"("a/b")"},
                      TextCase{"delete_unchanged", "\x7f", "\"\x7f\""},
                      TextCase{"chinese_unchanged", "待办 便签", "\"待办 便签\""},
                      TextCase{"emoji_unchanged", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
                      TextCase{"mixed", "x\"\\\t中", "\"x\\\"\\\\\\t中\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Long texts take the word-at-a-time road; short ones (under 8 bytes) never do. Every byte, at every
// place of a long plain text, must be written as the short road writes it.
TEST(LongStringTest, EveryByteAtEveryPlaceIsWrittenAsInAShortText) {
    const auto inner = [](std::string_view text) {
        std::string out;
        append_string(out, text);
        return out.substr(1, out.size() - 2);
    };
    for (int byte = 0; byte < 256; ++byte) {
        const std::string alone = inner(std::string(1, static_cast<char>(byte)));
        for (std::size_t at = 0; at < 18; ++at) {
            std::string text(24, 'a');
            text[at] = static_cast<char>(byte);
            const std::string expected = std::string(at, 'a') + alone + std::string(23 - at, 'a');
            ASSERT_EQ(inner(text), expected) << "byte " << byte << " at " << at;
        }
    }
}

struct FloatCase {
    const char* name;
    double number;
    const char* written;
};

void PrintTo(const FloatCase& c, std::ostream* os) {
    *os << c.name;
}

class FloatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTest, ShortestWithFractionOrNull) {
    EXPECT_EQ(float_text(GetParam().number), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, FloatTest,
    ::testing::Values(FloatCase{"whole", 300.0, "300.0"}, FloatCase{"zero", 0.0, "0.0"},
                      FloatCase{"negative_zero", -0.0, "-0.0"}, FloatCase{"negative_whole", -12.0, "-12.0"},
                      FloatCase{"tenth", 0.1, "0.1"}, FloatCase{"fraction", 12.25, "12.25"},
                      FloatCase{"third", 1.0 / 3.0, "0.3333333333333333"},
                      FloatCase{"large", 1e300, "1e+300"}, FloatCase{"tiny", 5e-324, "5e-324"},
                      FloatCase{"nan", std::numeric_limits<double>::quiet_NaN(), "null"},
                      FloatCase{"infinity", std::numeric_limits<double>::infinity(), "null"},
                      FloatCase{"negative_infinity", -std::numeric_limits<double>::infinity(), "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloatTextTest, ReadsBackAsTheSameDoubleAndAsAFloat) {
    std::mt19937_64 bits(20250301);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t pattern = bits();
        double number = 0;
        std::memcpy(&number, &pattern, sizeof number);
        if (!std::isfinite(number))
            continue;
        const std::string text = float_text(number);
        const json back = json::parse(text);
        ASSERT_TRUE(back.is_number_float()) << text;
        ASSERT_EQ(back.get<double>(), number) << text;
    }
}

struct ValueCase {
    const char* name;
    json value;
    const char* written;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, WritesCompactlyWithKeysInByteOrder) {
    EXPECT_EQ(value_to_text(GetParam().value), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ValueTest,
    ::testing::Values(
        ValueCase{"null", json(nullptr), "null"},
        ValueCase{"booleans", json::array({true, false}), "[true,false]"},
        ValueCase{"unsigned", json::parse("18446744073709551615"), "18446744073709551615"},
        ValueCase{"negative", json::parse("-9223372036854775808"), "-9223372036854775808"},
        ValueCase{"parsed_float_whole", json::parse("2.0"), "2.0"},
        ValueCase{"parsed_integer_stays_integer", json::parse("2"), "2"},
        ValueCase{"float_nan", json(std::numeric_limits<double>::quiet_NaN()), "null"},
        ValueCase{"empty_containers", json::parse(R"({"a":[],"b":{}})"), R"({"a":[],"b":{}})"},
        ValueCase{"keys_sorted_at_every_depth",
                  json::parse(R"({"to":1,"from":0,"z":[{"b":1,"a":{"y":2,"x":1}}],"a":{"d":0,"c":0}})"),
                  R"({"a":{"c":0,"d":0},"from":0,"to":1,"z":[{"a":{"x":1,"y":2},"b":1}]})"},
        // Byte order, not letter order: upper case before lower case, multi-byte text last.
        ValueCase{"byte_order", json::parse(R"({"b":0,"中":0,"B":0,"_":0,"a":0})"),
                  R"({"B":0,"_":0,"a":0,"b":0,"中":0})"},
        ValueCase{"string_escapes", json("a\"\n/"), R"("a\"\n/")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextWriterTest, PlacesCommasAndColonsInNestedStructures) {
    TextWriter out;
    out.begin_object();
    out.key("a");
    out.integer(-1);
    out.key("b");
    out.begin_array();
    out.unsigned_integer(2);
    out.begin_object();
    out.end_object();
    out.begin_array();
    out.end_array();
    out.float64(3.0);
    out.end_array();
    out.key("c");
    out.optional_string(std::nullopt);
    out.key("d");
    out.optional_boolean(true);
    out.key("e");
    out.string_array({"x", "y"});
    out.key("f");
    out.integer_array({});
    out.key("g");
    out.value_array({json::parse(R"({"b":1,"a":2})"), json(nullptr)});
    out.key("h");
    out.optional_float64(std::numeric_limits<double>::infinity());
    out.end_object();
    EXPECT_EQ(
        out.text(),
        R"({"a":-1,"b":[2,{},[],3.0],"c":null,"d":true,"e":["x","y"],"f":[],"g":[{"a":2,"b":1},null],"h":null})");
}

TEST(TextWriterTest, MemberNamesOfAnyLengthAreWrittenWhole) {
    for (const std::size_t length : {44, 45, 46, 59, 60, 61, 200}) {
        const std::string plain(length, 'k');
        const std::string escaped = std::string(length, 'e') + "\"";
        TextWriter out;
        out.begin_object();
        out.key(plain);
        out.integer(1);
        out.key(escaped);
        out.integer(2);
        out.key(MemberName(plain));
        out.integer(3);
        out.key(MemberName(escaped));
        out.integer(4);
        out.end_object();
        std::string wanted = "{";
        append_string(wanted, plain);
        wanted += ":1,";
        append_string(wanted, escaped);
        wanted += ":2,";
        append_string(wanted, plain);
        wanted += ":3,";
        append_string(wanted, escaped);
        wanted += ":4}";
        EXPECT_EQ(out.text(), wanted) << length;
    }
}

TEST(TextWriterTest, IntegersAtTheEndsOfTheirRangesAreWrittenInFull) {
    TextWriter out;
    out.begin_array();
    out.integer(std::numeric_limits<std::int64_t>::min());
    out.integer(std::numeric_limits<std::int64_t>::max());
    out.integer(0);
    out.integer(-7);
    out.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
    out.optional_unsigned(std::numeric_limits<std::uint32_t>::max());
    out.optional_integer(std::nullopt);
    out.end_array();
    EXPECT_EQ(out.text(), "[-9223372036854775808,9223372036854775807,0,-7,18446744073709551615,4294967295,null]");
}

TEST(TextWriterTest, StartsWithTheInitialCapacityAndGrows) {
    TextWriter out;
    EXPECT_GE(out.text().capacity(), kInitialTextCapacity);
    out.begin_array();
    for (int i = 0; i < 100; ++i)
        out.string("0123456789");
    out.end_array();
    EXPECT_EQ(out.text().size(), 2 + 100 * 12 + 99);
    EXPECT_EQ(value_to_text(json::parse(out.text())), out.text());
}

}  // namespace
}  // namespace quorvelle::json
