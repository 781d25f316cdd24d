#include "account/auth_network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "model/record_identity.h"
#include "net/network_error.h"
#include "util/random_ids.h"
#include "util/result.h"

namespace quorvelle::account {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 13> kPostPaths{
    "/v1/auth/sms/send",          "/v1/auth/sms/verify",         "/v1/auth/password/login",
    "/v1/auth/password/set",      "/v1/auth/token/refresh",      "/v1/auth/logout",
    "/v1/account/phone/send",     "/v1/account/phone/change",    "/v1/account/password/change",
    "/v1/account/closure/send",   "/v1/account/closure/confirm", "/v1/auth/diagnostics/feedback",
    "/v1/account/profile",
};
// The account menu reads and writes the nickname at the profile path, so it is allowed both ways.
constexpr std::array<std::string_view, 2> kGetPaths{"/v1/account/session", "/v1/account/profile"};
constexpr std::string_view kRefreshPath = "/v1/auth/token/refresh";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_loopback_literal(std::string_view text) {
    const std::string copy(text);
    in_addr v4{};
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, copy.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool is_visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7f) || u == '\t';
    });
}

std::string server_request_id(const net::ResponseHead& head) {
    const std::string* value = head.header("x-request-id");
    if (value == nullptr || value->empty() || value->size() > 64)
        return {};
    const bool plain = std::all_of(value->begin(), value->end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    return plain ? *value : std::string();
}

bool is_json_response(const net::ResponseHead& head) {
    const std::string* value = head.header("content-type");
    return value != nullptr && is_visible_ascii(*value) && value->find("application/json") != std::string::npos;
}

std::int64_t elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

nlohmann::json os_error_json(const net::NetworkFailure& failure) {
    if (auto number = net::find_os_error_code(failure))
        return *number;
    return nullptr;
}

}  // namespace

net::HttpClientOptions route_client_options(const AuthTransportSettings& settings, bool direct) {
    net::HttpClientOptions options;
    options.connect_timeout = settings.connect_timeout;
    options.total_timeout = settings.total_timeout;
    options.allow_plain_http = !settings.endpoint.https;
    if (direct) {
        options.proxy.mode = net::ProxySetting::Mode::None;
        options.ca_file = settings.direct_ca_file;
    } else {
        options.proxy = settings.primary_proxy;
        options.ca_file = settings.primary_ca_file;
    }
    if (settings.extra_ca_file)
        options.extra_ca_files.push_back(*settings.extra_ca_file);
    if (settings.endpoint.loopback_address) {
        const std::string host = settings.endpoint.host;
        const std::string pinned = *settings.endpoint.loopback_address;
        options.resolver = [host, pinned](std::string_view name) -> std::expected<IpAddresses, net::FailureCause> {
            if (lower_ascii(name) == host)
                return IpAddresses{pinned};
            return lookup_host_blocking(name);
        };
    } else if (settings.resolution) {
        options.resolver = direct ? settings.resolution->direct_resolver() : settings.resolution->primary_resolver();
    }
    return options;
}

namespace {

struct BodyRead {
    std::string bytes;
    bool too_large = false;
};

}  // namespace

std::string ApiEndpoint::origin() const {
    const bool v6 = host.find(':') != std::string::npos;
    const std::string shown = v6 ? "[" + host + "]" : host;
    const bool default_port = (https && port == 443) || (!https && port == 80);
    return fmt::format("{}://{}{}", https ? "https" : "http", shown, default_port ? "" : fmt::format(":{}", port));
}

Result<ApiEndpoint> parse_api_endpoint(std::string_view origin,
                                       std::optional<std::string_view> loopback_address) {
    const std::optional<net::UrlHost> parsed = net::parse_url_host(origin);
    const std::size_t scheme_end = origin.find("://");
    const std::string_view rest = scheme_end == std::string_view::npos ? origin : origin.substr(scheme_end + 3);
    if (!parsed || rest.find_first_of("/?#") != std::string_view::npos)
        return std::unexpected(fmt::format("the API origin is not scheme://host[:port]: {}", origin));
    ApiEndpoint endpoint{parsed->https, lower_ascii(parsed->host), parsed->port, std::nullopt};
    if (!endpoint.https && !is_loopback_literal(endpoint.host))
        return std::unexpected(std::string("plain http is only for a loopback API origin"));
    if (loopback_address) {
        if (!is_loopback_literal(*loopback_address))
            return std::unexpected(
                fmt::format("the API address must be a loopback address: {}", *loopback_address));
        endpoint.loopback_address = std::string(*loopback_address);
    }
    return endpoint;
}

bool is_allowed_auth_request(std::string_view method, std::string_view path) {
    if (method == "GET")
        return std::find(kGetPaths.begin(), kGetPaths.end(), path) != kGetPaths.end();
    if (method == "POST")
        return std::find(kPostPaths.begin(), kPostPaths.end(), path) != kPostPaths.end();
    return false;
}

bool is_canonical_uuid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

net::HeaderList build_auth_headers(std::string_view version, std::string_view path, bool has_body,
                                   const std::optional<std::string>& authorization,
                                   const std::optional<std::string>& idempotency_key) {
    net::HeaderList headers{
        {"Accept", "application/json"},
        {"Cache-Control", "no-cache, no-store"},
        {"X-Quorvelle-Client-Version", std::string(version)},
    };
    if (path.starts_with("/v1/auth/") || path.starts_with("/v1/account/"))
        headers.emplace_back("X-Quorvelle-Client-Platform", "linux");
    if (has_body)
        headers.emplace_back("Content-Type", "application/json");
    if (authorization)
        headers.emplace_back("Authorization", *authorization);
    if (idempotency_key)
        headers.emplace_back("Idempotency-Key", *idempotency_key);
    return headers;
}

std::expected<AuthExchange, AuthFailure> execute_auth_request(const AuthTransportSettings& settings,
                                                              const AuthRequest& request,
                                                              commands::Diagnostics& diagnostics) {
    const std::string trace_id = util::new_record_id();
    auto refuse = [&](std::string_view code, bool safe = false) {
        return std::unexpected(AuthFailure{std::string(code), trace_id, safe});
    };
    if (!is_allowed_auth_request(request.method, request.path))
        return refuse(kInvalidRequest);
    if (request.idempotency_key && (request.path != kRefreshPath || !is_canonical_uuid(*request.idempotency_key)))
        return refuse(kInvalidRequest);
    if (request.body && (request.body->size() > kMaxAuthRequestBody ||
                         !nlohmann::json::accept(*request.body)))
        return refuse(kInvalidRequest);

    const Clock::time_point start = Clock::now();
    diagnostics.log_event("auth.request_started", {{"traceId", trace_id},
                                                   {"path", request.path},
                                                   {"method", request.method},
                                                   {"transport", "native"},
                                                   {"version", settings.version}});

    net::HttpRequest http;
    http.method = request.method;
    http.url = settings.endpoint.origin() + request.path;
    http.headers = build_auth_headers(settings.version, request.path, request.body.has_value(), request.authorization,
                                      request.idempotency_key);
    http.body = request.body;

    BodyRead body;
    auto on_chunk = [&](std::string_view chunk) {
        if (body.bytes.size() + chunk.size() > kMaxAuthResponseBody) {
            body.too_large = true;
            return false;
        }
        body.bytes.append(chunk);
        return true;
    };

    auto primary = net::HttpClient::create(route_client_options(settings, false));
    if (!primary) {
        diagnostics.log_event("auth.request_failed", {{"traceId", trace_id},
                                                      {"path", request.path},
                                                      {"stage", "initialize"},
                                                      {"code", kClientError}});
        return refuse(kClientError);
    }
    auto sent = primary->send(http, on_chunk);
    if (!sent && sent.error().kind == net::FailureKind::Other) {
        const net::NetworkFailure& failure = sent.error();
        const std::string primary_code(net::classify_network_error(failure));
        diagnostics.log_event("auth.request_failed", {{"traceId", trace_id},
                                                      {"path", request.path},
                                                      {"stage", "send"},
                                                      {"code", primary_code},
                                                      {"safeToFallback", failure.while_connecting},
                                                      {"osError", os_error_json(failure)},
                                                      {"elapsedMs", elapsed_ms(start)}});
        if (!failure.while_connecting)
            return refuse(primary_code);

        auto direct = net::HttpClient::create(route_client_options(settings, true));
        if (!direct)
            return refuse(kClientError);
        body = {};
        sent = direct->send(http, on_chunk);
        if (!sent && sent.error().kind == net::FailureKind::Other) {
            const net::NetworkFailure& second = sent.error();
            const std::string direct_code(net::classify_network_error(second));
            diagnostics.log_event("auth.request_failed", {{"traceId", trace_id},
                                                          {"path", request.path},
                                                          {"transport", kDirectTransport},
                                                          {"stage", "send"},
                                                          {"primaryCode", primary_code},
                                                          {"code", direct_code},
                                                          {"safeToFallback", second.while_connecting},
                                                          {"osError", os_error_json(second)},
                                                          {"elapsedMs", elapsed_ms(start)}});
            return refuse(direct_code, second.while_connecting);
        }
        diagnostics.log_event("auth.route_recovered", {{"traceId", trace_id},
                                                       {"path", request.path},
                                                       {"transport", kDirectTransport},
                                                       {"primaryCode", primary_code},
                                                       {"elapsedMs", elapsed_ms(start)}});
    }

    // A failure past the response head broke the body off: the read stage.
    std::optional<std::string> read_code;
    long status = 0;
    std::string request_id;
    bool is_json = false;
    if (sent) {
        status = sent->head.status;
        request_id = server_request_id(sent->head);
        is_json = is_json_response(sent->head);
        if (body.too_large)
            read_code = std::string(kResponseTooLarge);
    } else {
        const net::ResponseHead head{sent.error().response_status, sent.error().response_headers};
        status = head.status;
        request_id = server_request_id(head);
        read_code = std::string(net::classify_network_error(sent.error()));
    }
    if (read_code) {
        diagnostics.log_event("auth.request_failed", {{"traceId", trace_id},
                                                      {"serverRequestId", request_id},
                                                      {"path", request.path},
                                                      {"stage", "read"},
                                                      {"status", status},
                                                      {"code", *read_code},
                                                      {"elapsedMs", elapsed_ms(start)}});
        return refuse(*read_code);
    }
    diagnostics.log_event("auth.response_received", {{"traceId", trace_id},
                                                     {"serverRequestId", request_id},
                                                     {"path", request.path},
                                                     {"status", status},
                                                     {"isJson", is_json},
                                                     {"bytes", body.bytes.size()},
                                                     {"elapsedMs", elapsed_ms(start)}});
    return AuthExchange{static_cast<std::uint16_t>(std::clamp<long>(status, 0, 65535)), std::move(body.bytes),
                        trace_id};
}

nlohmann::ordered_json auth_response_json(const AuthExchange& exchange) {
    nlohmann::ordered_json reply;
    reply["status"] = exchange.status;
    reply["body"] = utf8_with_replacement(exchange.body);
    reply["traceId"] = exchange.trace_id;
    return reply;
}

nlohmann::ordered_json auth_failure_json(const AuthFailure& failure) {
    nlohmann::ordered_json reply;
    reply["code"] = failure.code;
    reply["traceId"] = failure.trace_id;
    reply["safeToFallback"] = failure.safe_to_fallback;
    return reply;
}

std::string utf8_with_replacement(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0)
                low = 0xA0;
            if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0)
                low = 0x90;
            if (b0 == 0xF4)
                high = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        // The longest valid start of a sequence is replaced as one.
        std::size_t taken = 1;
        bool complete = true;
        for (std::size_t k = 0; k < need; ++k) {
            if (i + taken >= bytes.size()) {
                complete = false;
                break;
            }
            const auto b = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char lo = k == 0 ? low : 0x80;
            const unsigned char hi = k == 0 ? high : 0xBF;
            if (b < lo || b > hi) {
                complete = false;
                break;
            }
            ++taken;
        }
        if (complete)
            out.append(bytes.substr(i, taken));
        else
            out += kReplacement;
        i += taken;
    }
    return out;
}

}  // namespace quorvelle::account
