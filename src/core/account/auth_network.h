#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/auth_dns.h"
#include "net/http_client.h"
#include "commands/diagnostics.h"
#include "util/result.h"

namespace quorvelle::account {

// Where the maker's API answers: the configured origin, and for a test or development set-up the
// stand-in's loopback address that the API host's name is pinned to instead of being resolved.
struct ApiEndpoint {
    bool https = true;
    std::string host;  // lower case
    std::uint16_t port = 443;
    std::optional<std::string> loopback_address;

    // "https://host[:port]" (or "http://" for a development origin).
    [[nodiscard]] std::string origin() const;
};

// Reads an origin "https://host[:port]". Plain "http" is taken only for a loopback address literal, and
// `loopback_address` only when it is a loopback literal (127.0.0.0/8 or ::1): the public-address filter
// of the recovery is never widened. The error says what is wrong with the setting.
[[nodiscard]] Result<ApiEndpoint> parse_api_endpoint(
    std::string_view origin, std::optional<std::string_view> loopback_address = std::nullopt);

// The identifier of the second route in events.
inline constexpr std::string_view kDirectTransport = "direct";
inline constexpr std::size_t kMaxAuthRequestBody = 16384;
inline constexpr std::size_t kMaxAuthResponseBody = 262144;

struct AuthTransportSettings {
    ApiEndpoint endpoint;
    std::string version;  // the program version, sent and logged
    std::chrono::milliseconds connect_timeout{7000};
    std::chrono::milliseconds total_timeout{20000};
    // The primary route takes the system's proxy and trust store; the direct route no proxy and its
    // own roots.
    net::ProxySetting primary_proxy;
    std::optional<std::filesystem::path> primary_ca_file;
    std::optional<std::filesystem::path> direct_ca_file = std::filesystem::path("/etc/ssl/certs/ca-certificates.crt");
    // A further root both routes trust beside their own (the stand-in's test authority).
    std::optional<std::filesystem::path> extra_ca_file;
    // The shared resolution state of the API host.
    std::shared_ptr<ApiHostResolution> resolution;
};

struct AuthRequest {
    std::string path;
    std::string method;
    std::optional<std::string> body;
    std::optional<std::string> authorization;
    std::optional<std::string> idempotency_key;
};

struct AuthExchange {
    std::uint16_t status = 0;
    std::string body;  // raw bytes
    std::string trace_id;
};

struct AuthFailure {
    std::string code;
    std::string trace_id;
    bool safe_to_fallback = false;
};

// "INVALID_REQUEST", "CLIENT_ERROR", "RESPONSE_TOO_LARGE" beside the network codes.
inline constexpr std::string_view kInvalidRequest = "INVALID_REQUEST";
inline constexpr std::string_view kClientError = "CLIENT_ERROR";
inline constexpr std::string_view kResponseTooLarge = "RESPONSE_TOO_LARGE";

// True for an allowed method and path pair (exact texts).
[[nodiscard]] bool is_allowed_auth_request(std::string_view method, std::string_view path);
// True for a UUID in canonical lower-case 8-4-4-4-12 form.
[[nodiscard]] bool is_canonical_uuid(std::string_view text);

// Performs one account request: checks it (a refusal makes no traffic and no event), sends it over the
// primary route, and over the direct route when the primary could not connect; reads at most 256 KiB
// of body. Every step is an "auth." event in `diagnostics`; no event holds the body, the authorization
// or the idempotency key. Redirects come back as they are.
[[nodiscard]] std::expected<AuthExchange, AuthFailure> execute_auth_request(const AuthTransportSettings& settings,
                                                                            const AuthRequest& request,
                                                                            commands::Diagnostics& diagnostics);

// The options of a route's client: the primary route with the system proxy and trust store and the full
// resolution of the API host, the direct route without proxy, with its own roots and the verified
// recovery only. A pinned loopback address replaces both resolutions.
[[nodiscard]] net::HttpClientOptions route_client_options(const AuthTransportSettings& settings, bool direct);

// The reply objects: {status, body (UTF-8, invalid bytes replaced), traceId} and
// {code, traceId, safeToFallback}.
[[nodiscard]] nlohmann::ordered_json auth_response_json(const AuthExchange& exchange);
[[nodiscard]] nlohmann::ordered_json auth_failure_json(const AuthFailure& failure);

// The request head the transport sends, in order.
[[nodiscard]] net::HeaderList build_auth_headers(std::string_view version, std::string_view path, bool has_body,
                                                 const std::optional<std::string>& authorization,
                                                 const std::optional<std::string>& idempotency_key);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_with_replacement(std::string_view bytes);

}  // namespace quorvelle::account
