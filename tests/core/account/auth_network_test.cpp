/*
 * Runs authentication requests against a loopback HTTPS server and checks both the returned result
 * and the events written to the diagnostics log. Most tests go through one fixture: a test picks
 * settings, optionally installs a reply for a path, sends a request, then reads the hit count, the
 * last request or the log. The server works on threads of its own, so the reply table, hit count
 * and last request sit behind one mutex. Log and hit count build up within a test, so expected
 * totals include its earlier requests. The last test checks endpoint parsing alone and needs no
 * server.
 */
#include "account/auth_network.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "account/auth_commands.h"
#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"
#include "shell/diagnostics_log.h"

namespace quorvelle::account {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The server certificate is issued for this name, and the endpoint carries the same name beside
// the address 127.0.0.1. If the two drift apart, the certificate no longer matches the host being
// requested.
constexpr const char* kApiHost = "api.quorvelle.test";

// The length check also rejects an empty string, which the character search alone would accept.
// Upper-case hex digits fail.
bool is_trace(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The stand-in API host on loopback HTTPS, trusted through the test's own CA.
class AuthTransport : public ::testing::Test {
  protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Certificates are written inside the temporary folder and the server loads them from there.
    // The routes are registered before start, so the first connection already finds them.
    AuthTransport()
        : certificates(fakes::make_test_certificates(folder / "tls", {kApiHost})),
          server(certificates.cert_file, certificates.key_file) {
        auto serve = [this](const httplib::Request& request, httplib::Response& response) {
            // The handler is copied under the lock and called after it is released. One that
            // sleeps or runs long therefore doesn't block answer() or server_hits(), and the hit
            // is counted even while the reply is still pending.
            Handler handler;
            {
                std::lock_guard lock(mutex);
                ++hits;
                last = request;
                auto found = handlers.find(request.path);
                if (found != handlers.end())
                    handler = found->second;
            }
            if (handler) {
                handler(request, response);
            } else if (request.method == "GET") {
                // The leading 0xff byte can't occur in valid UTF-8. The test of reply
                // serialisation relies on this default body to see the byte replaced.
                response.set_content("\xff{\"data\":1}", "application/json");
            } else {
                // The charset parameter is deliberate input: the log must still report this reply
                // as JSON, which the route recovery test checks.
                response.set_content(R"({"data":{"ok":true}})", "application/json; charset=utf-8");
            }
        };
        server.routes().Post(".*", serve);
        server.routes().Get(".*", serve);
        server.start();
    }

    // Answers `path` with `handler` from now on.
    void answer(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex);
        handlers[path] = std::move(handler);
    }

    // The port is a parameter so that a test can aim the same host name at a closed port, a
    // stalling peer or another server. Both routes get the test authority as their root file, and
    // the primary route uses no proxy unless a test sets one.
    AuthTransportSettings settings(std::uint16_t port) {
        AuthTransportSettings s;
        s.endpoint = *parse_api_endpoint(fmt::format("https://{}:{}", kApiHost, port), "127.0.0.1");
        s.version = "1.1.1";
        s.connect_timeout = 1000ms;
        s.total_timeout = 1500ms;
        s.primary_proxy.mode = net::ProxySetting::Mode::None;
        s.primary_ca_file = certificates.ca_file;
        s.direct_ca_file = certificates.ca_file;
        return s;
    }
    AuthTransportSettings settings() { return settings(server.port()); }

    std::expected<AuthExchange, AuthFailure> send(const AuthTransportSettings& s, AuthRequest request) {
        return execute_auth_request(s, request, log);
    }

    // Reads back at most the 100 most recent events, oldest first, from everything the current
    // test has logged so far.
    std::vector<json> events() { return shell::read_recent_log_events(folder.path(), 100); }
    int server_hits() {
        std::lock_guard lock(mutex);
        return hits;
    }

    // Members are initialised in the order they are declared, and this order matters: the
    // certificates need the folder, and the server needs the certificate files.
    fakes::TempFolder folder;
    fakes::TestCertificates certificates;
    fakes::LoopbackServer server;
    shell::DirectDiagnostics log{folder.path()};
    std::mutex mutex;
    std::map<std::string, Handler> handlers;
    int hits = 0;
    httplib::Request last;
};

TEST_F(AuthTransport, RefusedRequestsMakeNoTrafficAndNoEvent) {
    // Two bytes are left for the JSON quotes: 16382 letters plus 2 quotes give the accepted 16384
    // bytes, and one more letter gives the refused 16385.
    const std::string big(kMaxAuthRequestBody - 2, 'a');
    struct Case {
        const char* name;
        AuthRequest request;
    };
    // The initialisers fill path, method, body, authorization and idempotency key in that order.
    // The method is judged together with the path, so GET and POST are each refused on a path that
    // is listed for the other.
    const Case refused[] = {
        {"PUT", {"/v1/auth/sms/send", "PUT"}},
        {"lower-case post", {"/v1/auth/sms/send", "post"}},
        {"GET of a POST path", {"/v1/auth/sms/send", "GET"}},
        {"POST of the GET path", {"/v1/account/session", "POST"}},
        {"query on the path", {"/v1/auth/logout?next=1", "POST"}},
        {"unknown path", {"/v1/auth/../account/session", "GET"}},
        {"key on another path", {"/v1/auth/logout", "POST", std::nullopt, std::nullopt, "123e4567-e89b-42d3-a456-426614174000"}},
        {"upper-case key", {"/v1/auth/token/refresh", "POST", std::nullopt, std::nullopt, "123E4567-E89B-42D3-A456-426614174000"}},
        {"key without hyphens", {"/v1/auth/token/refresh", "POST", std::nullopt, std::nullopt, "123e4567e89b42d3a456426614174000"}},
        {"key in braces", {"/v1/auth/token/refresh", "POST", std::nullopt, std::nullopt, "{123e4567-e89b-42d3-a456-426614174000}"}},
        {"body of 16385 bytes", {"/v1/auth/sms/send", "POST", "\"" + big + "a\""}},
        {"body not JSON", {"/v1/auth/sms/send", "POST", "word"}},
    };
    for (const Case& c : refused) {
        auto result = send(settings(), c.request);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code, kInvalidRequest) << c.name;
        EXPECT_TRUE(is_trace(result.error().trace_id)) << c.name;
        EXPECT_FALSE(result.error().safe_to_fallback) << c.name;
    }
    // Checked once for all the refused cases together: a refusal comes before the started event is
    // written and before a connection is made, yet it still hands back a trace id.
    EXPECT_EQ(server_hits(), 0);
    EXPECT_TRUE(events().empty());

    const Case accepted[] = {
        {"canonical key on refresh", {"/v1/auth/token/refresh", "POST", "{}", std::nullopt, "123e4567-e89b-42d3-a456-426614174000"}},
        {"null body", {"/v1/auth/sms/verify", "POST", "null"}},
        {"body of 16384 bytes", {"/v1/auth/sms/verify", "POST", "\"" + big + "\""}},
        {"session", {"/v1/account/session", "GET"}},
        {"profile read", {"/v1/account/profile", "GET"}},
        {"profile write", {"/v1/account/profile", "POST", R"({"nickname":"a"})"}},
    };
    for (const Case& c : accepted) {
        auto result = send(settings(), c.request);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a result that holds a value.
        ASSERT_TRUE(result) << c.name << ": " << result.error().code;
        EXPECT_EQ(result->status, 200) << c.name;
    }
    // Six accepted cases and six hits: none was sent twice and none was answered without reaching
    // the server.
    EXPECT_EQ(server_hits(), 6);
}

TEST_F(AuthTransport, SendsItsHeadersAndPassesTheBodyThrough) {
    auto result = send(settings(), {"/v1/auth/token/refresh", "POST", R"({"refreshToken":"r"})", "Bearer abc",
                                    "123e4567-e89b-42d3-a456-426614174000"});
    ASSERT_TRUE(result);
    // The server thread writes the last request, so it is read under the lock. The lock lasts to
    // the end of the test, and calling server_hits() after this point would deadlock because the
    // mutex is not recursive.
    std::lock_guard lock(mutex);
    EXPECT_EQ(last.get_header_value("Accept"), "application/json");
    EXPECT_EQ(last.get_header_value("Cache-Control"), "no-cache, no-store");
    EXPECT_EQ(last.get_header_value("X-Quorvelle-Client-Version"), "1.1.1");
    EXPECT_EQ(last.get_header_value("X-Quorvelle-Client-Platform"), "linux");
    EXPECT_EQ(last.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(last.get_header_value("Authorization"), "Bearer abc");
    EXPECT_EQ(last.get_header_value("Idempotency-Key"), "123e4567-e89b-42d3-a456-426614174000");
    EXPECT_EQ(last.body, R"({"refreshToken":"r"})");
}

TEST_F(AuthTransport, ResponseSizeLimitIsExactly256KiB) {
    // The stand-in answers with as many bytes as the body's "size" asks for.
    answer("/v1/auth/sms/send", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t size = json::parse(request.body)["size"].get<std::size_t>();
        response.set_content(std::string(size, 'x'), "text/plain");
    });
    // The limit is inclusive: a body of exactly the maximum comes back whole, and one byte more
    // turns the exchange into a failure.
    auto whole = send(settings(), {"/v1/auth/sms/send", "POST", json{{"size", kMaxAuthResponseBody}}.dump()});
    ASSERT_TRUE(whole) << whole.error().code;
    EXPECT_EQ(whole->body.size(), kMaxAuthResponseBody);

    auto over = send(settings(), {"/v1/auth/sms/send", "POST", json{{"size", kMaxAuthResponseBody + 1}}.dump()});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, kResponseTooLarge);
    // The server has already handled the request by the time the body proves too long, so
    // repeating it elsewhere could run it twice. The logged status of 200 shows that the headers
    // had arrived before the failure.
    EXPECT_FALSE(over.error().safe_to_fallback);
    const json failed = events().back();
    EXPECT_EQ(failed["event"], "auth.request_failed");
    EXPECT_EQ(failed["context"]["stage"], "read");
    EXPECT_EQ(failed["context"]["status"], 200);
    EXPECT_EQ(failed["context"]["code"], "RESPONSE_TOO_LARGE");
    EXPECT_EQ(failed["context"]["traceId"], over.error().trace_id);
}

TEST_F(AuthTransport, RedirectIsReturnedAsItIs) {
    answer("/v1/auth/logout", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "https://elsewhere.example/");
        response.set_content("moved", "text/plain");
    });
    // A 3xx status counts as a completed exchange, and the caller receives its status and body
    // unchanged. The Location header is not followed, so the hit count stays at one.
    auto moved = send(settings(), {"/v1/auth/logout", "POST"});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->body, "moved");
    EXPECT_EQ(server_hits(), 1);
}

TEST_F(AuthTransport, ServerRequestIdIsTakenOnlyInItsPlainForm) {
    struct Case {
        std::optional<std::string> sent;
        std::string taken;
    };
    // Letters, digits, underscore and hyphen pass, up to 64 characters. A value outside that form
    // is logged as an empty string, just like a missing header; it is not shortened, so 65 letters
    // give nothing rather than the first 64.
    const Case cases[] = {{"req_01-AB", "req_01-AB"},
                          {std::string(64, 'a'), std::string(64, 'a')},
                          {std::string(65, 'a'), ""},
                          {"a.b", ""},
                          {"a b", ""},
                          {std::nullopt, ""}};
    for (const Case& c : cases) {
        // The case is captured by value because the handler stays in the fixture's table after
        // this loop and its local array are gone.
        answer("/v1/auth/sms/verify", [c](const httplib::Request&, httplib::Response& response) {
            if (c.sent)
                response.set_header("x-request-id", *c.sent);
            response.set_content("{}", "text/plain");
        });
        auto result = send(settings(), {"/v1/auth/sms/verify", "POST"});
        ASSERT_TRUE(result);
        const json received = events().back();
        EXPECT_EQ(received["event"], "auth.response_received");
        EXPECT_EQ(received["context"]["serverRequestId"], c.taken) << c.sent.value_or("(none)");
        EXPECT_EQ(received["context"]["isJson"], false);
    }
}

TEST_F(AuthTransport, DeadPrimaryRouteIsRecoveredByTheDirectRoute) {
    AuthTransportSettings s = settings();
    // The primary route is pointed at a proxy port where nothing listens. It fails before the
    // request can reach the server, which is why even a login POST may be repeated on the direct
    // route.
    s.primary_proxy = {net::ProxySetting::Mode::Explicit, fmt::format("http://127.0.0.1:{}", fakes::closed_loopback_port())};
    auto result = send(s, {"/v1/auth/password/login", "POST", R"({"phone":"1","password":"p"})"});
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->status, 200);

    const std::vector<json> log = events();
    // The four events are start, primary failure, recovery and response. The count is asserted
    // first because the indexing below would otherwise run past the end.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["event"], "auth.request_started");
    EXPECT_EQ(log[0]["context"]["transport"], "native");
    EXPECT_EQ(log[1]["event"], "auth.request_failed");
    EXPECT_EQ(log[1]["context"]["stage"], "send");
    EXPECT_EQ(log[1]["context"]["code"], "PROXY_ERROR");
    EXPECT_EQ(log[1]["context"]["safeToFallback"], true);
    EXPECT_EQ(log[2]["event"], "auth.route_recovered");
    EXPECT_EQ(log[2]["context"]["transport"], kDirectTransport);
    EXPECT_EQ(log[2]["context"]["primaryCode"], "PROXY_ERROR");
    EXPECT_EQ(log[3]["event"], "auth.response_received");
    EXPECT_EQ(log[3]["context"]["isJson"], true);
    // Both attempts belong to one request, so they share the trace id that the caller receives.
    for (const json& entry : log)
        EXPECT_EQ(entry["context"]["traceId"], result->trace_id);
}

TEST_F(AuthTransport, ConfiguredAuthorityIsTrustedOnTheDirectRouteToo) {
    // The program's set-up for the stand-in: its origin, loopback address and test authority.
    ApiOriginConfig config;
    config.origin = fmt::format("https://{}:{}", kApiHost, server.port());
    config.address = "127.0.0.1";
    config.ca_file = certificates.ca_file;
    // The test authority comes in only through the configuration here, not through the fixture's
    // settings. With the primary route dead, success shows that the configured file also reaches
    // the direct route.
    AuthTransportSettings s = *configured_auth_transport("1.1.1", config);
    s.connect_timeout = 1000ms;
    s.total_timeout = 1500ms;
    s.primary_proxy = {net::ProxySetting::Mode::Explicit, fmt::format("http://127.0.0.1:{}", fakes::closed_loopback_port())};
    auto result = send(s, {"/v1/account/session", "GET"});
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->status, 200);
    const std::vector<json> log = events();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2]["event"], "auth.route_recovered");
}

TEST_F(AuthTransport, EachRouteKeepsItsOwnRootsBesideTheConfiguredAuthority) {
    // A second authority plays the routes' own roots and signs a public host; the test's authority is
    // the configured further root; a self-signed host is trusted by neither.
    const fakes::TestCertificates own = fakes::make_test_certificates(folder / "own", {kApiHost});
    auto serve = [](const httplib::Request&, httplib::Response& response) { response.set_content("{}", "application/json"); };
    fakes::LoopbackServer public_host(own.cert_file, own.key_file);
    public_host.routes().Get(".*", serve);
    public_host.start();
    fakes::LoopbackServer self_signed(certificates.self_signed_cert_file, certificates.self_signed_key_file);
    self_signed.routes().Get(".*", serve);
    self_signed.start();
    struct Case {
        const char* name;
        std::uint16_t port;
        bool trusted;
    };
    const Case cases[] = {{"configured authority", server.port(), true},
                          {"the route's own roots", public_host.port(), true},
                          {"self-signed", self_signed.port(), false}};
    // Each of the three hosts is tried over both routes, six runs in all. The dead proxy in the
    // second pass leaves the direct route to make the trust decision.
    for (const bool dead_primary : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.name, dead_primary ? ", direct route" : ""));
            AuthTransportSettings s = settings(c.port);
            s.primary_ca_file = own.ca_file;
            s.direct_ca_file = own.ca_file;
            s.extra_ca_file = certificates.ca_file;
            if (dead_primary)
                s.primary_proxy = {net::ProxySetting::Mode::Explicit,
                                   fmt::format("http://127.0.0.1:{}", fakes::closed_loopback_port())};
            auto result = send(s, {"/v1/account/session", "GET"});
            if (!c.trusted) {
                ASSERT_FALSE(result);
                // On the second pass the primary route fails at its proxy, yet the caller sees the
                // TLS error: the code returned is that of the last route tried.
                EXPECT_EQ(result.error().code, "TLS_ERROR");
                continue;
            }
            ASSERT_TRUE(result) << result.error().code;
            EXPECT_EQ(result->status, 200);
            const std::vector<json> log = events();
            // Events pile up across the runs, so the position is counted from the end. The
            // response is last; before it comes the recovery when the primary was dead, otherwise
            // the start event.
            EXPECT_EQ(log[log.size() - 2]["event"], dead_primary ? "auth.route_recovered" : "auth.request_started");
        }
    }
}

TEST_F(AuthTransport, UnusableConfiguredAuthorityFailsBeforeAnyTraffic) {
    const std::filesystem::path not_pem = folder / "not-a-certificate.pem";
    fakes::write_file(not_pem, "-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n");
    // One file doesn't exist, and the other has the PEM markers around content that can't be
    // decoded. Both must fail the request instead of falling back silently to the other roots.
    for (const std::filesystem::path& file : {folder / "missing.pem", not_pem}) {
        SCOPED_TRACE(file.string());
        AuthTransportSettings s = settings();
        s.extra_ca_file = file;
        auto result = send(s, {"/v1/auth/sms/send", "POST", "{}"});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, kClientError);
        EXPECT_FALSE(result.error().safe_to_fallback);
        const json failed = events().back();
        EXPECT_EQ(failed["event"], "auth.request_failed");
        // The whole context is compared, so an extra key such as a transport, status or system
        // error would fail the test as well.
        EXPECT_EQ(failed["context"], (json{{"traceId", result.error().trace_id},
                                           {"path", "/v1/auth/sms/send"},
                                           {"stage", "initialize"},
                                           {"code", "CLIENT_ERROR"}}));
    }
    EXPECT_EQ(server_hits(), 0);
}

TEST_F(AuthTransport, BothRoutesFailingWhileConnectingIsSafeToFallBack) {
    // Both routes lead to the same closed port. Neither got as far as sending the request, so the
    // caller may try it another way.
    auto result = send(settings(fakes::closed_loopback_port()), {"/v1/auth/sms/send", "POST", "{}"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "CONNECT_ERROR");
    EXPECT_TRUE(result.error().safe_to_fallback);
    const std::vector<json> log = events();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2]["event"], "auth.request_failed");
    EXPECT_EQ(log[2]["context"]["transport"], kDirectTransport);
    EXPECT_EQ(log[2]["context"]["primaryCode"], "CONNECT_ERROR");
    // On Linux 111 is ECONNREFUSED, the result of connecting to a loopback port with no listener.
    EXPECT_EQ(log[2]["context"]["osError"], 111);
}

TEST_F(AuthTransport, StalledPeersEndAtTheDeadline) {
    // A peer that never finishes the handshake: nothing was sent, so the direct route is tried too.
    fakes::StallingPeer stalling;
    AuthTransportSettings s = settings(stalling.port());
    s.total_timeout = 300ms;
    auto handshake = send(s, {"/v1/auth/sms/send", "POST", "{}"});
    ASSERT_FALSE(handshake);
    EXPECT_EQ(handshake.error().code, "TIMEOUT");
    EXPECT_TRUE(handshake.error().safe_to_fallback);
    // One start event and one failure for each of the two routes.
    EXPECT_EQ(events().size(), 3u);

    // A server that took the request and does not answer: the request may have been acted on.
    answer("/v1/auth/sms/verify", [](const httplib::Request&, httplib::Response& response) {
        // The sleep of 700 ms outlasts the 300 ms limit set below, so the client gives up while
        // the handler is still running.
        std::this_thread::sleep_for(700ms);
        response.set_content("{}", "application/json");
    });
    s = settings();
    s.total_timeout = 300ms;
    auto answered_late = send(s, {"/v1/auth/sms/verify", "POST", "{}"});
    ASSERT_FALSE(answered_late);
    EXPECT_EQ(answered_late.error().code, "TIMEOUT");
    EXPECT_FALSE(answered_late.error().safe_to_fallback);
    const std::vector<json> log = events();
    // Three events come from the stalled handshake, then a start and a single failure. There is no
    // sixth event because a request that may have been acted on is not repeated on the direct
    // route; the hit count of one confirms this.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4]["context"]["safeToFallback"], false);
    EXPECT_EQ(server_hits(), 1);
}

TEST_F(AuthTransport, RepliesCarryTheirFieldsInOrderAndBodiesAsUtf8) {
    auto session = send(settings(), {"/v1/account/session", "GET", std::nullopt, "Bearer t"});
    ASSERT_TRUE(session);
    // Comparing the text pins the field order: nlohmann's default object sorts its keys and would
    // put body before status. The body is embedded as a string, hence the escaped quotes, and its
    // 0xff byte has become U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(auth_response_json(*session).dump(),
              fmt::format("{{\"status\":200,\"body\":\"\xef\xbf\xbd{{\\\"data\\\":1}}\",\"traceId\":\"{}\"}}", session->trace_id));
    EXPECT_EQ(auth_failure_json({"TIMEOUT", "t", true}).dump(), R"({"code":"TIMEOUT","traceId":"t","safeToFallback":true})");
    // The cut-off sequence E4 B8 yields one replacement character. ED A0 80 would encode a
    // surrogate, which UTF-8 forbids, so each of its three bytes is replaced separately. The
    // literals are split before the letter b because it would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(utf8_with_replacement("a\xe4\xb8\xad\xe4\xb8" "b\xed\xa0\x80"), "a\xe4\xb8\xad\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST_F(AuthTransport, LogHoldsNoSecretAfterARunOfRequests) {
    const std::string password = "Pa55-word-secret";
    const std::string token = "Bearer tok-8f3a91c2e7";
    const std::string key = "7d444840-9dc0-41a2-9a6b-5d5e4e1b3b4c";
    send(settings(), {"/v1/auth/password/login", "POST", json{{"phone", "13800000000"}, {"password", password}}.dump()});
    send(settings(), {"/v1/auth/token/refresh", "POST", R"({"refreshToken":"refresh-77aa"})", token, key});
    send(settings(), {"/v1/account/session", "GET", std::nullopt, token});
    // The requests above succeed directly; this one fails on both routes, and the one after it
    // recovers on the direct route. Failure and recovery events are thereby searched too.
    AuthTransportSettings dead = settings(fakes::closed_loopback_port());
    send(dead, {"/v1/account/password/change", "POST", json{{"password", password}}.dump(), token});
    AuthTransportSettings proxied = settings();
    proxied.primary_proxy = {net::ProxySetting::Mode::Explicit, fmt::format("http://127.0.0.1:{}", fakes::closed_loopback_port())};
    send(proxied, {"/v1/auth/password/set", "POST", json{{"password", password}}.dump(), token});

    const std::string text = fakes::read_file(shell::diagnostics_log_path(folder.path()));
    // Without this check a missing or empty log would pass every search below.
    ASSERT_FALSE(text.empty());
    for (const std::string& secret : {password, token, std::string("tok-8f3a91c2e7"), key, std::string("refresh-77aa"),
                                      std::string("13800000000"), std::string("Authorization")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(ApiEndpointSetting, LoopbackOnlyWhereItIsNamed) {
    // The host is lower-cased, so origins that differ only in letter case compare equal.
    auto plain = parse_api_endpoint("https://API.Quorvelle.test");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, "api.quorvelle.test");
    EXPECT_EQ(plain->origin(), "https://api.quorvelle.test");
    auto pinned = parse_api_endpoint("https://api.quorvelle.test:8443", "127.0.0.1");
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->origin(), "https://api.quorvelle.test:8443");
    EXPECT_EQ(pinned->loopback_address, "127.0.0.1");
    // Plain HTTP is accepted for a loopback address but not for a named host. The separate address
    // must itself be a loopback IP: another network address or a host name is refused, and so is a
    // URL with a path.
    EXPECT_TRUE(parse_api_endpoint("http://127.0.0.1:8080"));
    EXPECT_FALSE(parse_api_endpoint("http://api.quorvelle.test"));
    EXPECT_FALSE(parse_api_endpoint("https://api.quorvelle.test", "10.0.0.5"));
    EXPECT_FALSE(parse_api_endpoint("https://api.quorvelle.test", "api.other"));
    EXPECT_FALSE(parse_api_endpoint("https://api.quorvelle.test/v1"));
}

}  // namespace
}  // namespace quorvelle::account
