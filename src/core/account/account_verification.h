#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/auth_network.h"
#include "commands/diagnostics.h"
#include "util/result.h"

namespace quorvelle::account {

// The second road of an account verification: one POST through the desktop's own network stack with
// the system proxy settings, for when the transport could not connect at all.
inline constexpr std::size_t kSecondRouteBodyLimit = 16384;
inline constexpr std::size_t kSecondRouteAnswerLimit = 262144;
inline constexpr std::size_t kSecondRoutePiece = 8192;
inline constexpr std::chrono::seconds kSecondRouteTimeLimit{25};

struct SecondRouteRequest {
    std::string url;      // "https://{API host}{path}"
    std::string body;     // compact JSON, at most kSecondRouteBodyLimit bytes
    std::string origin;   // the "Origin" header: the origin of the application's own pages
    std::string version;  // "X-Quorvelle-Client-Version"
    const AuthTransportSettings* transport = nullptr;  // where the API host is pinned and its trust root
};

struct SecondRouteAnswer {
    std::uint16_t status = 0;
    std::string body;  // UTF-8
};

// One POST with the route's limits: the answer read in pieces of 8192 bytes, at most 262144 bytes
// ("RESPONSE_TOO_LARGE"), a broken read "RESPONSE_READ_ERROR", bytes that are not UTF-8
// "INVALID_RESPONSE", a set-up failure "BROWSER_INITIALIZE_ERROR", no outcome within 25 s "TIMEOUT",
// a route that ends without one "BROWSER_NETWORK_ERROR". The first outcome wins. Called from a worker,
// never with the store lock held.
class SecondRoute {
  public:
    virtual ~SecondRoute() = default;
    [[nodiscard]] virtual std::expected<SecondRouteAnswer, std::string> post(const SecondRouteRequest& request) = 0;
};

struct VerificationServices {
    std::shared_ptr<const AuthTransportSettings> transport;
    // Null: a direct attempt that could not connect ends the verification.
    SecondRoute* second_route = nullptr;
    std::string origin;
};

// Sends `body` to one of the four verification paths, the transport first and the second route when
// the transport could not connect (never after "TIMEOUT"), and judges the answer: the server's `data`
// or the user's text for what went wrong, with its code and the trace id's first eight characters.
[[nodiscard]] Result<nlohmann::json> verify_account(const VerificationServices& services, std::string_view path,
                                                    const nlohmann::json& body, commands::Diagnostics& diagnostics);

// The user's text for an answer (status, body) of `path`: `data`, or the reason it is refused.
[[nodiscard]] Result<nlohmann::json> judge_verification_answer(std::uint16_t status, std::string_view body,
                                                               std::string_view trace_id, std::string_view path,
                                                               commands::Diagnostics& diagnostics);

}  // namespace quorvelle::account
