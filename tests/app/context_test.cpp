/*
 * Checks which strings count as a bare origin, and how the embedded page, the script hashes and
 * the API origin are joined into one context with a page policy.
 */
#include "app/context.h"

#include <gtest/gtest.h>

namespace quorvelle::app {
namespace {

TEST(PlainOrigin, TakesSchemeHostAndPortOnly) {
    for (const char* origin :
         {"https://api.quorvelle.invalid", "http://127.0.0.1:8080", "https://a-b.example:443"}) {
        EXPECT_TRUE(is_plain_origin(origin)) << origin;
    }
    // The origin is written into a list of sources in the page policy, where a space would begin
    // another source and a semicolon another directive. Ports run from 1 to 65535, so 0 and 65536
    // lie just outside.
    for (const char* origin :
         {"", "api.example", "ftp://a", "https://", "https://a/", "https://a b", "https://a; script-src *",
          "https://a:0", "https://a:65536", "https://a:8x", "https://'self'", "https://.a", "https://a:"}) {
        EXPECT_FALSE(is_plain_origin(origin)) << origin;
    }
}

TEST(ApplicationContext, NeedsAnEntryPage) {
    const auto made = make_application_context(shell::EmbeddedFrontEnd{}, kDefaultApiOrigin);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "the embedded front end has no /index.html");
}

TEST(ApplicationContext, ThePagePolicyCarriesTheScriptHashes) {
    static const std::uint8_t kEmpty[] = {0x3b};  // brotli of no bytes
    static const shell::EmbeddedAsset kAssets[] = {{"/index.html", "text/html", kEmpty, sizeof kEmpty}};
    static const std::string_view kHashes[] = {"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
    const auto made = make_application_context({kAssets, kHashes}, "http://127.0.0.1:9");
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->main_window.label, "main");
    EXPECT_NE(made->page_policy.find(" http://127.0.0.1:9 note-export-image:"), std::string::npos);
    // Matching the end shows that script-src comes last and holds nothing after the hash.
    EXPECT_TRUE(made->page_policy.ends_with(
        "; script-src 'self' 'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"))
        << made->page_policy;
}

}  // namespace
}  // namespace quorvelle::app
