/*
 * Turns error codes and paths into text for messages.
 */
#include "util/io_errors.h"

#include <fmt/core.h>

namespace quorvelle::util {

namespace fs = std::filesystem;

std::string io_error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string display_path(const fs::path& path) {
    std::string text = path.string();
    // Tested before the shorter prefix, which also matches: \\?\UNC\server\share becomes
    // \\server\share, where the other branch would leave UNC\server\share.
    if (text.starts_with(R"(\\?\UNC\)"))
        return R"(\\)" + text.substr(8);
    if (text.starts_with(R"(\\?\)"))
        return text.substr(4);
    return text;
}

}  // namespace quorvelle::util
