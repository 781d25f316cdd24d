/*
 * Checks, without any network, how a NetworkFailure is turned into a code, a system error number
 * and a message for the user. Each table row builds a failure by hand from flags, a text and a
 * list of causes, and states the one result expected. Several rows carry two signs at once and
 * thereby fix which one wins.
 */
#include "net/network_error.h"

#include <gtest/gtest.h>

namespace quorvelle::net {
namespace {

struct Case {
    const char* name;
    NetworkFailure failure;
    NetworkErrorCode code;
};

// Builds one entry of the cause list; by default it has no system number and is not timed out, so
// only its text can decide.
FailureCause io(std::string text, std::optional<std::int32_t> number = std::nullopt, bool timed_out = false) {
    return {std::move(text), number, timed_out};
}

TEST(ClassifyNetworkError, SyntheticFailuresGetTheirCodes) {
    // A time-out beats a connection failure, and a TLS word beats a proxy word. Words are found in
    // any case and in causes as well as in the main text. The hexadecimal numbers exceed the
    // largest int32, so the cast wraps them to negatives: 0x800B0109 becomes -2146762487. Rows
    // with a url show that the address is left out of the word search, so a host containing "ssl"
    // still gives a connection error.
    const Case cases[] = {
        {"client time limit", {.timed_out = true, .text = "operation timed out"}, kTimeout},
        {"time-out while connecting beats connect",
         {.timed_out = true, .while_connecting = true, .text = "error trying to connect"},
         kTimeout},
        {"timed-out I/O cause", {.text = "error", .causes = {io("deadline", std::nullopt, true)}}, kTimeout},
        {"untrusted root number without words",
         {.while_connecting = true, .text = "error", .causes = {io("os failure", static_cast<std::int32_t>(0x800B0109))}},
         kTlsError},
        {"revocation number", {.causes = {io("x", static_cast<std::int32_t>(0x80092013))}}, kTlsError},
        {"expired number", {.causes = {io("x", static_cast<std::int32_t>(0x80090328))}}, kTlsError},
        {"just past the trust range", {.causes = {io("x", static_cast<std::int32_t>(0x800B0115))}}, kNetworkError},
        {"certificate word", {.while_connecting = true, .text = "invalid peer Certificate"}, kTlsError},
        {"schannel word", {.causes = {io("SChannel said no")}}, kTlsError},
        {"ssl beats proxy", {.text = "SSL error through proxy"}, kTlsError},
        {"dns number in text", {.text = "error", .causes = {io("No such host is known. (os error 11001)")}}, kDnsError},
        {"resolve word", {.while_connecting = true, .text = "failed to resolve host"}, kDnsError},
        {"lookup word", {.causes = {io("failed to LOOKUP address")}}, kDnsError},
        {"proxy word", {.while_connecting = true, .text = "proxy refused"}, kProxyError},
        {"tunnel word", {.causes = {io("Tunnel closed")}}, kProxyError},
        {"refused connection", {.while_connecting = true, .text = "connection refused"}, kConnectError},
        {"body read", {.kind = FailureKind::BodyRead, .text = "error reading a body"}, kResponseReadError},
        {"body decode", {.kind = FailureKind::BodyDecode, .text = "error decoding"}, kResponseReadError},
        {"anything else", {.text = "broken pipe"}, kNetworkError},
        {"server address holding ssl and dns",
         {.while_connecting = true,
          .text = "error sending request for url (https://ssl.dns-lookup.example/): connection refused",
          .url = "https://ssl.dns-lookup.example/"},
         kConnectError},
        {"address in a cause", {.kind = FailureKind::BodyRead, .text = "body", .causes = {io("at https://tls.example/")},
                                .url = "https://tls.example/"},
         kResponseReadError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_network_error(c.failure), c.code) << c.name;
}

TEST(FindOsErrorCode, ReadsRawNumbersAndWellFormedEndings) {
    struct OsCase {
        const char* name;
        NetworkFailure failure;
        std::optional<std::int32_t> number;
    };
    // A cause's raw number beats the one in its own text, 7 over 5. In a text the pattern must
    // stand at the very end, so one trailing blank is enough to lose it, and of two the last
    // counts. The number must be decimal and fit an int32: 2147483648 is one too large, while
    // -2147483648 just fits. An unreadable main text does not stop the search, which goes on to
    // the causes and finds 9.
    const OsCase cases[] = {
        {"raw number first", {.text = "x", .causes = {io("a (os error 5)", 7)}}, 7},
        {"text ending", {.text = "x", .causes = {io("No such host (os error 11001)")}}, 11001},
        {"last occurrence", {.text = "(os error 1) then (os error 2)"}, 2},
        {"signed", {.text = "(os error -5)"}, -5},
        {"plus", {.text = "(os error +5)"}, 5},
        {"blank after the parenthesis", {.text = "(os error 5) "}, std::nullopt},
        {"not decimal", {.text = "(os error 0x5)"}, std::nullopt},
        {"too large", {.text = "(os error 2147483648)"}, std::nullopt},
        {"smallest", {.text = "(os error -2147483648)"}, std::numeric_limits<std::int32_t>::min()},
        {"bad text, good cause", {.text = "(os error x)", .causes = {io("(os error 9)")}}, 9},
        {"none", {.text = "nothing"}, std::nullopt},
    };
    for (const OsCase& c : cases)
        EXPECT_EQ(find_os_error_code(c.failure), c.number) << c.name;
}

// The code in the message is the one the failure is classified under. A failure with nothing set
// falls to the general wording and NETWORK_ERROR.
TEST(CalendarNetworkMessage, MessageThenCodeInFullWidthParentheses) {
    EXPECT_EQ(calendar_network_message({.timed_out = true}), "日历服务器响应超时（TIMEOUT）");
    EXPECT_EQ(calendar_network_message({.kind = FailureKind::BodyRead}), "日历服务器响应读取中断（RESPONSE_READ_ERROR）");
    EXPECT_EQ(calendar_network_message({}), "日历网络请求失败（NETWORK_ERROR）");
}

}  // namespace
}  // namespace quorvelle::net
