#include "json/nesting.h"

#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nesting_exceeds(c.text, c.limit), c.exceeds) << c.text << " limit " << c.limit;
    }
}

}  // namespace
}  // namespace quorvelle::json
