#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/storage.h"

namespace quorvelle::store {

// One ".db" file of a store's "backups" folder.
struct BackupEntry {
    std::string file_name;
    // The file's modification time as RFC 3339 text; the current time when it cannot be read.
    std::string modified;
    // The same instant; none when the file's time cannot be read.
    std::optional<std::chrono::system_clock::time_point> modified_at;
    bool automatic = false;  // the name begins with "tivelark-auto-"
};

// The automatic copies kept per store.
inline constexpr std::size_t kKeptAutomaticBackups = 8;
// At most one automatic copy per this many seconds.
inline constexpr std::int64_t kAutomaticBackupInterval = 21600;

// Checkpoints the store and copies its "tivelark.db" into "backups" as
// "tivelark-[auto-]{%Y%m%d-%H%M%S-%3f}.db"; the copy appears under its name only once complete. Gives
// the new file's path.
[[nodiscard]] std::expected<std::filesystem::path, StoreError> create_database_backup(Store& store,
                                                                                      bool automatic);
[[nodiscard]] std::expected<std::filesystem::path, StoreError> create_manual_backup(Store& store);

// The ".db" files of `store_folder`/backups, newest first by their modification instant, files whose
// time cannot be read last. A missing folder gives an empty list.
[[nodiscard]] std::expected<std::vector<BackupEntry>, StoreError> list_auto_backups(
    const std::filesystem::path& store_folder);

// The automatic backup after a save: only for a store with user data, at most one per six hours, then
// every automatic copy after the eight newest is deleted (manual copies never are). Gives the new
// copy's path, or none when no copy was due.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, StoreError> auto_backup_before_save(
    Store& store);

// Checkpoints the WAL and, when wanted, makes the automatic backup; every outcome is ignored.
void checkpoint_store(Store& store, bool backup_wanted);

// The instant this process started, as file times count.
[[nodiscard]] std::filesystem::file_time_type process_start_time();

// Removes the temporary copies (".tmp-…") that a backup cut short left in the "backups" folders of the
// data home, its "session-locked" folder and each profile folder, when they were last written before
// `started`; younger ones may still be being written. Failures are ignored.
void sweep_backup_leftovers(const std::filesystem::path& data_home, std::filesystem::file_time_type started);

}  // namespace quorvelle::store
