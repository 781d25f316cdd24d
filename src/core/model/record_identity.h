#pragma once

#include <cstdint>
#include <string>

namespace quorvelle::model {

// The current local time as RFC 3339 text with its offset (never "Z"), seconds with 0, 3, 6 or 9
// fractional digits, as few as show the value exactly: 2025-03-01T08:30:00.250000700+08:00.
[[nodiscard]] std::string now_timestamp();

// The same form for a given instant and local offset; the offset's seconds, if any, are dropped.
[[nodiscard]] std::string format_timestamp(std::int64_t unix_seconds, std::uint32_t nanoseconds,
                                           std::int32_t offset_seconds);

}  // namespace quorvelle::model
