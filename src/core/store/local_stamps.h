#pragma once

#include <chrono>
#include <string>

namespace quorvelle::store {

// Local time as file names carry it: "%Y%m%d-%H%M%S", with "-%3f" (milliseconds) when asked.
[[nodiscard]] std::string local_file_stamp(std::chrono::system_clock::time_point instant, bool milliseconds);

// Local time as RFC 3339 text with its offset, fractional seconds with 3, 6 or 9 digits (the fewest
// that hold the value exactly), none when zero; the `at` text of a diagnostic line.
[[nodiscard]] std::string local_rfc3339(std::chrono::system_clock::time_point instant);

}  // namespace quorvelle::store
