/*
 * Drives the HTTP client against real peers on the loopback address and checks which code each
 * failure gets, then checks cancelling, the program's end, redirects, header checks, URL helpers
 * and the system proxy. Requests go out through send, which gives back either an outcome or a
 * NetworkFailure, while the body reaches the caller in chunks through a callback. Where a server
 * holds an answer back, promises and atomic flags set the order between the test thread and the
 * handler threads, and a guard releases the handlers before the server is destroyed.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include <fmt/core.h>

#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"

namespace quorvelle::net {
namespace {

using namespace std::chrono_literals;

// Short limits keep a stalled exchange to about a second. The proxy is switched off so that the
// machine's own settings cannot redirect loopback requests.
HttpClientOptions quick_options() {
    HttpClientOptions options;
    options.connect_timeout = 1000ms;
    options.total_timeout = 1000ms;
    options.proxy.mode = ProxySetting::Mode::None;
    options.allow_plain_http = true;
    return options;
}

// The body pointer may be null when a test needs only the outcome. If given, the string is
// appended to and not cleared, and it must live until send returns.
std::expected<HttpOutcome, NetworkFailure> get(const HttpClient& client, const std::string& url,
                                               std::string* body = nullptr) {
    HttpRequest request;
    request.url = url;
    return client.send(request, [body](std::string_view chunk) {
        if (body != nullptr)
            body->append(chunk);
        return true;
    });
}

// A success gets the made-up code "answered", which matches none of the expected failure codes, so
// a wrong success shows up as a plain mismatch. It also keeps error() from being read on a result
// that has none.
NetworkErrorCode code_of(const std::expected<HttpOutcome, NetworkFailure>& result) {
    return result ? NetworkErrorCode("answered") : classify_network_error(result.error());
}

class LoopbackFailures : public ::testing::Test {
  protected:
    // Holds the certificate files. As a fixture member it is destroyed after the locals of the
    // test body, so the files are still there while the servers run.
    fakes::TempFolder folder;
};

TEST_F(LoopbackFailures, EachRealFailureGetsItsCode) {
    const HttpClient client(quick_options());

    // Nothing listens on this port, so a connection to it is refused. It serves twice: as the
    // target here and as the dead proxy below.
    const std::uint16_t closed = fakes::closed_loopback_port();
    auto refused = get(client, fmt::format("http://127.0.0.1:{}/", closed));
    EXPECT_EQ(code_of(refused), kConnectError);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().while_connecting);

    // No full answer comes within the total limit of 1000 ms, so this must be reported as a
    // time-out and not as a connection error.
    fakes::StallingPeer stalling;
    auto stalled = get(client, fmt::format("http://127.0.0.1:{}/", stalling.port()));
    EXPECT_EQ(code_of(stalled), kTimeout);

    HttpClientOptions proxied = quick_options();
    // The proxy's port is the one refusing, so the code must name the proxy although the cause at
    // socket level is the same refused connection as in the first step.
    proxied.proxy = {ProxySetting::Mode::Explicit, fmt::format("http://127.0.0.1:{}", closed)};
    auto dead_proxy = HttpClient(proxied).send({.url = "https://127.0.0.1:9/"}, [](std::string_view) { return true; });
    EXPECT_EQ(code_of(dead_proxy), kProxyError);
    ASSERT_FALSE(dead_proxy);
    EXPECT_TRUE(dead_proxy.error().while_connecting);

    // Chunk sizes are hexadecimal: "a" announces the ten digits that follow, while "10" announces
    // 16 bytes of which only "abc" arrives. The body breaks off after a valid head, so the failure
    // keeps status 200 and does not count as one while connecting.
    fakes::RawPeer cut("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
                       "a\r\n0123456789\r\n10\r\nabc");
    auto broken = get(client, fmt::format("http://127.0.0.1:{}/", cut.port()));
    EXPECT_EQ(code_of(broken), kResponseReadError);
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().while_connecting);
    EXPECT_EQ(broken.error().response_status, 200);
}

// The test CA is the only thing the two servers differ over: both requests use the same options,
// so the first failure must come from the certificate and not from the setup. It happens in the
// handshake, before any HTTP is exchanged, and so still counts as connecting.
TEST_F(LoopbackFailures, SelfSignedCertificateIsATlsError) {
    const fakes::TestCertificates certificates = fakes::make_test_certificates(folder.path());
    fakes::LoopbackServer lone(certificates.self_signed_cert_file, certificates.self_signed_key_file);
    lone.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    lone.start();
    HttpClientOptions options = quick_options();
    options.ca_file = certificates.ca_file;
    auto refused = HttpClient(options).send({.url = fmt::format("https://127.0.0.1:{}/", lone.port())},
                                            [](std::string_view) { return true; });
    EXPECT_EQ(code_of(refused), kTlsError);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().while_connecting);

    // The same trust answers a server whose certificate the test CA signed.
    fakes::LoopbackServer trusted(certificates.cert_file, certificates.key_file);
    trusted.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    trusted.start();
    std::string body;
    auto answered = get(HttpClient(options), fmt::format("https://127.0.0.1:{}/", trusted.port()), &body);
    ASSERT_TRUE(answered) << answered.error().text;
    EXPECT_EQ(answered->head.status, 200);
    EXPECT_EQ(body, "{}");
}

// The classifier looks for words such as ssl, dns, tls, lookup and proxy in failure texts, and a
// failure text can include the address asked for. These hosts carry those words while the real
// cause is a refused connection, so the address must not count.
TEST_F(LoopbackFailures, ServerNamesHoldingSslOrDnsDoNotDecideTheCode) {
    const std::uint16_t closed = fakes::closed_loopback_port();
    for (const char* host : {"ssl-dns.example", "tls.lookup.example", "proxy.example"}) {
        HttpClientOptions options = quick_options();
        // Answers any name with the loopback address, so the made-up hosts need no real lookup and
        // the connection reaches the closed port.
        options.resolver = [](std::string_view) -> std::expected<IpAddresses, FailureCause> {
            return IpAddresses{"127.0.0.1"};
        };
        auto refused = get(HttpClient(options), fmt::format("http://{}:{}/v1/auth/sms/send", host, closed));
        EXPECT_EQ(code_of(refused), kConnectError) << host << ": " << (refused ? "" : refused.error().text);
    }
}

TEST_F(LoopbackFailures, ResolverFailureIsAFailureWhileConnecting) {
    HttpClientOptions options = quick_options();
    options.resolver = [](std::string_view) -> std::expected<IpAddresses, FailureCause> {
        // The cause has no system error number and is not marked as timed out, so the code cannot
        // come from either of those.
        return std::unexpected(FailureCause{"DNS lookup failed: x; encrypted recovery: y", std::nullopt, false});
    };
    auto failed = get(HttpClient(options), "https://api.example/");
    EXPECT_EQ(code_of(failed), kDnsError);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().while_connecting);
}

// Lets the handlers that hold their answer end before the server stops, however the test ends.
struct HeldAnswers {
    std::atomic<bool>& release;
    ~HeldAnswers() { release = true; }
};

// A client whose own limit (30 s) never comes into a test that ends its exchange sooner.
HttpClient patient_client() {
    HttpClientOptions options = quick_options();
    // Only the total limit is raised; the connect limit stays at 1000 ms.
    options.total_timeout = 30000ms;
    return HttpClient(options);
}

// A raised cancel flag ends the exchange whether it is raised before the request leaves, while the
// server holds the answer back, or while the body streams; the client's own 30 s limit never comes into
// it, and the failure is neither a time-out nor one while connecting.
TEST_F(LoopbackFailures, CancelFlagEndsTheExchange) {
    // Fulfilled by the handler once the request has reached the server, so the flag is raised in
    // the middle of the exchange and not before it.
    std::promise<void> arrived_promise;
    std::shared_future<void> arrived = arrived_promise.get_future().share();
    std::atomic<bool> release{false};
    fakes::LoopbackServer server({}, {});
    server.routes().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
        // A promise may be fulfilled only once and throws the second time. The loop below asks for
        // this path in just one of its rounds.
        arrived_promise.set_value();
        while (!release)
            std::this_thread::sleep_for(10ms);
        response.set_content("late", "text/plain");
    });
    server.routes().Get("/streams", [&](const httplib::Request&, httplib::Response& response) {
        // The provider is called again as long as it returns true, so the body has no end of its
        // own and grows by four bytes about every 10 ms until release is set.
        response.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            sink.write("part", 4);
            std::this_thread::sleep_for(10ms);
            return !release.load();
        });
    });
    server.start();
    // Must be declared after the server: locals are destroyed in reverse order, so release is set
    // first and the waiting handlers can leave. This also holds when an ASSERT returns early.
    const HeldAnswers held_answers(release);
    const HttpClient client = patient_client();

    enum class When { Before, WhileHeld, WhileStreaming };
    for (When when : {When::Before, When::WhileHeld, When::WhileStreaming}) {
        // A new flag for each round, already raised for Before. The request holds only its
        // address, so it has to outlive the send.
        std::atomic<bool> cancel{when == When::Before};
        HttpRequest request;
        request.url = fmt::format("http://127.0.0.1:{}/{}", server.port(), when == When::WhileHeld ? "held" : "streams");
        request.cancel = &cancel;
        std::thread raiser;
        if (when == When::WhileHeld)
            raiser = std::thread([&] {
                arrived.wait();
                cancel = true;
            });
        std::size_t chunks = 0;
        auto sent = client.send(request, [&](std::string_view) {
            // The third chunk raises the flag from inside the callback, by which time the body is
            // surely streaming. The callback still returns true, so it is the flag that ends the
            // exchange and not the callback's answer.
            if (when == When::WhileStreaming && ++chunks == 3)
                cancel = true;
            return true;
        });
        // Joined before the assertions, because an ASSERT leaves the function and destroying a
        // joinable thread ends the program. The thread also uses this round's flag by reference.
        if (raiser.joinable())
            raiser.join();
        ASSERT_FALSE(sent) << static_cast<int>(when);
        EXPECT_FALSE(sent.error().timed_out) << static_cast<int>(when);
        EXPECT_FALSE(sent.error().while_connecting) << static_cast<int>(when);
        // Only the streaming round has begun to read a body. The other two end without an answer
        // and get the general kind.
        EXPECT_EQ(sent.error().kind, when == When::WhileStreaming ? FailureKind::BodyRead : FailureKind::Other)
            << static_cast<int>(when) << ": " << sent.error().text;
    }
}

// The program's end ends the exchanges in flight of every client, even those without a cancel flag,
// and leaves the ones begun after it alone.
TEST_F(LoopbackFailures, TheProgramsEndEndsTheExchangesInFlight) {
    std::promise<void> arrived_promise;
    std::shared_future<void> arrived = arrived_promise.get_future().share();
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    fakes::LoopbackServer server({}, {});
    server.routes().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
        // Only the first request is held, and only it fulfils the promise. The second, sent after
        // the exchanges were ended, is answered at once.
        if (held++ == 0) {
            arrived_promise.set_value();
            while (!release)
                std::this_thread::sleep_for(10ms);
        }
        response.set_content("answer", "text/plain");
    });
    server.start();
    const HeldAnswers held_answers(release);
    const HttpClient client = patient_client();
    HttpRequest request;
    request.url = fmt::format("http://127.0.0.1:{}/held", server.port());

    // Needs its own thread, since send blocks this one. Waiting for the handler first makes sure
    // that an exchange is in flight when they are ended.
    std::thread ender([&] {
        arrived.wait();
        end_exchanges_in_flight();
    });
    auto sent = client.send(request, [](std::string_view) { return true; });
    ender.join();
    ASSERT_FALSE(sent);
    EXPECT_FALSE(sent.error().timed_out);
    EXPECT_EQ(sent.error().kind, FailureKind::Other) << sent.error().text;

    std::string body;
    // The same client and request are used again while the first handler is still waiting for
    // release, so neither the client nor later requests stay blocked.
    auto again = client.send(request, [&](std::string_view piece) {
        body += piece;
        return true;
    });
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(body, "answer");
}

TEST(HttpRequests, RedirectsComeBackAndBadHeadersNeverLeave) {
    fakes::LoopbackServer server({}, {});
    std::atomic<int> hits{0};
    server.routes().Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
        ++hits;
        response.status = 302;
        response.set_header("Location", "/elsewhere");
        response.set_content("moved", "text/plain");
    });
    server.routes().Get("/elsewhere", [&](const httplib::Request&, httplib::Response& response) {
        ++hits;
        response.set_content("followed", "text/plain");
    });
    server.start();
    const HttpClient client(quick_options());
    std::string body;
    auto moved = get(client, fmt::format("http://127.0.0.1:{}/moved", server.port()), &body);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->head.status, 302);
    EXPECT_EQ(body, "moved");

    HttpRequest bad;
    bad.url = fmt::format("http://127.0.0.1:{}/moved", server.port());
    // A line break in a value would end the header and start a second one on the wire, so send has
    // to fail before anything leaves.
    bad.headers = {{"X-Test", "a\r\nInjected: yes"}};
    auto refused = client.send(bad, [](std::string_view) { return true; });
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().while_connecting);
    // One hit comes from the first request. Following the redirect would add one at /elsewhere,
    // and sending the bad header would add one at /moved.
    EXPECT_EQ(hits.load(), 1);
}

TEST(HttpHelpers, QueryPairsBasicAuthAndUrls) {
    std::string query;
    append_query_pair(query, "name", "api.example");
    // A space becomes "+", the characters that separate pairs and paths are percent-encoded, and é
    // becomes its two UTF-8 bytes, C3 and A9. The "&" before the pair is added only because the
    // query already has one.
    append_query_pair(query, "q", "a b&c=d/é");
    EXPECT_EQ(query, "name=api.example&q=a+b%26c%3Dd%2F%C3%A9");
    // The colon in the password is kept as it is: in Basic authentication the first colon ends the
    // user name.
    EXPECT_EQ(basic_auth_header("user", "pa:ss"), "Basic dXNlcjpwYTpzcw==");

    // The brackets belong to the URL syntax and are not part of the host. Below, user information,
    // a scheme other than HTTP and port 0 are each refused.
    auto v6 = parse_url_host("https://[::1]:8443/path");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 8443);
    EXPECT_FALSE(parse_url_host("https://user@host/"));
    EXPECT_FALSE(parse_url_host("ftp://host/"));
    EXPECT_FALSE(parse_url_host("https://host:0/"));
}

TEST(SystemProxy, EnvironmentAndExceptions) {
    setenv("https_proxy", "http://127.0.0.1:3128", 1);
    // The list may have blanks after its commas. An entry with a leading dot covers the domain
    // itself and the names below it, but not "xinternal.example", which merely ends in the same
    // letters. Case is ignored, as LOCALHOST shows.
    setenv("no_proxy", "localhost, .internal.example", 1);
    EXPECT_EQ(system_proxy_for(true, "api.example"), "http://127.0.0.1:3128");
    EXPECT_EQ(system_proxy_for(true, "a.internal.example"), std::nullopt);
    EXPECT_EQ(system_proxy_for(true, "internal.example"), std::nullopt);
    EXPECT_EQ(system_proxy_for(true, "xinternal.example"), "http://127.0.0.1:3128");
    EXPECT_EQ(system_proxy_for(true, "LOCALHOST"), std::nullopt);
    // Environment variables belong to the whole process, so they would otherwise reach tests that
    // run later.
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    EXPECT_EQ(system_proxy_for(true, "api.example"), std::nullopt);
}

}  // namespace
}  // namespace quorvelle::net
