/*
 * Checks calendar subscriptions from the address to the stored reply: which links are accepted,
 * what counts as calendar text, and how a download turns statuses, sizes, redirects and validators
 * into a result or a message. The pure checks run on tables. The downloads run over real HTTPS
 * against a loopback server whose handler each test swaps in, while a log of requests shows what
 * the client sent. A last test uses a raw plain HTTP peer to read the request's bytes and to break
 * off a body.
 */
#include "calendar/ics_subscription.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>

#include <fmt/core.h>

#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"

namespace quorvelle::calendar {
namespace {

const std::string kIcs = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

// A calendar text of exactly `size` bytes.
std::string ics_of(std::size_t size) {
    // The opening takes 18 bytes and the tail 14, so the filler is `size` minus 32; for 2097152
    // that is 2097120 letters. A size below 32 would wrap around, as the subtraction is unsigned.
    std::string text = "BEGIN:VCALENDAR\nX:";
    const std::string tail = "\nEND:VCALENDAR";
    text.append(size - text.size() - tail.size(), 'a');
    return text + tail;
}

TEST(SubscriptionUrl, TrimsDropsTheFragmentAndRefusesCredentialsOrPlainHttp) {
    const std::string https_only = "请输入不包含用户名或密码的 HTTPS 日历订阅链接";
    const std::string long_tail(4096 - std::string("https://h/").size(), 'a');
    struct Case {
        std::string text;
        std::string reply;
        bool ok;
    };
    // Text that does not parse as a full address has a different message from one with the wrong
    // scheme or with credentials, and an empty username before a password still counts as
    // credentials. Length is measured after trimming: the padded address has 4100 bytes and
    // passes. The u@ case cuts two letters from the tail to stay at 4096, so it gets past the
    // length check and fails on the credentials.
    const Case cases[] = {
        {"  https://h/a.ics#x  ", "https://h/a.ics", true},
        {"\thttps://cal.example.test:8443/p/c.ics?x=1\n", "https://cal.example.test:8443/p/c.ics?x=1", true},
        {"https://user@h/a.ics", https_only, false},
        {"https://user:pw@h/a.ics", https_only, false},
        {"https://:pw@h/a.ics", https_only, false},
        {"http://h/a.ics", https_only, false},
        {"webcal://h/a.ics", https_only, false},
        {"not a url", "请输入有效的 HTTPS 日历订阅链接", false},
        {"/a.ics", "请输入有效的 HTTPS 日历订阅链接", false},
        {"https://h/" + long_tail + "a", "日历订阅链接过长", false},
        // 4096 bytes is checked further: here it is let through, with credentials refused.
        {"  https://h/" + long_tail + "  ", "https://h/" + long_tail, true},
        {"https://u@h/" + long_tail.substr(2), https_only, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto reply = check_subscription_url(c.text);
        ASSERT_EQ(reply.has_value(), c.ok) << (reply ? *reply : reply.error());
        EXPECT_EQ(reply ? *reply : reply.error(), c.reply);
    }
}

TEST(IcsEnvelope, LooksOnlyAtTheFirstAndLastLineIgnoringCase) {
    const std::string not_ics = "收到的内容不是 iCalendar（.ics）日历";
    struct Case {
        std::string text;
        std::string error;  // empty: passes
    };
    // Leading byte order marks, blank lines and spaces around the two markers are skipped, and a
    // lone X between them is not questioned. A single BEGIN line fails because the last line must
    // be the END marker. The last two cases sit on either side of 2 MiB.
    const Case cases[] = {
        {kIcs, ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\n\n  \r\nBEGIN:VCALENDAR\r\nX\r\nend:vcalendar\n", ""},
        {"begin:vcalendar\nend:vcalendar", ""},
        {"  BEGIN:VCALENDAR  \n  END:VCALENDAR  \r\n", ""},
        {"", not_ics},
        {"BEGIN:VCALENDAR", not_ics},
        {"<html>\nEND:VCALENDAR", not_ics},
        {"BEGIN:VCALENDAR\nEND:VCALENDAR\nX", not_ics},
        {"BEGIN:VEVENT\nEND:VCALENDAR", not_ics},
        {ics_of(2097152), ""},
        {ics_of(2097153), "日历文件超过 2 MB，请缩小导出范围"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto checked = check_ics_envelope(c.text);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
    }
}

// A subscription host on loopback HTTPS, trusted through the test's own authority beside the system store.
class SubscriptionDownloadTest : public ::testing::Test {
  protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    SubscriptionDownloadTest()
        : certificates(fakes::make_test_certificates(folder / "tls")),
          server(certificates.cert_file, certificates.key_file),
          client(options({certificates.ca_file})) {
        // One catch-all route logs the request and copies the current handler under the lock, then
        // runs the copy outside it, so a slow handler does not block the test from taking the
        // mutex. The route is in place before the server starts.
        server.routes().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Handler current;
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
                current = handler;
            }
            current(request, response);
        });
        server.start();
    }

    static net::HttpClientOptions options(std::vector<std::filesystem::path> roots) {
        net::HttpClientOptions o = subscription_client_options(std::move(roots));
        o.proxy.mode = net::ProxySetting::Mode::None;  // the run's environment may name one
        return o;
    }

    // Swaps the handler and empties the log in one step, so a request count afterwards belongs to
    // the new handler alone.
    void answer(Handler next) {
        std::lock_guard lock(mutex);
        handler = std::move(next);
        requests.clear();
    }

    std::string url(std::string_view path = "/a.ics") { return fmt::format("https://127.0.0.1:{}{}", server.port(), path); }

    std::expected<SubscriptionDownload, std::string> fetch(const std::optional<std::string>& etag = std::nullopt,
                                                           const std::optional<std::string>& modified = std::nullopt,
                                                           std::string_view path = "/a.ics") {
        return fetch_calendar_subscription(client, url(path), etag, modified);
    }

    // The order of these members matters: the certificates are written into the folder, the server
    // needs their files, and the client needs the authority file. The constructor's initialisers
    // run in this order, and destruction goes the other way, so the folder is removed last.
    fakes::TempFolder folder;
    fakes::TestCertificates certificates;
    fakes::LoopbackServer server;
    SubscriptionClient client;
    std::mutex mutex;
    Handler handler;
    std::vector<httplib::Request> requests;
};

TEST_F(SubscriptionDownloadTest, MapsStatusesAndBodiesToTheirMessages) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::string reply;  // the text on success, else the message
        bool ok;
    };
    // The status decides first: a 500 with a good calendar in its body is still an error. A 304 is
    // an error here because no validator was sent, so there is no earlier text it could refer to.
    // In the Latin-1 case the byte E9 is followed by a newline, which is not valid UTF-8.
    const Case cases[] = {
        {"calendar", 200, kIcs, kIcs, true},
        {"other 2xx", 203, kIcs, kIcs, true},
        {"304 unasked", 304, "", "日历服务器未返回订阅内容", false},
        {"500", 500, kIcs, "日历服务器返回 HTTP 500", false},
        {"401", 401, "", "链接无权读取或已失效，请检查共享权限", false},
        {"403", 403, "", "链接无权读取或已失效，请检查共享权限", false},
        {"404", 404, "", "日历订阅链接已失效", false},
        {"410", 410, "", "日历订阅链接已失效", false},
        {"429", 429, "", "日历服务器暂时限制访问，请稍后刷新", false},
        {"Latin-1", 200, "BEGIN:VCALENDAR\nSUMMARY:caf\xE9\nEND:VCALENDAR", "日历文件需要使用 UTF-8 编码", false},
        {"html", 200, "<html></html>", "收到的内容不是 iCalendar（.ics）日历", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer([&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            if (!c.body.empty())
                response.set_content(c.body, "text/calendar");
        });
        auto reply = fetch();
        ASSERT_EQ(reply.has_value(), c.ok) << (reply ? reply->text : reply.error());
        EXPECT_EQ(reply ? reply->text : reply.error(), c.reply);
        if (reply) {
            EXPECT_FALSE(reply->not_modified);
        }
    }
}

TEST_F(SubscriptionDownloadTest, TakesTwoMebibytesAndNotOneByteMoreWithOrWithoutALength) {
    // Each size is sent with and without a Content-Length. Without one, the client cannot know the
    // size in advance and has to notice the extra byte while reading.
    for (const auto& [size, chunked, accepted] : {std::tuple{2097152u, false, true}, std::tuple{2097152u, true, true},
                                                 std::tuple{2097153u, false, false}, std::tuple{2097153u, true, false}}) {
        SCOPED_TRACE(fmt::format("{} bytes{}", size, chunked ? " without a length" : ""));
        const std::string body = ics_of(size);
        answer([&](const httplib::Request&, httplib::Response& response) {
            if (!chunked) {
                response.set_content(body, "text/calendar");
                return;
            }
            response.set_chunked_content_provider("text/calendar", [&body](std::size_t, httplib::DataSink& sink) {
                // Sends pieces of 64 KiB: 2097152 bytes make 32 full pieces, and the larger body
                // needs a 33rd piece of one byte.
                for (std::size_t at = 0; at < body.size(); at += 65536)
                    sink.write(body.data() + at, std::min<std::size_t>(65536, body.size() - at));
                sink.done();
                return true;
            });
        });
        auto reply = fetch();
        if (accepted) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(reply->text.size(), size);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), "日历文件超过 2 MB，请缩小导出范围");
        }
    }
}

TEST_F(SubscriptionDownloadTest, FollowsThreeHttpsRedirectsAndReportsTheOneItMayNotFollow) {
    // "/r/N" redirects N times before the calendar; "/plain" sends the client to plain HTTP.
    answer([this](const httplib::Request& request, httplib::Response& response) {
        if (request.path.starts_with("/r/")) {
            const int left = std::stoi(request.path.substr(3));
            response.status = 302;
            // The steps in between use a relative Location and the last an absolute one, so both
            // forms are followed. The fragment is not part of a request, so the server sees /r/2
            // and `stoi` reads a plain number.
            response.set_header("Location", left > 1 ? fmt::format("/r/{}#frag", left - 1) : url("/a.ics"));
            return;
        }
        if (request.path == "/plain") {
            response.status = 307;
            response.set_header("Location", fmt::format("http://127.0.0.1:{}/a.ics", server.port()));
            return;
        }
        if (request.path == "/creds") {
            response.status = 301;
            response.set_header("Location", fmt::format("https://u:p@127.0.0.1:{}/a.ics", server.port()));
            return;
        }
        response.set_content(kIcs, "text/calendar");
    });
    struct Case {
        std::string path;
        std::string reply;
        bool ok;
        std::size_t requests;
    };
    // /r/3 goes through /r/2 and /r/1 to the calendar, four requests in all. /r/4 also makes four,
    // but the last reply is again a redirect, and its 302 is reported. The plain HTTP and
    // credential targets are refused without being contacted, hence a single request.
    const Case cases[] = {
        {"/r/1", kIcs, true, 2},
        {"/r/3", kIcs, true, 4},
        {"/r/4", "日历服务器返回 HTTP 302", false, 4},
        {"/plain", "日历服务器返回 HTTP 307", false, 1},
        {"/creds", "日历服务器返回 HTTP 301", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        {
            std::lock_guard lock(mutex);
            requests.clear();
        }
        auto reply = fetch(std::nullopt, std::nullopt, c.path);
        ASSERT_EQ(reply.has_value(), c.ok) << (reply ? reply->text : reply.error());
        EXPECT_EQ(reply ? reply->text : reply.error(), c.reply);
        std::lock_guard lock(mutex);
        EXPECT_EQ(requests.size(), c.requests);
        for (const httplib::Request& request : requests)
            EXPECT_EQ(request.get_header_value("Accept"), "text/calendar, application/octet-stream;q=0.8, */*;q=0.1");
    }
}

TEST_F(SubscriptionDownloadTest, KeepsOnlyShortVisibleValidatorsAndSendsThemBack) {
    const std::string tag = "\"v1\"";
    const std::string modified = "Mon, 28 Dec 2026 02:00:00 GMT";
    struct Case {
        std::string server_tag;
        std::optional<std::string> kept;
    };
    // Kept tags come back byte for byte, weak prefix included. The long weak tag has 3 + 506 + 1 =
    // 510 bytes and is kept, while 513 bytes is too many. A tag with bytes outside ASCII is
    // dropped, but the download itself still succeeds.
    const Case cases[] = {
        {tag, tag},
        {"W/\"" + std::string(506, 'x') + "\"", "W/\"" + std::string(506, 'x') + "\""},  // 510 bytes
        {std::string(513, 'x'), std::nullopt},
        {std::string(600, 'x'), std::nullopt},
        {"\"caf\xC3\xA9\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server_tag.substr(0, 20));
        // Replies 304 as soon as either conditional header is present, so whether the second
        // download reports not modified shows directly whether the tag was sent.
        answer([&](const httplib::Request& request, httplib::Response& response) {
            if (request.has_header("If-None-Match") || request.has_header("If-Modified-Since")) {
                response.status = 304;
                return;
            }
            response.set_header("ETag", c.server_tag);
            response.set_header("Last-Modified", modified);
            response.set_content(kIcs, "text/calendar");
        });
        auto first = fetch();
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->etag, c.kept);
        EXPECT_EQ(first->last_modified, modified);

        // The next download sends what was kept, and only that.
        auto second = fetch(first->etag, std::nullopt);
        std::lock_guard lock(mutex);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].has_header("If-None-Match"), c.kept.has_value());
        EXPECT_FALSE(requests[1].has_header("If-Modified-Since"));
        if (c.kept) {
            EXPECT_EQ(requests[1].get_header_value("If-None-Match"), *c.kept);
            ASSERT_TRUE(second) << second.error();
            EXPECT_TRUE(second->not_modified);
        } else {
            ASSERT_TRUE(second) << second.error();
            EXPECT_FALSE(second->not_modified);
        }
    }
    // A date alone is enough to make a 304 acceptable, unlike the unasked 304 in the status table.
    answer([](const httplib::Request&, httplib::Response& response) { response.status = 304; });
    auto by_date = fetch(std::nullopt, modified);
    ASSERT_TRUE(by_date) << by_date.error();
    EXPECT_TRUE(by_date->not_modified);
}

TEST_F(SubscriptionDownloadTest, ConnectionFailuresHaveTheirMessage) {
    const std::string closed = fmt::format("https://127.0.0.1:{}/a.ics", fakes::closed_loopback_port());
    auto refused = fetch_calendar_subscription(client, closed, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "无法建立日历 HTTPS 连接，请检查网络和订阅链接");

    // Without the test authority the server's certificate is not trusted.
    SubscriptionClient untrusting(options({}));
    auto untrusted = fetch_calendar_subscription(untrusting, url(), std::nullopt, std::nullopt);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(), "无法建立日历 HTTPS 连接，请检查网络和订阅链接");

    // Building a client with an unreadable authority file does not fail by itself. The error
    // appears at the first fetch, with its own message, so it is not mistaken for a network
    // problem.
    SubscriptionClient broken(options({folder / "missing.pem"}));
    auto unmade = fetch_calendar_subscription(broken, url(), std::nullopt, std::nullopt);
    ASSERT_FALSE(unmade);
    EXPECT_EQ(unmade.error(), "无法初始化日历网络连接");
}

// A raw peer over plain HTTP shows the request byte for byte and can cut a body short.
TEST(SubscriptionRawPeer, SendsItsHeadersInOrderWithoutCredentialsAndDropsACutBody) {
    net::HttpClientOptions o = subscription_client_options();
    o.proxy.mode = net::ProxySetting::Mode::None;
    // The raw peer speaks no TLS, so plain HTTP has to be allowed explicitly; with the default
    // options such an address is not accepted.
    o.allow_plain_http = true;
    SubscriptionClient client(o);

    // Promises 1000 bytes but delivers 29. The message must speak of an interruption, not of a
    // text that is no calendar, and the half that arrived is not returned.
    fakes::RawPeer cut("HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\nContent-Length: 1000\r\n\r\n"
                       "BEGIN:VCALENDAR\r\nSUMMARY:half");
    auto reply = fetch_calendar_subscription(client, fmt::format("http://127.0.0.1:{}/c.ics", cut.port()),
                                             std::string("\"t\""), std::string("Mon, 28 Dec 2026 02:00:00 GMT"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "读取日历内容中断，请重试");

    const std::string head = cut.last_head();
    // Each search includes the line breaks on both sides, so it matches a complete header line,
    // name and value. The positions then prove the order Accept, If-None-Match, If-Modified-Since.
    const std::size_t accept = head.find("\r\nAccept: text/calendar, application/octet-stream;q=0.8, */*;q=0.1\r\n");
    const std::size_t match = head.find("\r\nIf-None-Match: \"t\"\r\n");
    const std::size_t since = head.find("\r\nIf-Modified-Since: Mon, 28 Dec 2026 02:00:00 GMT\r\n");
    ASSERT_NE(accept, std::string::npos) << head;
    ASSERT_NE(match, std::string::npos) << head;
    ASSERT_NE(since, std::string::npos) << head;
    EXPECT_LT(accept, match);
    EXPECT_LT(match, since);
    for (const char* word : {"Authorization", "Cookie", "Proxy-Authorization"})
        EXPECT_EQ(head.find(word), std::string::npos) << word << " in\n" << head;
}

}  // namespace
}  // namespace quorvelle::calendar
