#include "store/database_backups.h"

#include <algorithm>

#include <fmt/core.h>

#include "store/data_files.h"
#include "store/local_stamps.h"
#include "store/user_data_counts.h"

namespace quorvelle::store {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr std::string_view kAutomaticPrefix = "tivelark-auto-";

std::optional<Clock::time_point> modification_instant(const fs::path& file) {
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(file, error);
    if (error)
        return std::nullopt;
    return std::chrono::time_point_cast<Clock::duration>(fs::file_time_type::clock::to_sys(written));
}

}  // namespace

std::expected<fs::path, StoreError> create_database_backup(Store& store, bool automatic) {
    if (auto checkpoint = store.connection().execute("PRAGMA wal_checkpoint(TRUNCATE);"); !checkpoint)
        return std::unexpected(StoreError::database(std::move(checkpoint.error())));
    const fs::path folder = store.folder() / kBackupsFolderName;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(StoreError::io(io_error_text(error)));
    const fs::path target = folder / fmt::format("tivelark-{}{}.db", automatic ? "auto-" : "",
                                                 local_file_stamp(Clock::now(), true));
    // A half-written copy must never look like a backup the health check could restore.
    if (auto copied = copy_file_atomically(store.folder() / kDatabaseFileName, target); !copied)
        return std::unexpected(StoreError::io(std::move(copied.error())));
    return target;
}

std::expected<fs::path, StoreError> create_manual_backup(Store& store) {
    return create_database_backup(store, false);
}

std::expected<std::vector<BackupEntry>, StoreError> list_auto_backups(const fs::path& store_folder) {
    const fs::path folder = store_folder / kBackupsFolderName;
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (error && error != std::errc::no_such_file_or_directory)
            return std::unexpected(StoreError::io(io_error_text(error)));
        return std::vector<BackupEntry>{};
    }
    fs::directory_iterator entries(folder, error);
    if (error)
        return std::unexpected(StoreError::io(io_error_text(error)));
    std::vector<BackupEntry> list;
    const std::string now = local_rfc3339(Clock::now());
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return std::unexpected(StoreError::io(io_error_text(error)));
        const fs::path& path = entries->path();
        if (path.extension() != ".db")
            continue;
        BackupEntry entry;
        entry.file_name = path.filename().string();
        entry.modified_at = modification_instant(path);
        entry.modified = entry.modified_at ? local_rfc3339(*entry.modified_at) : now;
        entry.automatic = entry.file_name.starts_with(kAutomaticPrefix);
        list.push_back(std::move(entry));
    }
    if (error)
        return std::unexpected(StoreError::io(io_error_text(error)));
    // By instant, not by text: local offsets change with daylight saving, and a time that cannot be read
    // must not pass for the newest copy.
    std::stable_sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
        if (a.modified_at && b.modified_at)
            return *a.modified_at > *b.modified_at;
        return a.modified_at.has_value() && !b.modified_at.has_value();
    });
    return list;
}

std::expected<std::optional<fs::path>, StoreError> auto_backup_before_save(Store& store) {
    auto counts = count_user_data(store);
    if (!counts)
        return std::unexpected(std::move(counts.error()));
    if (!counts->has_data())
        return std::optional<fs::path>();

    auto before = list_auto_backups(store.folder());
    if (before) {
        auto newest =
            std::find_if(before->begin(), before->end(), [](const BackupEntry& e) { return e.automatic; });
        const auto now = Clock::now();
        if (newest != before->end() && newest->modified_at && *newest->modified_at <= now) {
            const auto age =
                std::chrono::duration_cast<std::chrono::seconds>(now - *newest->modified_at).count();
            if (age < kAutomaticBackupInterval)
                return std::optional<fs::path>();
        }
    }

    auto created = create_database_backup(store, true);
    if (!created)
        return std::unexpected(std::move(created.error()));

    auto after = list_auto_backups(store.folder());
    if (!after)
        return std::unexpected(std::move(after.error()));
    std::size_t kept = 0;
    for (const BackupEntry& entry : *after) {
        if (!entry.automatic)
            continue;
        if (++kept <= kKeptAutomaticBackups)
            continue;
        std::error_code ignored;
        fs::remove(store.folder() / kBackupsFolderName / entry.file_name, ignored);
    }
    return std::optional<fs::path>(std::move(*created));
}

void checkpoint_store(Store& store, bool backup_wanted) {
    (void)store.connection().execute("PRAGMA wal_checkpoint(TRUNCATE);");
    if (backup_wanted)
        (void)auto_backup_before_save(store);
}

}  // namespace quorvelle::store
