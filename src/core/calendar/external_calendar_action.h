#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/external_calendar_records.h"
#include "calendar/ics_subscription.h"
#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::calendar {

inline constexpr std::size_t kMaxExternalCalendars = 12;
inline constexpr std::string_view kExternalCalendarsChanged = "external-calendars-changed";
// The answer for an account whose provider has no sync yet.
inline constexpr std::string_view kAccountSyncUnavailable = "日历账号同步暂不可用";

// Downloads a checked subscription address with the stored validators.
using SubscriptionFetch = std::function<std::expected<SubscriptionDownload, std::string>(
    std::string_view url, const std::optional<std::string>& etag, const std::optional<std::string>& last_modified)>;

// Downloads an account's calendars as one calendar text; the CalDAV and ActiveSync clients fill it.
class CalendarAccountSync {
  public:
    virtual ~CalendarAccountSync() = default;
    [[nodiscard]] virtual Result<std::string> sync_calendar_account(const Connection& connection) = 0;
};

struct ExternalCalendarServices {
    SubscriptionFetch fetch;
    // None: accounts cannot be synced yet, and saying so is the answer.
    std::shared_ptr<CalendarAccountSync> accounts;
};

// The download over one shared subscription client trusting the system store and `extra_ca_file`.
[[nodiscard]] SubscriptionFetch shared_subscription_fetch(std::optional<std::filesystem::path> extra_ca_file);

// `external_calendar_action` (async): the stored external calendar sources of the open account data
// space and its sealed cloud calendar cache.
[[nodiscard]] commands::Command external_calendar_action_command(ExternalCalendarServices services);

}  // namespace quorvelle::calendar
