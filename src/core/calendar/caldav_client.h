#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/caldav_xml.h"
#include "calendar/external_calendar_action.h"
#include "calendar/external_calendar_records.h"
#include "calendar/ics_subscription.h"
#include "net/http_client.h"
#include "util/result.h"

namespace quorvelle::calendar {

inline constexpr std::size_t kMaxCalendars = 12;
inline constexpr std::size_t kMaxPendingEvents = 5000;
inline constexpr std::size_t kMultigetBatch = 100;
inline constexpr std::size_t kMaxComponentText = 2097120;
inline constexpr std::size_t kMaxCaldavResponse = 2097152;
inline constexpr int kMaxCaldavSends = 3;
// The DingTalk CalDAV service, whose account root is its well-known address.
inline constexpr std::string_view kDingtalkCaldavHost = "calendar.dingtalk.com";

struct CaldavSettings {
    // A "dingtalk" account on this host reads "/", "/dav" and "/dav/" as "/.well-known/caldav".
    std::string dingtalk_host = std::string(kDingtalkCaldavHost);
    // PEM files of roots trusted beside the system's (a test authority).
    std::vector<std::filesystem::path> extra_ca_files;
};


// The normalised server, or for "dingtalk" on its CalDAV host its well-known address.
[[nodiscard]] std::string caldav_base_url(std::string_view provider, std::string_view server,
                                          const CaldavSettings& settings);

struct CaldavRequest {
    std::string method;  // "PROPFIND" or "REPORT"
    std::string url;
    std::string depth;  // "0" or "1"
    std::string body;
    std::string base_url;           // where every address must stay
    const Connection* connection;  // its trimmed user name and password
};

struct CaldavResult {
    std::string url;  // after redirects
    std::vector<DavRecord> records;
};

// One request, redirects followed by hand within the account's origin (at most three sends), the body
// read into at most 2 MiB and read as a multistatus. None for `client`: it could not be made.
[[nodiscard]] Result<CaldavResult> caldav_request(const net::HttpClient* client, const CaldavRequest& request);

// `reference` resolved against `from`, when it is HTTPS on the base URL's origin with no credentials.
[[nodiscard]] Result<std::string> check_caldav_redirect(std::string_view base_url, std::string_view from,
                                                        std::string_view reference);

enum class CaldavItemMode { Query, Multiget };
// A refused record's message; otherwise its trimmed calendar data (which a multiget must carry).
[[nodiscard]] Result<std::string> caldav_item_error(const DavRecord& record, CaldavItemMode mode);

// Appends the VEVENT and VTIMEZONE blocks of one calendar text to `components`, lines ending in CR LF.
[[nodiscard]] Result<> extract_ics_components(std::string& components, std::string_view calendar_data);

// One read-only pass over the account: discovery, the query of each calendar from 93 days before to
// 366 days after today (UTC), multigets of the bodies left out; one calendar text or the first message.
[[nodiscard]] Result<std::string> sync_caldav_account(const net::HttpClient* client, const Connection& connection,
                                                      const CaldavSettings& settings);

// Account sync for "feishu" and "dingtalk" over CalDAV on one shared client; other providers go to
// `other_providers`, or are not available yet.
class CaldavAccountSync final : public CalendarAccountSync {
  public:
    explicit CaldavAccountSync(CaldavSettings settings, std::shared_ptr<CalendarAccountSync> other_providers = nullptr);
    [[nodiscard]] Result<std::string> sync_calendar_account(const Connection& connection) override;

  private:
    CaldavSettings settings_;
    // The lazily made client the subscription download uses too, with the account options.
    SubscriptionClient client_;
    std::shared_ptr<CalendarAccountSync> other_providers_;
};

}  // namespace quorvelle::calendar
