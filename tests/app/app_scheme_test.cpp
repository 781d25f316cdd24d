/*
 * Checks where inject_content_security_policy puts its meta tag in a page and which content type
 * reply_content_type gives a reply. An injection case writes the expected page with a mark at the
 * wanted position; with_meta swaps the mark for the full tag, and the result must equal the real
 * output byte for byte. Escaping inside the attribute and the content types have tests of their
 * own.
 */
#include "app/app_scheme.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvelle::app {
namespace {

// Must spell out the same policy that the parameterized test passes in, or every case fails.
constexpr std::string_view kMeta =
    R"(<meta http-equiv="Content-Security-Policy" content="default-src 'self'">)";

struct InjectionCase {
    // Also becomes the gtest case name, so it needs to be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string_view html;
    std::string_view expected;  // "@" marks where the meta goes
};

void PrintTo(const InjectionCase& c, std::ostream* out) {
    *out << c.name;
}

std::string with_meta(std::string_view marked) {
    std::string out(marked);
    // Replaces the first "@" only. A text without one makes find return npos, and replace then
    // throws std::out_of_range.
    out.replace(out.find('@'), 1, kMeta);
    return out;
}

class PolicyInjection : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(PolicyInjection, PutsTheMetaFirstIntoTheHead) {
    EXPECT_EQ(inject_content_security_policy(GetParam().html, "default-src 'self'"),
              with_meta(GetParam().expected));
}

// The ">" in data-a="1>2" must not end the head tag early. Without a head the meta follows the
// html tag or the doctype, and with no tag at all it opens the page.
INSTANTIATE_TEST_SUITE_P(
    Pages, PolicyInjection,
    ::testing::Values(
        InjectionCase{"plain_head",
                      "<!doctype html><html><head><meta charset=\"UTF-8\"></head><body></body></html>",
                      "<!doctype html><html><head>@<meta charset=\"UTF-8\"></head><body></body></html>"},
        InjectionCase{"head_with_attributes",
                      "<html lang=\"zh-CN\"><head data-a=\"1>2\" id='h'><title>x</title></head>",
                      "<html lang=\"zh-CN\"><head data-a=\"1>2\" id='h'>@<title>x</title></head>"},
        InjectionCase{"uppercase_tags", "<!DOCTYPE HTML>\n<HTML>\n<HEAD>\n<TITLE>x</TITLE></HEAD>",
                      "<!DOCTYPE HTML>\n<HTML>\n<HEAD>@\n<TITLE>x</TITLE></HEAD>"},
        InjectionCase{"no_head", "<!doctype html><html><body><p>x</p></body></html>",
                      "<!doctype html><html>@<body><p>x</p></body></html>"},
        InjectionCase{"header_is_not_head", "<!doctype html><header>x</header>",
                      "<!doctype html>@<header>x</header>"},
        InjectionCase{"head_inside_a_comment", "<!-- <head> --><html><head></head>",
                      "<!-- <head> --><html><head>@</head>"},
        InjectionCase{"text_before_any_tag", "hello", "@hello"}, InjectionCase{"empty_page", "", "@"}),
    [](const auto& info) { return std::string(info.param.name); });

// Single quotes may stay as they are because the attribute is delimited by double quotes.
TEST(PolicyInjection, EscapesThePolicyInTheAttribute) {
    const std::string page = inject_content_security_policy("<head></head>", R"(a "b" <c> & 'd')");
    EXPECT_EQ(
        page,
        R"(<head><meta http-equiv="Content-Security-Policy" content="a &quot;b&quot; &lt;c&gt; &amp; 'd'"></head>)");
}

TEST(ReplyContentType, TextsSayUtf8AndBinariesStayAsTheyAre) {
    EXPECT_EQ(reply_content_type("text/html"), "text/html; charset=utf-8");
    EXPECT_EQ(reply_content_type("text/javascript"), "text/javascript; charset=utf-8");
    EXPECT_EQ(reply_content_type("text/css; charset=utf-8"), "text/css; charset=utf-8");
    EXPECT_EQ(reply_content_type("image/png"), "image/png");
    EXPECT_EQ(reply_content_type(""), "application/octet-stream");
}

}  // namespace
}  // namespace quorvelle::app
