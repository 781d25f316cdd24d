#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/activesync_event.h"
#include "calendar/external_calendar_records.h"
#include "calendar/ics_subscription.h"
#include "calendar/wbxml.h"
#include "net/http_client.h"
#include "util/result.h"

namespace quorvelle::calendar {

// How one run reaches the server: the shared client (none when it could not be made) and the flag that
// aborts the request in flight.
struct ActiveSyncTransport {
    const net::HttpClient* client = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

// The server address with "/Microsoft-Server-ActiveSync" for an empty or "/" path; a query is refused.
[[nodiscard]] Result<std::string> activesync_endpoint(std::string_view normalized_server);
// 32 lower-case hex digits, the same for the same provider, server and user name.
[[nodiscard]] Result<std::string> activesync_device_id(const Connection& connection);

// The request tree of a folder's Sync: only the key and the folder on the first page.
[[nodiscard]] WbxmlElement activesync_sync_request(std::string_view sync_key, std::string_view folder);
[[nodiscard]] WbxmlElement activesync_folder_sync_request();

// One POST of `command` with the encoded tree; the decoded answer or the user's message.
[[nodiscard]] Result<WbxmlElement> activesync_request(const ActiveSyncTransport& transport, const Connection& connection,
                                                      std::string_view command, const WbxmlElement& tree);
// None when the Status text is "1"; else its message ("缺失" standing for an empty or missing one).
[[nodiscard]] Result<> activesync_status_error(std::span<const WbxmlElement> list, std::uint8_t page, std::uint8_t tag);

// Reads every calendar folder from sync key "0" and returns one calendar text; stores nothing.
[[nodiscard]] Result<std::string> sync_activesync_account(const ActiveSyncTransport& transport,
                                                          const Connection& connection, ActiveSyncZoneTable& zones);

}  // namespace quorvelle::calendar
