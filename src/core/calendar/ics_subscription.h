#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace quorvelle::calendar {

inline constexpr std::size_t kMaxSubscriptionUrl = 4096;
inline constexpr std::size_t kMaxCalendarText = 2097152;
inline constexpr std::size_t kMaxValidator = 512;
inline constexpr int kMaxSubscriptionRedirects = 3;

// The address trimmed, checked (absolute, "https", a host, no user name or password) and without its
// fragment, or the user's message.
[[nodiscard]] std::expected<std::string, std::string> check_subscription_url(std::string_view text);

// Success, or the message for a text that is no iCalendar file (first and last line, case aside).
[[nodiscard]] std::expected<void, std::string> check_ics_envelope(std::string_view text);

// A downloaded calendar, or the server's word that the stored one is current.
struct SubscriptionDownload {
    bool not_modified = false;
    std::string text;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
};

// The options of the subscription client: 6 s to connect, 15 s per request, HTTPS only, the system's
// proxy and trust store plus the further roots (a test authority).
[[nodiscard]] net::HttpClientOptions subscription_client_options(std::vector<std::filesystem::path> extra_ca_files = {});

// The account-calendar client: 6 s to connect, 12 s per request, HTTPS only, no redirects followed,
// the system's proxy and trust store plus the further roots (a test authority).
[[nodiscard]] net::HttpClientOptions account_calendar_client_options(std::vector<std::filesystem::path> extra_ca_files = {});

// The process-wide subscription client, made on first use and shared by every download after.
class SubscriptionClient {
  public:
    explicit SubscriptionClient(net::HttpClientOptions options) : options_(std::move(options)) {}
    // None when it cannot be made.
    [[nodiscard]] const net::HttpClient* get();

  private:
    net::HttpClientOptions options_;
    std::once_flag once_;
    std::optional<net::HttpClient> client_;
};

// One conditional GET of a checked address, redirects followed by hand (at most 3, each only to an
// HTTPS address with a host and no credentials; otherwise the redirect is the answer). The body is read
// into at most 2 MiB and must be UTF-8 passing `check_ics_envelope`; nothing partial is returned.
[[nodiscard]] std::expected<SubscriptionDownload, std::string> fetch_calendar_subscription(
    SubscriptionClient& client, std::string_view url, const std::optional<std::string>& etag,
    const std::optional<std::string>& last_modified);

}  // namespace quorvelle::calendar
