#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvelle::calendar {

// One `response` element of a multistatus, element names matched on their local part.
struct DavRecord {
    std::string href;           // `href` directly inside `response`
    std::string principal;      // `href` inside `current-user-principal`
    std::string home_set;       // `href` inside `calendar-home-set`
    std::string calendar_data;  // every `calendar-data`, less what a failed propstat carried
    std::string status;         // `status` directly inside `response`
    std::optional<std::uint16_t> propstat_code;  // of the last propstat status, when it parses
    bool is_calendar = false;   // `calendar` directly inside `resourcetype`
};

// The code of a status line ("HTTP/1.1 404 Not Found"): its second word as an unsigned 16-bit
// decimal with an optional "+", or none.
[[nodiscard]] std::optional<std::uint16_t> parse_status_line_code(std::string_view line);

// The records of a UTF-8 multistatus body, in document order, or the user's message. A document type
// declaration, an entity other than the five predefined ones and a character reference that is no
// Unicode scalar value are refused before the document is read, and a document that breaks off is told
// from a malformed one.
[[nodiscard]] Result<std::vector<DavRecord>> read_multistatus(std::string_view body);

}  // namespace quorvelle::calendar
