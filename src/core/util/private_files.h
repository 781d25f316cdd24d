#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace quorvelle::util {

// The data is the user's alone: folders are made 0700 and files 0600, whatever the umask.
inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// `std::filesystem::create_directories` with every folder it makes private; existing folders stay as
// they are. `error` is cleared on success.
void create_private_directories(const std::filesystem::path& path, std::error_code& error);
// One new private folder; an existing entry of that name is the error.
void create_private_directory(const std::filesystem::path& path, std::error_code& error);
// Takes group and other access away from `root` and from everything below it; links are neither
// followed nor changed. Failures are ignored.
void restrict_to_owner(const std::filesystem::path& root);
// The same for `path` alone.
void restrict_entry_to_owner(const std::filesystem::path& path);

// Replaces the file at `path` with `text` so that a crash at any moment leaves either the old or the new
// file whole: the text goes to ".tmp-{name}-{uuid}" beside the target, is flushed, renamed over the
// target, and the folder is flushed. The new file is private; the parent folder is created when
// missing. On failure the target is untouched and the temporary file removed. "数据路径无效" when the
// path names no file in a folder.
[[nodiscard]] Result<> write_text_atomically(const std::filesystem::path& path, std::string_view text);
// The same with a temporary name of the caller's (a plain file name, new in the target's folder).
[[nodiscard]] Result<> write_text_atomically(const std::filesystem::path& path, std::string_view text,
                                             std::string_view temporary_name);

// Copies `from` to `to` the same way (temporary file, flush, rename, folder flush); an existing `to` is
// replaced only once the copy is complete.
[[nodiscard]] Result<> copy_file_atomically(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// Copies `from` into a new or truncated private file `to` in place and flushes it; the system's code of
// the first failure.
[[nodiscard]] std::error_code copy_file_privately(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

}  // namespace quorvelle::util
