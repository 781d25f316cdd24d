/*
 * Runs fetch_official_holidays against servers on loopback and checks both the request it sends
 * and the reply or error text it returns. Most tests hand the fixture's HTTPS server a handler
 * through answer(), fetch with settings() and then compare the result with hits and last, which
 * the server's route records. Handlers run on the server's side while the test body waits in the
 * fetch, so a mutex covers the handler swap and the recording. Cut bodies, false lengths and dead
 * ports come from separate peers, reached through the settings overload that takes an origin.
 */
#include "calendar/official_holidays.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include <fmt/core.h>

#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"

namespace quorvelle::calendar {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

constexpr const char* kApiHost = "api.quorvelle.test";
// A tag in the accepted form: 64 hex digits inside double quotes, 66 characters in all.
const std::string kTag = "\"" + std::string(64, 'a') + "\"";

// The API host on loopback HTTPS, trusted through the test's own authority, answering the holiday path
// with the handler the test sets.
class HolidayDownload : public ::testing::Test {
  protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The certificate names kApiHost, so the tests connect by that name and not by address. The
    // server takes its certificate and key paths from certificates, which therefore has to be
    // built first.
    HolidayDownload()
        : certificates(fakes::make_test_certificates(folder / "tls", {kApiHost})),
          server(certificates.cert_file, certificates.key_file) {
        // The pattern matches every path, so a GET to an unexpected address is still counted and
        // recorded before it gets its 404.
        server.routes().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Handler current;
            {
                std::lock_guard lock(mutex);
                ++hits;
                last = request;
                if (request.path != kHolidaysPath) {
                    response.status = 404;
                    return;
                }
                // The handler is copied under the lock and called after it is released, so a slow
                // handler holds up neither answer() nor another request.
                current = handler;
            }
            current(request, response);
        });
        // Started last, when the route is registered and the default handler below is already
        // initialised.
        server.start();
    }

    void answer(Handler next) {
        std::lock_guard lock(mutex);
        handler = std::move(next);
    }

    // The origin must parse, because the result is dereferenced without a check. The address given
    // beside it lets the invented host name reach loopback without DNS, and with no proxy the
    // request goes straight there.
    account::AuthTransportSettings settings(std::string origin) {
        account::AuthTransportSettings s;
        s.endpoint = *account::parse_api_endpoint(origin, "127.0.0.1");
        s.version = "1.1.1";
        s.primary_proxy.mode = net::ProxySetting::Mode::None;
        s.primary_ca_file = certificates.ca_file;
        return s;
    }
    // The port belongs to the running server, so this overload is of use only after start().
    account::AuthTransportSettings settings() { return settings(fmt::format("https://{}:{}", kApiHost, server.port())); }

    // Members are initialised in the order declared here: the certificates are written into the
    // folder and the server reads them, so these three must keep their order.
    fakes::TempFolder folder;
    fakes::TestCertificates certificates;
    fakes::LoopbackServer server;
    std::mutex mutex;
    // A valid empty document with status 200, so tests that never call answer() still get a reply
    // that succeeds.
    Handler handler = [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"kind":"cn-official-holidays-v1","years":[]})", "application/json");
    };
    int hits = 0;
    httplib::Request last;
};

TEST_F(HolidayDownload, SendsOnlyAWellFormedTagAndNoAccountHeaders) {
    struct Case {
        std::string tag;
        bool refused;
    };
    // Hex digits of either case pass, so 63 times A and a 9 is accepted while a single g is
    // refused. The 66 plain letters have the right length but no quotes, W/ marks a weak tag, and
    // substr(1) loses the opening quote. An empty tag is valid and means that no If-None-Match is
    // sent.
    const Case cases[] = {
        {"", false},
        {kTag, false},
        {"\"" + std::string(63, 'A') + "9\"", false},
        {"\"" + std::string(63, 'a') + "g\"", true},
        {std::string(66, 'a'), true},
        {"W/" + kTag, true},
        {kTag.substr(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // hits keeps growing over the cases, so each one is judged by the difference.
        const int before = hits;
        auto reply = fetch_official_holidays(settings(), c.tag);
        if (c.refused) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), "节假日缓存标识无效");
            EXPECT_EQ(hits, before) << "a refused tag makes no request";
            continue;
        }
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(hits, before + 1);
        EXPECT_EQ(last.has_header("If-None-Match"), !c.tag.empty());
        if (!c.tag.empty()) {
            EXPECT_EQ(last.get_header_value("If-None-Match"), c.tag);
        }
        // settings() does fill in a version, so the check on X-Client-Version shows that the
        // holiday request leaves it out.
        for (const char* header : {"Authorization", "Idempotency-Key", "X-Trace-Id", "X-Client-Version", "Cookie"})
            EXPECT_FALSE(last.has_header(header)) << header;
    }
}

TEST_F(HolidayDownload, RepliesTheDocumentAndOnlyAStrongFullLengthTag) {
    struct Case {
        std::string server_tag;
        std::string kept;
    };
    const std::string upper = "\"" + std::string(64, 'F') + "\"";
    // 63 and 65 digits enclose the one accepted length. An unusable tag from the server is not an
    // error: the document still arrives, with an empty etag.
    const Case cases[] = {
        {kTag, kTag},
        {upper, upper},
        {"W/" + kTag, ""},
        {"\"" + std::string(63, 'a') + "\"", ""},
        {"\"" + std::string(65, 'a') + "\"", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server_tag);
        // The handler refers to the loop's case, which holds because the fetch ends within the
        // iteration and the next one installs a new handler before it asks again.
        answer([&](const httplib::Request&, httplib::Response& response) {
            if (!c.server_tag.empty())
                response.set_header("ETag", c.server_tag);
            response.set_content(R"({"kind":"cn-official-holidays-v1","years":[{"year":2028}]})", "application/json");
        });
        auto reply = fetch_official_holidays(settings(), "");
        ASSERT_TRUE(reply) << reply.error();
        // Comparing dumps of ordered_json fixes the order of the keys as well as their values.
        EXPECT_EQ(reply->dump(), ordered_json({{"notModified", false},
                                               {"etag", c.kept},
                                               {"document", ordered_json::parse(R"({"kind":"cn-official-holidays-v1","years":[{"year":2028}]})")}})
                                     .dump());
    }
}

TEST_F(HolidayDownload, NotModifiedHasNoDocument) {
    answer([](const httplib::Request&, httplib::Response& response) {
        response.status = 304;
        response.set_header("ETag", kTag);
    });
    auto reply = fetch_official_holidays(settings(), kTag);
    ASSERT_TRUE(reply) << reply.error();
    // The document key stays in the reply with a null value, so a caller can read it in both
    // outcomes.
    EXPECT_EQ(reply->dump(), ordered_json({{"notModified", true}, {"etag", kTag}, {"document", nullptr}}).dump());
}

// The body is valid JSON for every status, so the refusal can come only from the status. A
// followed redirect would ask for /elsewhere, which the catch-all route also counts, and hits
// would then rise by two.
TEST_F(HolidayDownload, OtherStatusesAndRedirectsFailWithTheirNumber) {
    for (int status : {301, 302, 404, 500}) {
        SCOPED_TRACE(status);
        answer([status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_header("Location", "/elsewhere");
            response.set_content(R"({"kind":"cn-official-holidays-v1"})", "application/json");
        });
        const int before = hits;
        auto reply = fetch_official_holidays(settings(), "");
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), fmt::format("节假日服务 HTTP {}", status));
        EXPECT_EQ(hits, before + 1) << "a redirect is not followed";
    }
}

TEST_F(HolidayDownload, BodyIsCappedAt64KiB) {
    // A JSON string of exactly `size` bytes.
    auto text_of = [](std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; };
    struct Case {
        std::size_t size;
        bool chunked;
        bool accepted;
    };
    // 65536 is 64 * 1024 and still passes; one byte more fails. The chunked cases carry no
    // Content-Length, so there the cap has to work on the bytes as they arrive.
    for (const Case& c : {Case{65536, false, true}, Case{65536, true, true}, Case{65537, true, false},
                          Case{65537, false, false}}) {
        SCOPED_TRACE(fmt::format("{} bytes{}", c.size, c.chunked ? " without a length" : ""));
        const std::string body = text_of(c.size);
        answer([&](const httplib::Request&, httplib::Response& response) {
            if (!c.chunked) {
                response.set_content(body, "application/json");
                return;
            }
            response.set_chunked_content_provider("application/json", [&body](std::size_t, httplib::DataSink& sink) {
                // Pieces of 1000 bytes: 65537 goes out as 65 full pieces and one of 537, so the
                // cap is crossed only in the last piece.
                for (std::size_t at = 0; at < body.size(); at += 1000)
                    sink.write(body.data() + at, std::min<std::size_t>(1000, body.size() - at));
                sink.done();
                return true;
            });
        });
        auto reply = fetch_official_holidays(settings(), "");
        if (c.accepted) {
            ASSERT_TRUE(reply) << reply.error();
            // Parsing removes the two quotes, so 65536 bytes on the wire give a string of 65534.
            EXPECT_EQ((*reply)["document"].get<std::string>().size(), c.size - 2);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), "节假日响应过大");
        }
    }
}

// Raw answers over plain HTTP on loopback, cut or declared where a server library would not.
TEST_F(HolidayDownload, RawAnswers) {
    struct Case {
        std::string name;
        std::string reply;
        std::string error_prefix;
    };
    // The first reply declares 70000 bytes but sends two, so its error shows that the declared
    // length alone is enough to refuse. The second promises 100 bytes and stops after 8. The third
    // is complete at 9 bytes and fails in the parser. The last is well-formed JSON of 200 opening
    // and 200 closing brackets, refused only for its depth.
    const Case cases[] = {
        {"declared 70000 bytes", "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\nContent-Type: application/json\r\n\r\n{}",
         "节假日响应过大"},
        {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: application/json\r\n\r\n{\"kind\":",
         "节假日下载中断："},
        {"not JSON", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n<html>hi<",
         "节假日数据格式错误："},
        {"deep nesting",
         fmt::format("HTTP/1.1 200 OK\r\nContent-Length: 400\r\nConnection: close\r\n\r\n{}{}", std::string(200, '['),
                     std::string(200, ']')),
         "节假日数据格式错误："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::RawPeer peer(c.reply);
        auto reply = fetch_official_holidays(settings(fmt::format("http://127.0.0.1:{}", peer.port())), "");
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with(c.error_prefix)) << reply.error();
        // A prefix that ends in the full-width colon must be followed by the cause; the message
        // about size stands alone.
        if (c.error_prefix.ends_with("：")) {
            EXPECT_GT(reply.error().size(), c.error_prefix.size()) << "the cause follows";
        }
    }
}

TEST_F(HolidayDownload, UnreachableHostFailsTheRequest) {
    fakes::StallingPeer stalling;
    // Far below the 3000 ms and 6000 ms checked in the next test, so that a peer that stalls does
    // not hold up the run.
    const HolidayFetchLimits quick{300ms, 600ms};
    // A closed port and a stalled peer must both end in the same message, with the cause after it.
    for (std::uint16_t port : {fakes::closed_loopback_port(), stalling.port()}) {
        SCOPED_TRACE(port);
        auto reply = fetch_official_holidays(settings(fmt::format("https://{}:{}", kApiHost, port)), "", quick);
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with("节假日请求失败：")) << reply.error();
        EXPECT_GT(reply.error().size(), std::string("节假日请求失败：").size());
    }
}

TEST_F(HolidayDownload, ClientUsesTheTransportsTrustWithItsOwnLimits) {
    account::AuthTransportSettings s = settings();
    // The same authority serves as the extra root, since here it matters only that the file is
    // passed on as one entry.
    s.extra_ca_file = certificates.ca_file;
    const net::HttpClientOptions options = holiday_client_options(s);
    EXPECT_EQ(options.connect_timeout, 3000ms);
    EXPECT_EQ(options.total_timeout, 6000ms);
    EXPECT_EQ(options.ca_file, certificates.ca_file);
    ASSERT_EQ(options.extra_ca_files.size(), 1u);
    EXPECT_TRUE(options.resolver) << "the API host's name goes through its resolution";
    EXPECT_FALSE(options.allow_plain_http);

    // A further root that cannot be read stops the download before any traffic.
    s.extra_ca_file = folder / "missing.pem";
    // The primary CA file is still good, so the failure comes from the unreadable extra root
    // alone. The unchanged count shows that it is reported and not skipped.
    const int before = hits;
    auto reply = fetch_official_holidays(s, "");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("无法初始化节假日连接：")) << reply.error();
    EXPECT_EQ(hits, before);
}

}  // namespace
}  // namespace quorvelle::calendar
