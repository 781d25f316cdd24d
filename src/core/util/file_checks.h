#pragma once

#include <filesystem>

namespace quorvelle::util {

// Looks that never throw and never report an error: a path that cannot be examined counts as absent.

// Something is at `path`; a link counts as itself, whatever it points to.
[[nodiscard]] bool exists_quietly(const std::filesystem::path& path);
// `path` is a regular file, or a link to one.
[[nodiscard]] bool is_file_quietly(const std::filesystem::path& path);
// `path` is a folder, or a link to one.
[[nodiscard]] bool is_folder_quietly(const std::filesystem::path& path);

}  // namespace quorvelle::util
