/*
 * Checks which web addresses are let out to the browser and how the open_external_url command
 * answers. The first test runs a table of inputs straight through the address check; the second
 * sends the command through a dispatcher and compares both the replies and the addresses that the
 * fake opener received.
 */
#include "shell/external_links.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::shell {
namespace {

using commands::Json;

TEST(ExternalLinksTest, OnlyPlainWebAddressesPass) {
    // The prefix is 18 bytes, so 2030 times x makes 2048 bytes, the longest address that passes;
    // the row with one more byte is refused. The last row has 2052 bytes with its spaces and still
    // passes, so trimming has to come before the length check.
    const std::string path_2048 = "https://a.example/" + std::string(2048 - 18, 'x');
    const struct {
        std::string url;
        std::string result;  // the address handed on, or "refused"
    } cases[] = {
        {"https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"http://example.com", "http://example.com"},
        {" \t\u3000https://example.com/\n ", "https://example.com/"},
        {"HTTPS://example.com", "refused"},
        {"Http://example.com", "refused"},
        {"file:///etc/passwd", "refused"},
        {"javascript:alert(1)", "refused"},
        {"https:/example.com", "refused"},
        {"", "refused"},
        {"https://exa\tmple.com", "refused"},
        {"https://example.com/\nnext", "refused"},
        {"https://example.com/\x7f", "refused"},
        {"https://example.com/\xc2\x85x", "refused"},
        {"https://example.com/\xc2\x85", "https://example.com/"},  // NEL is white space at the end
        {"https://example.com/\xc2\xa9", "https://example.com/\xc2\xa9"},
        {path_2048, path_2048},
        {path_2048 + "y", "refused"},
        {"  " + path_2048 + "  ", path_2048},
    };
    for (const auto& c : cases) {
        auto checked = checked_web_address(c.url);
        if (!checked) {
            EXPECT_EQ(checked.error(), kOnlyWebPages);
        }
        EXPECT_EQ(checked ? *checked : std::string("refused"), c.result) << c.url.substr(0, 60);
    }
}

TEST(ExternalLinksTest, TheCommandHandsOnlyCheckedAddressesToTheBrowser) {
    fakes::FakeApp app;
    auto opener = std::make_shared<fakes::FakeOpener>();
    app.registry.manage(std::shared_ptr<platform::Opener>(opener));
    util::TaskPool pool{1};
    commands::Dispatcher dispatcher{app, pool, {open_external_url_command()}};
    // Waits for the reply before reading it. A success comes back as dumped JSON, so an empty
    // result reads "null"; a failure comes back as its bare text.
    auto call = [&](const std::string& url) {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher, fakes::make_invocation("open_external_url", Json{{"url", url}}, "main", replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcome = replies.outcomes().at(0);
        return outcome.ok ? outcome.value.dump() : outcome.value.get<std::string>();
    };
    EXPECT_EQ(call(" https://example.com "), "null");
    EXPECT_EQ(call("ftp://example.com"), "仅允许打开 HTTP 或 HTTPS 网页");
    opener->url_result = std::unexpected(std::string("No such file or directory (os error 2)"));
    EXPECT_EQ(call("http://example.com"), "无法打开系统浏览器：No such file or directory (os error 2)");
    // The first address arrives trimmed, the ftp one is absent, and the last is listed although
    // opening it failed.
    EXPECT_EQ(opener->urls, (std::vector<std::string>{"https://example.com", "http://example.com"}));
}

}  // namespace
}  // namespace quorvelle::shell
