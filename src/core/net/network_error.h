#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvelle::net {

// One of "TIMEOUT", "DNS_ERROR", "TLS_ERROR", "PROXY_ERROR", "CONNECT_ERROR", "RESPONSE_READ_ERROR",
// "NETWORK_ERROR"; compared and sent as text.
using NetworkErrorCode = std::string_view;

inline constexpr NetworkErrorCode kTimeout = "TIMEOUT";
inline constexpr NetworkErrorCode kDnsError = "DNS_ERROR";
inline constexpr NetworkErrorCode kTlsError = "TLS_ERROR";
inline constexpr NetworkErrorCode kProxyError = "PROXY_ERROR";
inline constexpr NetworkErrorCode kConnectError = "CONNECT_ERROR";
inline constexpr NetworkErrorCode kResponseReadError = "RESPONSE_READ_ERROR";
inline constexpr NetworkErrorCode kNetworkError = "NETWORK_ERROR";

// One link of a failure's chain of causes.
struct FailureCause {
    std::string text;
    // Set for an operating-system I/O error that carries its raw number.
    std::optional<std::int32_t> os_error;
    // An I/O error of kind "timed out".
    bool timed_out = false;
};

enum class FailureKind { Other, BodyRead, BodyDecode };

// A failed HTTP exchange as the clients report it.
struct NetworkFailure {
    bool timed_out = false;         // a time limit of the request ran out
    bool while_connecting = false;  // no connection was established, so nothing reached the server
    FailureKind kind = FailureKind::Other;
    std::string text;  // the client's own display text; may hold the request URL
    std::vector<FailureCause> causes;
    // The request URL; removed from every text before the texts are searched.
    std::string url;
    // When the response head had arrived (a body failure): its status and headers (lower-case names).
    long response_status = 0;
    std::vector<std::pair<std::string, std::string>> response_headers;
};

// The failure's code; first match wins: a time-out anywhere, a Windows certificate or security number,
// TLS words, name-resolution numbers or words, proxy words, a connect failure, a body failure, the rest.
// The words are searched in the lower-cased texts with the URL taken out, so that a server address
// holding "ssl" or "dns" does not decide the code. Pure.
[[nodiscard]] NetworkErrorCode classify_network_error(const NetworkFailure& failure);

// The first raw OS error number of the failure's chain: a cause carrying one, or a text ending in
// "(os error N)" with N a decimal number that fits 32 bits. None when no link has one.
[[nodiscard]] std::optional<std::int32_t> find_os_error_code(const NetworkFailure& failure);

// The calendar's user message for the failure: "{message}（{code}）".
[[nodiscard]] std::string calendar_network_message(const NetworkFailure& failure);

}  // namespace quorvelle::net
