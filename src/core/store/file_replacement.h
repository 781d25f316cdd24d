#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "store/store_error.h"
#include "util/result.h"

namespace quorvelle::store {

inline constexpr std::string_view kNoParentFolderText = "文件位置无效";
inline constexpr std::string_view kProtectFolderFailedText = "无法建立受保护的备份临时目录，请检查本机存储位置：{}";
inline constexpr std::string_view kCheckpointPrefix = "恢复前_";
// Working folders of backup creation, opening and restore; hidden by the dot.
inline constexpr std::string_view kWorkFolderPrefix = ".qvl-";
// The temporary file beside the target of an atomic replacement.
inline constexpr std::string_view kAtomicWritePrefix = ".migration-write-";

// The file operations of a replacement, replaceable so that tests can fail any one of them.
struct FileSteps {
    std::function<Result<>(const std::filesystem::path&, const std::filesystem::path&)> copy;     // durable copy
    std::function<Result<>(const std::filesystem::path&, const std::filesystem::path&)> replace;  // move over
    std::function<std::error_code(const std::filesystem::path&)> remove;                         // one file
};
[[nodiscard]] const FileSteps& system_file_steps();

// Copies `source` over `destination` (replacing it), gives the copy the source's modification time
// when the source's can be read, and flushes it to the disk. The copy is private.
[[nodiscard]] Result<> copy_file_durably(const std::filesystem::path& source,
                                         const std::filesystem::path& destination);

// Moves `from` over `to` in one rename, then flushes the file and its folder; the system's text.
[[nodiscard]] Result<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `target` with a durable copy of `source` through ".migration-write-{uuid}" beside it; the
// source stays. The parent folder is created when missing; "文件位置无效" for a target without one. A
// failure leaves the target as it was and no temporary file.
[[nodiscard]] Result<> write_file_atomically(const std::filesystem::path& source,
                                             const std::filesystem::path& target,
                                             const FileSteps& steps = system_file_steps());

// Restricts a folder to its owner (mode 0700); "无法建立受保护的备份临时目录，请检查本机存储位置：{}".
[[nodiscard]] Result<> protect_backup_folder(const std::filesystem::path& folder);

// A new protected folder ".qvl-" and 12 hexadecimal digits inside `parent` (made when missing). Its
// owner removes it when the work ends.
[[nodiscard]] Result<std::filesystem::path> create_backup_work_folder(const std::filesystem::path& parent);

// Removes the working folders in `folder` last written before `started`: a killed process left them,
// with what they held in the clear. Younger ones belong to this run. Failures are ignored.
void sweep_backup_work_folders(const std::filesystem::path& folder, std::filesystem::file_time_type started);

// Removes the folders (never links) in `folder` whose names begin with `prefix` and that were last written
// before `started`. Failures are ignored.
void sweep_stale_folders(const std::filesystem::path& folder, std::string_view prefix,
                         std::filesystem::file_time_type started);

// Removes the temporary files of atomic replacements in `folder`: a process killed between writing one
// and renaming it left it there. Only for the recovery of a restore, which no replacement runs beside.
void sweep_atomic_write_leftovers(const std::filesystem::path& folder);

// A new protected checkpoint folder in `records` (made when missing): "恢复前_" and the local time of
// `now` as "%Y%m%d_%H%M%S_%3f", with "_2", "_3", … behind it when that name is taken.
[[nodiscard]] Result<std::filesystem::path> create_checkpoint_folder(
    const std::filesystem::path& records, std::chrono::system_clock::time_point now);

// "PRAGMA quick_check(1)" of a database file: a file that does not pass is an invalid backup carrying
// "数据库快速检查失败：{}".
[[nodiscard]] std::expected<void, StoreError> quick_check_database(const std::filesystem::path& file);

}  // namespace quorvelle::store
