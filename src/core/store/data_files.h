#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace quorvelle::store {

// True for errors that mean "someone else holds the file right now": permission denied, busy, text
// file busy, timed out.
[[nodiscard]] bool is_file_in_use_error(const std::error_code& error);

// The pauses after the first to the eighth in-use failure: 40, 80, ... 320 ms.
[[nodiscard]] std::chrono::milliseconds in_use_retry_pause(int failed_attempt);
inline constexpr int kInUseAttempts = 8;

// What the retrying operations do, replaceable so that tests can play an occupied file.
struct RetryHooks {
    std::function<std::error_code(const std::filesystem::path&)> remove;  // removes a file or a whole folder
    std::function<void(std::chrono::milliseconds)> pause;
};
[[nodiscard]] RetryHooks system_retry_hooks();

// Removes a file, or a folder with everything in it. A missing path is success. In-use failures are
// retried up to 8 attempts with the pauses above; the last error's text (or "文件仍被占用") is returned
// after the eighth. Other failures stop at once with their text.
[[nodiscard]] Result<> remove_path_with_retry(const std::filesystem::path& path);
[[nodiscard]] Result<> remove_path_with_retry(const std::filesystem::path& path, const RetryHooks& hooks);

// Copies a data folder tree into `to`, skipping pointer and lock files, web-view profile caches and
// database side files at every depth, refusing links ("数据目录包含不支持的链接或特殊文件，已停止更改位置").
// A file that cannot be copied ("无法复制 {}：{}") stops the copy when `strict` is set (inside "录音") or
// when it is one of the folder's essential files; any other such file is left behind.
[[nodiscard]] Result<> copy_data_dir_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                                          bool strict);

// Whether the tree copy leaves an entry of this name behind.
[[nodiscard]] bool is_skipped_data_entry(std::string_view name);

}  // namespace quorvelle::store
