#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace quorvelle::util {

// The platform's display of an I/O error: the system message followed by its number,
// "No such file or directory (os error 2)".
[[nodiscard]] std::string io_error_text(const std::error_code& error);

// A path as messages show it (long-path prefixes dropped; Linux paths are shown unchanged).
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

}  // namespace quorvelle::util
