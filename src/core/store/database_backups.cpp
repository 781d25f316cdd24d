/*
 * Makes, lists and prunes copies of the store's database in its backups folder.
 * auto_backup_before_save uses the listing to see how old the latest automatic copy is, makes a
 * new one when it is due and then removes the surplus. The file name alone records whether a copy
 * is automatic, and the file's modification time gives its age. Separately, sweep_backup_leftovers
 * deletes temporary files written before a given instant, and process_start_time works out when
 * this process began.
 */
#include "store/database_backups.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/core.h>
#include <unistd.h>

#include "store/account_data_spaces.h"
#include "store/data_files.h"
#include "store/data_home_paths.h"
#include "store/local_stamps.h"
#include "store/user_data_counts.h"
#include "util/io_errors.h"
#include "util/private_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Must match the name built in create_database_backup, "tivelark-" plus "auto-". If the two drift
// apart, automatic copies are neither counted for the interval nor pruned.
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
    // Only the main database file is copied below, so commits still in the write-ahead log have to
    // be brought into it first; a copy made without them would lack them.
    if (auto checkpoint = store.connection().execute("PRAGMA wal_checkpoint(TRUNCATE);"); !checkpoint)
        return std::unexpected(StoreError::database(std::move(checkpoint.error())));
    const fs::path folder = store.folder() / kBackupsFolderName;
    std::error_code error;
    util::create_private_directories(folder, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    const fs::path target = folder / fmt::format("tivelark-{}{}.db", automatic ? "auto-" : "",
                                                 local_file_stamp(Clock::now(), true));
    // A half-written copy must never look like a backup the health check could restore.
    if (auto copied = util::copy_file_atomically(store.folder() / kDatabaseFileName, target); !copied)
        return std::unexpected(StoreError::io(std::move(copied.error())));
    return target;
}

// The name lacks "auto-", so this copy is left out of the pruning and does not postpone the next
// automatic one.
std::expected<fs::path, StoreError> create_manual_backup(Store& store) {
    return create_database_backup(store, false);
}

std::expected<std::vector<BackupEntry>, StoreError> list_auto_backups(const fs::path& store_folder) {
    const fs::path folder = store_folder / kBackupsFolderName;
    std::error_code error;
    // A folder not made yet simply means no backups. Other errors are reported, so that an
    // unreadable folder is not taken for an empty one.
    if (!fs::exists(folder, error)) {
        if (error && error != std::errc::no_such_file_or_directory)
            return std::unexpected(StoreError::io(util::io_error_text(error)));
        return std::vector<BackupEntry>{};
    }
    fs::directory_iterator entries(folder, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    std::vector<BackupEntry> list;
    const std::string now = local_rfc3339(Clock::now());
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return std::unexpected(StoreError::io(util::io_error_text(error)));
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
    // A failed increment turns the iterator into the end and so leaves the loop; its error is
    // caught here.
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    // By instant, not by text: local offsets change with daylight saving, and a time that cannot be read
    // must not pass for the newest copy.
    std::stable_sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
        // Example: 10:00, unreadable and 12:00 sort as 12:00, 10:00, unreadable. Equal times keep
        // the order in which the folder listed them.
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
    // A failed listing does not stop the backup: the age is then unknown, and a copy is made.
    if (before) {
        auto newest =
            std::find_if(before->begin(), before->end(), [](const BackupEntry& e) { return e.automatic; });
        const auto now = Clock::now();
        // The list runs from newest to oldest, so the first automatic entry is the latest. A time
        // in the future, as after the clock was set back, is not used: its negative age would hold
        // off new copies until the clock caught up.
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
    // The folder was listed again so that the new copy counts towards the limit. If the limit were
    // 3, the fourth and fifth of five automatic copies would go. Copies with an unreadable time
    // sort last, so they go first.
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

// Both results are dropped, so the caller does not learn of a failure here.
void checkpoint_store(Store& store, bool backup_wanted) {
    (void)store.connection().execute("PRAGMA wal_checkpoint(TRUNCATE);");
    if (backup_wanted)
        (void)auto_backup_before_save(store);
}

namespace {

// Taken while the program loads, in case the system does not tell when the process started.
const fs::file_time_type kLoadedAt = fs::file_time_type::clock::now();

// The start from /proc: ticks after boot (field 22 of /proc/self/stat) plus the boot second ("btime"
// of /proc/stat). Both round down, so the result is never later than the real start.
std::optional<fs::file_time_type> start_from_proc() {
    std::ifstream stat_file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The process name in brackets may itself hold spaces and brackets, so the last one is looked
    // for: in "7 (a) b) S 1" the fields go on with S.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    unsigned long long ticks = 0;
    // The fields after the name begin with field 3; the start is field 22.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field))
            return std::nullopt;
        if (number == 22)
            ticks = std::stoull(field);
    }
    std::ifstream boot_file("/proc/stat");
    std::string key;
    long long boot = -1;
    while (boot_file >> key) {
        if (key == "btime") {
            boot_file >> boot;
            break;
        }
    }
    const long per_second = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || per_second <= 0)
        return std::nullopt;
    // Multiplying first keeps the fraction of a second: 12345 ticks at 100 per second give 123450
    // ms, while dividing first would give 123000.
    const auto since_boot = std::chrono::milliseconds(static_cast<long long>(ticks * 1000 / per_second));
    const Clock::time_point started = Clock::time_point(std::chrono::seconds(boot)) + since_boot;
    return fs::file_time_type::clock::from_sys(std::chrono::time_point_cast<Clock::duration>(started));
}

}  // namespace

fs::file_time_type process_start_time() {
    static const fs::file_time_type started = [] {
        try {
            // The process cannot have started after it was loaded, so a later value is discarded.
            // A missing value, or the exception std::stoull throws on a field that is no number,
            // also leads to kLoadedAt.
            if (auto from_proc = start_from_proc(); from_proc && *from_proc <= kLoadedAt)
                return *from_proc;
        } catch (const std::exception&) {
        }
        return kLoadedAt;
    }();
    return started;
}

void sweep_backup_leftovers(const fs::path& data_home, fs::file_time_type started) {
    std::vector<fs::path> folders = {data_home / kBackupsFolderName,
                                     data_home / kSessionLockedName / kBackupsFolderName};
    std::error_code error;
    for (fs::directory_iterator profiles(data_home / kProfilesFolderName, error), end;
         !error && profiles != end; profiles.increment(error)) {
        std::error_code ignored;
        // symlink_status does not follow links, so a link among the profiles is passed over.
        if (fs::is_directory(profiles->symlink_status(ignored)))
            folders.push_back(profiles->path() / kBackupsFolderName);
    }
    for (const fs::path& folder : folders) {
        // Paths are gathered first and removed after the scan, as the standard does not say
        // whether a running iterator still shows a removed entry.
        std::vector<fs::path> leftovers;
        error.clear();
        for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
             entries.increment(error)) {
            std::error_code unreadable;
            if (!entries->path().filename().string().starts_with(".tmp-") ||
                !fs::is_regular_file(entries->symlink_status(unreadable)))
                continue;
            const fs::file_time_type written = fs::last_write_time(entries->path(), unreadable);
            // A file dated at or after the start may be a copy this run is writing, so it stays,
            // as does one whose time cannot be read. For a start at 12:00:05, a file from 12:00:04
            // goes and one from 12:00:05 stays.
            if (!unreadable && written < started)
                leftovers.push_back(entries->path());
        }
        for (const fs::path& leftover : leftovers) {
            std::error_code ignored;
            fs::remove(leftover, ignored);
        }
    }
}

}  // namespace quorvelle::store
