/*
 * Replaces files and makes private folders in an order that keeps data intact when the process or
 * the machine stops midway. A replacement is copied to a temporary file beside its target,
 * flushed, renamed over the target, and then the file and its folder are flushed again. The copy,
 * move and remove operations come in through a table of steps, whose system version points back at
 * functions defined here. The sweeps find what earlier runs left behind by name prefix and entry
 * type.
 */
#include "store/file_replacement.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/account_data_spaces.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

// Must be read right after the failed call, since a later library call may overwrite errno.
std::error_code last_errno() {
    return {errno, std::system_category()};
}

Result<> failed(std::error_code error) {
    return std::unexpected(util::io_error_text(error));
}

// Flushes through a descriptor of its own; with O_DIRECTORY in `flags` it flushes a folder. The
// error to return is built before the descriptor's destructor runs, so closing cannot change the
// errno reported.
std::error_code sync_path(const fs::path& path, int flags) {
    util::Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd.valid())
        return last_errno();
    if (::fsync(fd.get()) != 0)
        return last_errno();
    return fd.close();
}

// A bare name such as "a.db" has an empty parent, which open() rejects; "." names the same folder.
fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

const FileSteps& system_file_steps() {
    // Built once, on first use, and kept until the process ends, so the reference can serve as a
    // default argument.
    static const FileSteps steps{
        .copy = copy_file_durably,
        .replace = replace_file,
        .remove =
            [](const fs::path& path) {
                // The overload with an error code does not throw, and a file that is already gone
                // counts as no error.
                std::error_code error;
                fs::remove(path, error);
                return error;
            },
    };
    return steps;
}

Result<> copy_file_durably(const fs::path& source, const fs::path& destination) {
    if (auto error = util::copy_file_privately(source, destination))
        return failed(error);
    // Without the source's time the copy keeps its own; a time that cannot be set is a failure.
    struct stat status {};
    if (::stat(source.c_str(), &status) == 0) {
        // UTIME_OMIT leaves the access time alone. The times are set before the flush below, so
        // that fsync covers them too.
        const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        if (::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0)
            return failed(last_errno());
    }
    if (auto error = sync_path(destination, O_RDONLY))
        return failed(error);
    return {};
}

Result<> replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return failed(last_errno());
    // Write-through: the moved file and the folder entry both reach the disk before this returns.
    if (auto error = sync_path(to, O_RDONLY))
        return failed(error);
    // A rename changes the folder, not the file's content; without this flush a power loss could
    // bring the old entry back.
    if (auto error = sync_path(folder_of(to), O_RDONLY | O_DIRECTORY))
        return failed(error);
    return {};
}

Result<> write_file_atomically(const fs::path& source, const fs::path& target, const FileSteps& steps) {
    const fs::path parent = target.parent_path();
    // Turns away "a.db" (no parent), "dir/" (no file name) and "dir/.." (no file to replace).
    if (parent.empty() || !target.has_filename() || target.filename() == "." || target.filename() == "..")
        return std::unexpected(std::string(kNoParentFolderText));
    std::error_code error;
    util::create_private_directories(parent, error);
    if (error)
        return failed(error);
    // Staying in the target's folder keeps both names on one file system, which rename() needs;
    // the fresh UUID keeps two writes from sharing a temporary file.
    const fs::path temporary = parent / fmt::format("{}{}", kAtomicWritePrefix, util::new_hyphenated_uuid());
    auto written = steps.copy(source, temporary);
    if (written)
        written = steps.replace(temporary, target);
    // The failed step's error is the one returned; the result of the cleanup is dropped so that it
    // cannot hide the cause.
    if (!written) {
        (void)steps.remove(temporary);
        return written;
    }
    return {};
}

Result<> protect_backup_folder(const fs::path& folder) {
    if (::chmod(folder.c_str(), util::kPrivateFolderMode) != 0)
        return std::unexpected(fmt::format(fmt::runtime(kProtectFolderFailedText), util::io_error_text(last_errno())));
    return {};
}

Result<fs::path> create_backup_work_folder(const fs::path& parent) {
    std::error_code error;
    util::create_private_directories(parent, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    const fs::path folder = parent / fmt::format("{}{}", kWorkFolderPrefix, util::new_record_id().substr(0, 12));
    util::create_private_directory(folder, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    if (auto protectedFolder = protect_backup_folder(folder); !protectedFolder) {
        fs::remove_all(folder, error);
        return std::unexpected(std::move(protectedFolder.error()));
    }
    return folder;
}

namespace {

// Removes the entries of `folder` named `prefix`… of the given type for which `stale` holds.
template <class Stale>
void sweep_entries(const fs::path& folder, std::string_view prefix, fs::file_type type, Stale stale) {
    // Collected first and removed after the walk, because it is unspecified whether a directory
    // iterator still sees entries deleted meanwhile.
    std::vector<fs::path> leftovers;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error)) {
        // Kept apart from `error`, so that an unreadable entry is skipped without ending the walk.
        std::error_code unreadable;
        const std::string name = entries->path().filename().string();
        // symlink_status looks at the link itself, so a link to a folder does not pass as a
        // folder.
        if (!name.starts_with(prefix) || entries->symlink_status(unreadable).type() != type)
            continue;
        if (stale(entries->path()))
            leftovers.push_back(entries->path());
    }
    for (const fs::path& leftover : leftovers) {
        std::error_code ignored;
        fs::remove_all(leftover, ignored);
    }
}

}  // namespace

void sweep_stale_folders(const fs::path& folder, std::string_view prefix, fs::file_time_type started) {
    sweep_entries(folder, prefix, fs::file_type::directory, [started](const fs::path& path) {
        std::error_code unreadable;
        const fs::file_time_type written = fs::last_write_time(path, unreadable);
        // A folder whose time cannot be read is kept. The time is the folder's own, which moves
        // when entries are added or removed directly inside it.
        return !unreadable && written < started;
    });
}

void sweep_backup_work_folders(const fs::path& folder, fs::file_time_type started) {
    sweep_stale_folders(folder, kWorkFolderPrefix, started);
}

void sweep_atomic_write_leftovers(const fs::path& folder) {
    sweep_entries(folder, kAtomicWritePrefix, fs::file_type::regular, [](const fs::path&) { return true; });
}

Result<fs::path> create_checkpoint_folder(const fs::path& records, std::chrono::system_clock::time_point now) {
    std::error_code error;
    util::create_private_directories(records, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::string base =
        fmt::format("{}{:%Y%m%d_%H%M%S}_{:03}", kCheckpointPrefix, local, millis < 0 ? millis + 1000 : millis);
    // Creating the folder is itself the test for a free name: base, then base_2, base_3 and so on.
    // An error other than an existing entry ends the search.
    for (int n = 1;; ++n) {
        const fs::path folder = records / (n == 1 ? base : fmt::format("{}_{}", base, n));
        util::create_private_directory(folder, error);
        if (error == std::errc::file_exists)
            continue;
        if (error)
            return std::unexpected(util::io_error_text(error));
        if (auto guarded = protect_backup_folder(folder); !guarded) {
            fs::remove(folder, error);
            return std::unexpected(std::move(guarded.error()));
        }
        return folder;
    }
}

std::expected<void, StoreError> quick_check_database(const fs::path& file) {
    if (auto checked = quick_check_database_file(file); !checked)
        return std::unexpected(StoreError::invalid_backup(std::move(checked.error())));
    return {};
}

}  // namespace quorvelle::store
