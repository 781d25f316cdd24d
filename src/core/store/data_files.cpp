/*
 * Copies a data folder tree and removes files or folders, waiting out files that something else
 * holds open. Both operations make up to kInUseAttempts tries, ask is_file_in_use_error whether a
 * failure deserves another one, and sleep for in_use_retry_pause after it. Removing and sleeping
 * go through RetryHooks, while the copy of a single file calls the util helper directly. The copy
 * recurses folder by folder, filters by name first, and on a failure that stops it leaves in the
 * target what it has already written.
 */
#include "store/data_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/record_identity.h"
#include "store/data_home_layout.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

// Only the bytes A to Z move, by 32, so 'A' (65) becomes 'a' (97). Bytes of multi-byte UTF-8
// characters pass unchanged, which keeps Chinese names intact.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Files whose loss would leave the copied data folder incomplete: a failure to copy them stops the copy.
bool is_essential_file(std::string_view name) {
    if (std::find(kCopyStoppingNames.begin(), kCopyStoppingNames.end(), name) != kCopyStoppingNames.end())
        return true;
    return std::any_of(kMarkerPrefixes.begin(), kMarkerPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

Result<> copy_tree(const fs::path& from, const fs::path& to, bool strict, const RetryHooks& hooks) {
    std::error_code error;
    util::create_private_directories(to, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    fs::directory_iterator entries(from, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return std::unexpected(util::io_error_text(error));
        const fs::path source = entries->path();
        const std::string name = source.filename().string();
        // The name is tested before the type, so a link with a skipped name is passed over instead
        // of stopping the copy.
        if (is_skipped_data_entry(name))
            continue;
        // Reports a link as a link. A link to a folder is therefore not descended into but reaches
        // the refusal below.
        const fs::file_status status = entries->symlink_status(error);
        if (error)
            return std::unexpected(util::io_error_text(error));
        if (fs::is_directory(status)) {
            // Strictness is only ever switched on while descending, so a file several folders
            // below the recordings folder is treated as strictly as one directly inside it.
            if (auto copied = copy_tree(source, to / name, strict || name == kRecordingsFolderName, hooks); !copied)
                return copied;
            continue;
        }
        if (!fs::is_regular_file(status))
            return std::unexpected(std::string("数据目录包含不支持的链接或特殊文件，已停止更改位置"));

        std::error_code failure;
        for (int attempt = 1; attempt <= kInUseAttempts; ++attempt) {
            failure = util::copy_file_privately(source, to / name);
            // A failure of another kind ends the tries at once. After the eighth in-use failure
            // the variable still holds its error, which the check after the loop needs.
            if (!failure || !is_file_in_use_error(failure))
                break;
            hooks.pause(in_use_retry_pause(attempt));
        }
        if (failure && (strict || is_essential_file(name)))
            return std::unexpected(
                fmt::format("无法复制 {}：{}", util::display_path(source), util::io_error_text(failure)));
    }
    return {};
}

}  // namespace

// A plain lack of rights looks the same as an occupied file here, so it is reported only after all
// eight pauses, 40 + 80 + ... + 320 = 1440 ms in total.
bool is_file_in_use_error(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy ||
           error == std::errc::timed_out;
}

// Out-of-range counts are clamped: 0 gives 40 ms, 3 gives 120 ms and 12 gives 320 ms.
std::chrono::milliseconds in_use_retry_pause(int failed_attempt) {
    return std::chrono::milliseconds(40 * std::clamp(failed_attempt, 1, kInUseAttempts));
}

RetryHooks system_retry_hooks() {
    RetryHooks hooks;
    hooks.remove = [](const fs::path& path) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error)
            return error;
        // The status is that of the path itself, so a link to a folder takes the second branch and
        // only the link goes, not the folder behind it.
        if (fs::is_directory(status))
            fs::remove_all(path, error);
        else
            fs::remove(path, error);
        return error;
    };
    hooks.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    return hooks;
}

Result<> remove_path_with_retry(const fs::path& path) {
    return remove_path_with_retry(path, system_retry_hooks());
}

Result<> remove_path_with_retry(const fs::path& path, const RetryHooks& hooks) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A status that fails for another reason does not end the call; the removal below is tried and
    // its own error decides.
    if (!fs::exists(status) && (!error || error == std::errc::no_such_file_or_directory))
        return {};
    std::error_code last;
    for (int attempt = 1; attempt <= kInUseAttempts; ++attempt) {
        last = hooks.remove(path);
        // The path may vanish between the check above and this try, or between two tries; that
        // counts as success too.
        if (!last || last == std::errc::no_such_file_or_directory)
            return {};
        if (!is_file_in_use_error(last))
            return std::unexpected(util::io_error_text(last));
        hooks.pause(in_use_retry_pause(attempt));
    }
    return std::unexpected(last ? util::io_error_text(last) : std::string("文件仍被占用"));
}

bool is_skipped_data_entry(std::string_view name) {
    if (std::find(kCopySkippedNames.begin(), kCopySkippedNames.end(), name) != kCopySkippedNames.end())
        return true;
    const std::string lower = ascii_lower(name);
    if (std::find(kCopySkippedNamesIgnoringCase.begin(), kCopySkippedNamesIgnoringCase.end(), lower) !=
        kCopySkippedNamesIgnoringCase.end())
        return true;
    return std::any_of(kDatabaseSideSuffixes.begin(), kDatabaseSideSuffixes.end(),
                       [&](std::string_view suffix) { return name.ends_with(suffix); });
}

Result<> copy_data_dir_tree(const fs::path& from, const fs::path& to, bool strict) {
    return copy_tree(from, to, strict, system_retry_hooks());
}

}  // namespace quorvelle::store
