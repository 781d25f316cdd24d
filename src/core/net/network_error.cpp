/*
 * Turns a failed HTTP exchange into one short code and, for the calendar, into a user message
 * carrying that code. Classification reads the structured flags first, then an OS error number
 * taken from the failure or its causes, and last searches words in the joined, lower-cased texts.
 * The first match decides, so the order of the tests is part of the result. Nothing here keeps
 * state between calls.
 */
#include "net/network_error.h"

#include <array>
#include <limits>

#include <fmt/core.h>

namespace quorvelle::net {
namespace {

// 32-bit patterns of the Windows certificate-trust and security failures.
bool is_tls_os_error(std::int32_t number) {
    // The codes have the top bit set, so as signed 32-bit numbers they are negative; the cast
    // restores the pattern. For example, -2146762487 becomes 0x800B0109, inside the first range.
    const auto pattern = static_cast<std::uint32_t>(number);
    return (pattern >= 0x800B0100u && pattern <= 0x800B0114u) ||
           (pattern >= 0x80092010u && pattern <= 0x80092014u) || pattern == 0x80090322u ||
           pattern == 0x80090330u || pattern == 0x80090331u || (pattern >= 0x80090325u && pattern <= 0x80090328u);
}

bool is_dns_os_error(std::int32_t number) {
    return number >= 11001 && number <= 11004;
}

// Reads N from a text ending in "(os error N)": "refused (os error 10061)" gives 10061. An empty
// number, a stray character or a value outside 32 bits gives none.
std::optional<std::int32_t> os_error_in_text(std::string_view text) {
    constexpr std::string_view marker = "(os error ";
    const std::size_t at = text.rfind(marker);
    if (at == std::string_view::npos || !text.ends_with(')'))
        return std::nullopt;
    std::string_view number = text.substr(at + marker.size());
    number.remove_suffix(1);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Stops before the 64-bit value can overflow on a long digit run. One above the maximum is
        // let through because the sign is applied later: 2147483648 is valid only as -2147483648,
        // and the range check below rejects the positive form.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The words searched for are ASCII, so only letters whose lower case is ASCII matter: A to Z and the
// Kelvin sign (U+212A, lower case "k").
void append_lower(std::string& out, std::string_view text) {
    constexpr std::string_view kelvin = "\xE2\x84\xAA";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, kelvin.size()) == kelvin) {
            out.push_back('k');
            // The sign is three bytes long; skip two here and the loop's own step takes the third.
            i += kelvin.size() - 1;
            continue;
        }
        const char c = text[i];
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
}

std::string without(std::string_view text, std::string_view part) {
    std::string out;
    // An empty part would be found at every position without moving `from`, so the loop would
    // never end. A failure without a URL takes this way out.
    if (part.empty())
        return std::string(text);
    std::size_t from = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, from)) {
        out.append(text.substr(from, at - from));
        from = at + part.size();
    }
    out.append(text.substr(from));
    return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::int32_t> find_os_error_code(const NetworkFailure& failure) {
    // The failure's own text goes before the causes; within a cause, the number it carries goes
    // before one in its text.
    if (auto number = os_error_in_text(failure.text))
        return number;
    for (const FailureCause& cause : failure.causes) {
        if (cause.os_error)
            return cause.os_error;
        if (auto number = os_error_in_text(cause.text))
            return number;
    }
    return std::nullopt;
}

NetworkErrorCode classify_network_error(const NetworkFailure& failure) {
    if (failure.timed_out)
        return kTimeout;
    for (const FailureCause& cause : failure.causes) {
        if (cause.timed_out)
            return kTimeout;
    }
    const std::optional<std::int32_t> os_error = find_os_error_code(failure);
    if (os_error && is_tls_os_error(*os_error))
        return kTlsError;

    std::string search;
    // The URL is cut out before lower-casing, since it is matched exactly as written. Reversing
    // the two would leave a URL with capitals in the searched text.
    append_lower(search, without(failure.text, failure.url));
    for (const FailureCause& cause : failure.causes)
        append_lower(search, without(cause.text, failure.url));

    if (contains_any(search, {"certificate", "tls", "ssl", "schannel"}))
        return kTlsError;
    // Tested after the TLS words, so number 11001 beside a text naming "ssl" is still a TLS error.
    if ((os_error && is_dns_os_error(*os_error)) || contains_any(search, {"dns", "resolve", "lookup"}))
        return kDnsError;
    if (contains_any(search, {"proxy", "tunnel"}))
        return kProxyError;
    if (failure.while_connecting)
        return kConnectError;
    if (failure.kind == FailureKind::BodyRead || failure.kind == FailureKind::BodyDecode)
        return kResponseReadError;
    return kNetworkError;
}

std::string calendar_network_message(const NetworkFailure& failure) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kMessages{{
        {kTimeout, "日历服务器响应超时"},
        {kDnsError, "无法解析日历服务器地址"},
        {kTlsError, "日历服务器安全连接验证失败"},
        {kProxyError, "日历连接的代理服务器不可用"},
        {kConnectError, "无法建立日历服务器连接"},
        {kResponseReadError, "日历服务器响应读取中断"},
        {kNetworkError, "日历网络请求失败"},
    }};
    const NetworkErrorCode code = classify_network_error(failure);
    for (const auto& [known, message] : kMessages) {
        if (known == code)
            return fmt::format("{}（{}）", message, code);
    }
    // Serves a code absent from the table. It takes the last entry's message, so the general
    // failure must stay last.
    return fmt::format("{}（{}）", kMessages.back().second, kNetworkError);
}

}  // namespace quorvelle::net
