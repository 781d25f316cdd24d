#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "calendar/wbxml.h"
#include "util/result.h"

namespace quorvelle::calendar {

// Fixed UTC offsets (minutes east) met in one synchronisation, each with its TZID.
using ActiveSyncZoneTable = std::map<std::int32_t, std::string>;

using UtcSeconds = std::chrono::sys_seconds;

// "20240131T093000Z", or the extended form with "-" and ":", an optional fraction and "Z" or an offset.
[[nodiscard]] Result<UtcSeconds> parse_activesync_time(std::string_view text);
[[nodiscard]] std::string ics_escape_text(std::string_view text);
// "name:value" folded at 73 bytes, never inside a UTF-8 character, each line ended by CR LF.
void ics_fold_line(std::string& out, std::string_view name, std::string_view value);
// The instant moved by the offset: "%Y%m%d" all day, else "%Y%m%dT%H%M%S".
[[nodiscard]] std::string format_ics_date(std::int32_t offset_minutes, bool all_day, UtcSeconds instant);
[[nodiscard]] std::string format_utc_time(UtcSeconds instant);
// The VTIMEZONE blocks of the table, ascending.
[[nodiscard]] std::string activesync_zone_blocks(const ActiveSyncZoneTable& zones);

// Appends one VEVENT for an item (or, with `exception_start`, for one exception of it) and may add the
// item's offset to `zones`. On a message nothing is appended.
[[nodiscard]] Result<> activesync_event_to_ics(std::span<const WbxmlElement> item, std::string_view uid,
                                               std::optional<std::string_view> exception_start,
                                               ActiveSyncZoneTable& zones, std::string& out);

}  // namespace quorvelle::calendar
