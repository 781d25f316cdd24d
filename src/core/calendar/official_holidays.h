#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/auth_network.h"
#include "commands/dispatcher.h"

namespace quorvelle::calendar {

inline constexpr std::string_view kHolidaysPath = "/v1/calendar/holidays";
inline constexpr std::size_t kMaxHolidayBody = 65536;

// The limits of one holiday download.
struct HolidayFetchLimits {
    std::chrono::milliseconds connect_timeout{3000};
    std::chrono::milliseconds total_timeout{6000};
};

// True for an entity tag the download sends and keeps: empty, or a double quote, 64 hexadecimal digits
// (either case) and a double quote.
[[nodiscard]] bool is_holiday_etag(std::string_view tag);

// The client of a download: the API host's primary route (its proxy, trust store, further root and
// resolution) with the download's own limits.
[[nodiscard]] net::HttpClientOptions holiday_client_options(const account::AuthTransportSettings& transport,
                                                            const HolidayFetchLimits& limits = {});

// One conditional GET of the holiday document on the API origin, with no account headers:
// {notModified, etag, document} or the failure's text. The body is read into at most 65536 bytes.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> fetch_official_holidays(
    const account::AuthTransportSettings& transport, std::string_view etag, const HolidayFetchLimits& limits = {});

// `fetch_official_holidays` (async, any window).
[[nodiscard]] commands::Command fetch_official_holidays_command(
    std::shared_ptr<const account::AuthTransportSettings> transport);

}  // namespace quorvelle::calendar
