#include "json/nesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvelle::json {
namespace {

std::string nested(std::size_t levels, char open, char close) {
    return std::string(levels, open) + std::string(levels, close);
}

TEST(NestingTest, CountsArraysAndObjectsButNotStrings) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool exceeds;
    };
    const Case cases[] = {
        {"{}", 0, true},
        {"{}", 1, false},
        {nested(128, '[', ']'), 128, false},
        {nested(129, '[', ']'), 128, true},
        {R"({"a":[{"b":[]}]})", 4, false},
        {R"({"a":[{"b":[]}]})", 3, true},
        {R"({"text":"[[[[[[[[[["})", 1, false},
        {R"({"text":"\"[[[[[[["})", 1, false},
        {R"({"text":"\\"}, [[[)", 2, true},
        {"]]]]{}", 1, false},
        // The count stops where the parser does: at a NUL outside a string (the parser refuses it).
        {std::string("{}\0[[[[", 7), 1, false},
        {std::string("[\"\0[[\"]", 7), 1, false},
        {std::string("[[\0]]", 5), 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nesting_exceeds(c.text, c.limit), c.exceeds) << c.text << " limit " << c.limit;
    }
}

TEST(NestingTest, FindsTheFirstNulOutsideStrings) {
    struct Case {
        std::string text;
        std::optional<std::size_t> at;
    };
    const Case cases[] = {
        {"{}", std::nullopt},
        {std::string("{}\0x\0", 5), 2},
        {std::string("[\"\0\",\0]", 7), 5},
        {std::string("\"\\\"\0\"", 5), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_nul_outside_strings(c.text), c.at) << c.text;
    }
}

}  // namespace
}  // namespace quorvelle::json
