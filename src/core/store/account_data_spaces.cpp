/*
 * Opens account databases with a health check and finds, creates and identifies the profile
 * folders that hold them. Openings go through settle_database, which sets a damaged database aside
 * and restores a backup, and then through open_settled, which opens and checks the result. Small
 * text markers tell which account owns or has claimed a folder. The offers at the end count what
 * an account could take over; other profiles are examined through a scratch copy, so the checks
 * and repairs of an opening do not touch the source.
 */
#include "store/account_data_spaces.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include "json/writer.h"
#include "model/record_identity.h"
#include "store/data_files.h"
#include "store/data_folder_cleanup.h"
#include "store/data_home_paths.h"
#include "store/database_backups.h"
#include "store/file_replacement.h"
#include "store/local_stamps.h"
#include "util/file_checks.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsableBackupSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('todos','categories','app_settings')";

// The answer of "PRAGMA quick_check(1)", which must be the single row "ok"; empty when it is.
std::string quick_check_answer(Connection& connection) {
    auto statement = connection.prepare("PRAGMA quick_check(1)");
    if (!statement)
        return statement.error();
    auto row = statement->step();
    if (!row)
        return row.error();
    if (!*row)
        return "no answer";
    // Kept in an own string before the next step, because SQLite's column text does not outlive
    // it.
    const std::string answer = statement->column_text(0);
    // The answer has to be one row. A second row fails the check even after "ok", and the detail
    // reported is then that first answer.
    auto more = statement->step();
    if (!more)
        return more.error();
    if (answer != "ok" || *more)
        return answer.empty() ? std::string("no answer") : answer;
    return {};
}

// The quick check on the file as it is; an open failure counts as a failed check.
Result<> quick_check_file(const fs::path& file) {
    auto connection = Connection::open(file, false);
    std::string detail = connection ? quick_check_answer(*connection) : connection.error();
    if (detail.empty())
        return {};
    return std::unexpected(fmt::format(fmt::runtime(kQuickCheckFailedText), detail));
}

// The same check through the connection of an open store, so it sees the database as the opening
// has left it.
Result<> quick_check_store(Store& store) {
    std::string detail = quick_check_answer(store.connection());
    if (detail.empty())
        return {};
    return std::unexpected(fmt::format(fmt::runtime(kQuickCheckFailedText), detail));
}

// A backup passes the quick check, opens and holds at least two of the three core tables. A failed
// quick check passes it over; a failure after that ends the health check.
std::expected<bool, StoreError> backup_usable(const fs::path& file) {
    if (!quick_check_file(file))
        return false;
    auto connection = Connection::open(file, false);
    if (!connection)
        return std::unexpected(StoreError::database(std::move(connection.error())));
    auto tables = connection->query_int64(kUsableBackupSql);
    if (!tables)
        return std::unexpected(StoreError::database(std::move(tables.error())));
    return tables->value_or(0) > 1;
}

using BeforeQuarantine = std::function<std::expected<void, StoreError>(const fs::path& quarantine)>;

// Steps shared by every opening: check, quarantine, restore. Opens nothing.
std::expected<DatabaseHealth, StoreError> settle_database(const fs::path& folder,
                                                          const BeforeQuarantine& before_quarantine) {
    std::error_code error;
    util::create_private_directories(folder, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    DatabaseHealth health;
    const fs::path database = folder / kDatabaseFileName;
    // A missing database and a healthy one return the same result, which is why the callers note
    // beforehand whether the file was there.
    if (!util::exists_quietly(database) || quick_check_file(database))
        return health;

    // The random part keeps two quarantines within the same time stamp apart.
    const fs::path quarantine =
        folder / kRecoveryFolderName /
        fmt::format("corrupt-{}-{}", local_file_stamp(std::chrono::system_clock::now(), false),
                    util::new_hyphenated_uuid());
    // Runs before the first file is moved, so the caller can leave a record that survives an
    // interruption; if that fails, nothing has been moved.
    if (before_quarantine) {
        if (auto ready = before_quarantine(quarantine); !ready)
            return std::unexpected(std::move(ready.error()));
    }
    util::create_private_directories(quarantine, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    // The database's files move together. A write-ahead log left behind could be taken by SQLite
    // for the log of the backup that is put in its place.
    for (std::string_view name : kDatabaseFileNames) {
        if (!util::exists_quietly(folder / name))
            continue;
        fs::rename(folder / name, quarantine / name, error);
        if (error)
            return std::unexpected(StoreError::io(util::io_error_text(error)));
    }
    health.quarantined = quarantine;

    auto backups = list_auto_backups(folder);
    if (!backups)
        return std::unexpected(std::move(backups.error()));
    // Tried in the order of the list, and the first usable one wins. If A is damaged and B is
    // usable, A is passed over, B is restored and named in recovered_backup, and anything after B
    // is not looked at.
    for (const BackupEntry& entry : *backups) {
        const fs::path file = folder / kBackupsFolderName / entry.file_name;
        auto usable = backup_usable(file);
        if (!usable)
            return std::unexpected(std::move(usable.error()));
        if (!*usable)
            continue;
        // Copied and not moved, so the backup itself stays available for another recovery.
        if (auto copied = util::copy_file_atomically(file, database); !copied)
            return std::unexpected(StoreError::io(std::move(copied.error())));
        health.status = "restored_backup";
        health.recovered_backup = entry.file_name;
        return health;
    }
    // Reached with no database file left in the folder, so the opening that follows starts from
    // nothing.
    health.status = "reset_after_corruption";
    return health;
}

std::expected<OpenedDatabase, StoreError> open_settled(const fs::path& folder, DatabaseHealth health,
                                                       bool checked_healthy,
                                                       const migration::RestoreJournal& journal) {
    auto store = open_storage(folder, journal);
    if (!store)
        return std::unexpected(std::move(store.error()));
    // A restored, reset or newly created database has not been checked in its place, so it is
    // checked now, after opening. The store is dropped before the error is returned. A file that
    // already passed is spared a second full check.
    if (!checked_healthy) {
        if (auto checked = quick_check_store(*store); !checked) {
            drop_store(std::move(*store));
            return std::unexpected(StoreError::database(std::move(checked.error())));
        }
    }
    (void)store->connection().execute("PRAGMA wal_checkpoint(TRUNCATE);");
    return OpenedDatabase{std::move(*store), std::move(health)};
}

}  // namespace

// Three outcomes: an error when the file cannot be read or is a symbolic link, an empty optional
// when it is absent, and otherwise its text without surrounding white space. A blank marker is
// present with empty text, so comparing it with an account id gives a mismatch, not an absence.
std::expected<std::optional<std::string>, std::error_code> read_marker_text(const fs::path& path) {
    auto text = util::read_file_if_present(path, util::FinalLink::refuse);
    if (!text || !*text)
        return text;
    return std::optional<std::string>(std::string(util::trim_white_space(**text)));
}

std::expected<OpenedDatabase, StoreError> open_account_database(const fs::path& folder,
                                                                const migration::RestoreJournal& journal) {
    // Asked before settle_database, which may move the file away or put another in its place.
    const bool present = util::exists_quietly(folder / kDatabaseFileName);
    auto health = settle_database(folder, {});
    if (!health)
        return std::unexpected(std::move(health.error()));
    // Both parts are needed: a folder without a database also comes back as "healthy", yet nothing
    // was checked there, so `present` being false leads to a check after opening.
    const bool checked_healthy = present && health->status == "healthy";
    return open_settled(folder, std::move(*health), checked_healthy, journal);
}

// The stricter opening for profiles: losing the data to a reset is refused here, where
// open_account_database would go on with an empty store. The marker file carries that refusal over
// to later calls.
Result<OpenedDatabase> check_recovery_required(const fs::path& profile,
                                               const migration::RestoreJournal& journal) {
    const fs::path marker = profile / kRecoveryRequiredName;
    // Stops before the database is touched, so an unfinished recovery is not covered up by a
    // second one.
    if (util::exists_quietly(marker))
        return std::unexpected(std::string(kRecoveryRecordedText));
    const bool present = util::exists_quietly(profile / kDatabaseFileName);
    auto health =
        settle_database(profile, [&](const fs::path& quarantine) -> std::expected<void, StoreError> {
            // The marker holds the quarantine's path and is written before the files move. If the
            // process ends in between, the next call finds the marker and does not take the
            // missing database for a new one.
            if (auto written = util::write_text_atomically(marker, quarantine.string()); !written)
                return std::unexpected(StoreError::io(std::move(written.error())));
            return {};
        });
    if (!health)
        return std::unexpected(store_error_text(health.error()));
    // The marker stays in place, so later calls are refused by the test at the top until it is
    // removed.
    if (health->status == "reset_after_corruption")
        return std::unexpected(std::string(kRecoveryNoBackupText));
    // The data is back, so the marker has to go. Failing to remove it is an error, because the
    // next call would refuse a profile that has been restored.
    if (health->status == "restored_backup") {
        std::error_code error;
        fs::remove(marker, error);
        if (error)
            return std::unexpected(store_error_text(StoreError::io(util::io_error_text(error))));
    }
    const bool checked_healthy = present && health->status == "healthy";
    auto opened = open_settled(profile, std::move(*health), checked_healthy, journal);
    if (!opened)
        return std::unexpected(store_error_text(opened.error()));
    return std::move(*opened);
}

// Without a pointer file the default folder is returned unchecked; it may not exist yet, which
// ensure_account_profile relies on. A pointer file that is there must lead to a complete profile.
// There is no falling back to the default then, as that would open a different set of data.
Result<fs::path> resolve_profile_dir(const fs::path& data_home, std::string_view id) {
    const fs::path pointer = data_home / kProfileLocationsFolderName / fmt::format("{}.txt", id);
    auto named = read_marker_text(pointer);
    if (!named)
        return std::unexpected(std::string(kCustomProfileUnreadableText));
    if (!*named)
        return data_home / kProfilesFolderName / std::string(id);
    const fs::path folder(**named);
    std::error_code error;
    if ((*named)->empty() || !fs::is_directory(folder, error) ||
        !fs::is_regular_file(folder / kDatabaseFileName, error))
        return std::unexpected(std::string(kCustomProfileInvalidText));
    // The folder's own marker must name the same account, so a pointer to another account's
    // profile is refused.
    auto owner = read_marker_text(folder / kOwnerMarkerName);
    if (!owner || !*owner || **owner != id)
        return std::unexpected(std::string(kCustomProfileInvalidText));
    return folder;
}

// A missing marker and an unreadable one give the same refusal; a folder that cannot name its
// owner is not accepted as this account's.
Result<> check_profile_owner(const fs::path& folder, std::string_view id) {
    auto owner = read_marker_text(folder / kOwnerMarkerName);
    if (!owner || !*owner)
        return std::unexpected(std::string(kOwnerMissingText));
    if (**owner != id)
        return std::unexpected(std::string(kOwnerMismatchText));
    return {};
}

// Creates the marker or confirms that an equal one is there; text that differs is not overwritten.
// Repeating the call with the same text is therefore success without another write.
Result<> write_owner_marker(const fs::path& path, std::string_view text) {
    if (!path.has_parent_path() || !path.has_filename())
        return std::unexpected(std::string(kMarkerPathInvalidText));
    auto existing = read_marker_text(path);
    if (!existing)
        return std::unexpected(std::string(kMarkerUnreadableText));
    if (*existing) {
        // Reading trims the stored text, so the wanted text is trimmed too; otherwise a marker
        // written with a final line break would conflict with itself.
        if (**existing != util::trim_white_space(text))
            return std::unexpected(std::string(kMarkerConflictText));
        return {};
    }
    // Placed beside the target because a hard link cannot cross file systems.
    const fs::path temporary = path.parent_path() / fmt::format(".marker-{}", util::new_hyphenated_uuid());
    std::error_code error;
    {
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, util::kPrivateFileMode);
        if (fd < 0)
            return std::unexpected(util::io_error_text(std::error_code(errno, std::system_category())));
        error = util::write_all(fd, text);
        if (!error && ::fsync(fd) != 0)
            error = std::error_code(errno, std::system_category());
        ::close(fd);
    }
    // Renaming without replacing: a marker that appeared meanwhile is kept and compared instead.
    if (!error && ::linkat(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), 0) != 0)
        error = std::error_code(errno, std::system_category());
    // The temporary name goes in either case. After a successful link the content lives on under
    // the marker's name, as both names refer to one file.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    // Another writer got there first. Its marker counts as success if it holds the same text, just
    // as if it had been there from the start.
    if (error == std::errc::file_exists) {
        auto raced = read_marker_text(path);
        if (!raced || !*raced)
            return std::unexpected(std::string(kMarkerUnreadableText));
        if (**raced != util::trim_white_space(text))
            return std::unexpected(std::string(kMarkerConflictText));
        return {};
    }
    if (error)
        return std::unexpected(util::io_error_text(error));
    return {};
}

Result<fs::path> ensure_account_profile(const fs::path& data_home, std::string_view id,
                                        const migration::RestoreJournal& journal) {
    auto profile = resolve_profile_dir(data_home, id);
    if (!profile)
        return profile;
    std::error_code error;
    // symlink_status does not follow a link, so even a dangling link counts as existing and must
    // pass the owner check instead of being taken for a free place.
    if (fs::exists(fs::symlink_status(*profile, error))) {
        if (auto owned = check_profile_owner(*profile, id); !owned)
            return std::unexpected(std::move(owned.error()));
        return profile;
    }
    const fs::path profiles = data_home / kProfilesFolderName;
    util::create_private_directories(profiles, error);
    if (error)
        return std::unexpected(store_error_text(StoreError::io(util::io_error_text(error))));
    // Built beside the finished profiles under a name of its own, so an interrupted creation is
    // not mistaken for a profile.
    const fs::path staging = profiles / fmt::format(".creating-{}", util::new_hyphenated_uuid());
    util::create_private_directory(staging, error);
    if (error)
        return std::unexpected(store_error_text(StoreError::io(util::io_error_text(error))));
    // Gathers the steps so that a failure in one of them leads to the single clean-up below.
    auto built = [&]() -> Result<> {
        {
            auto store = open_storage(staging, journal);
            if (!store)
                return std::unexpected(store_error_text(store.error()));
            auto checked = quick_check_store(*store);
            // The store is closed before the check's result is looked at, so neither the rename
            // nor the removal of the folder meets an open database.
            leave_wal_mode(*store);
            drop_store(std::move(*store));
            if (!checked)
                return std::unexpected(std::move(checked.error()));
        }
        // Written before the rename, so the folder already names its owner when it appears at the
        // profile's path; without the marker the next call would refuse it.
        if (auto owner = write_owner_marker(staging / kOwnerMarkerName, id); !owner)
            return owner;
        std::error_code renamed;
        fs::rename(staging, *profile, renamed);
        if (renamed)
            return std::unexpected(store_error_text(StoreError::io(util::io_error_text(renamed))));
        return {};
    }();
    if (!built) {
        fs::remove_all(staging, error);
        return std::unexpected(std::move(built.error()));
    }
    return profile;
}

// Reports damage without acting on it. open_account_database would quarantine the file instead and
// go on with a backup or an empty store.
Result<> quick_check_database_file(const fs::path& file) {
    return quick_check_file(file);
}

AccountDataActivation activation_of(std::string status, const UserDataCounts& counts) {
    return {std::move(status), counts.todos, counts.notes, counts.attachments};
}

std::string activation_to_json_text(const AccountDataActivation& activation) {
    return fmt::format(R"({{"status":{},"todoCount":{},"noteCount":{},"attachmentCount":{}}})",
                       json::value_to_text(nlohmann::json(activation.status)), activation.todo_count,
                       activation.note_count, activation.attachment_count);
}

namespace {

// Counts of a folder's database as opened by the health check; the store is closed again.
Result<UserDataCounts> counts_of(const fs::path& folder, const migration::RestoreJournal& journal) {
    // Opening includes the health check, so counting can quarantine a damaged database in this
    // folder and restore a backup.
    auto opened = open_account_database(folder, journal);
    if (!opened)
        return std::unexpected(store_error_text(opened.error()));
    auto counts = count_user_data(opened->store);
    drop_store(std::move(opened->store));
    if (!counts)
        return std::unexpected(store_error_text(counts.error()));
    return *counts;
}

}  // namespace

// An empty result means there is nothing to offer; an error means that could not be decided. The
// markers are read before the database is opened, so data that belongs to another account is not
// opened for counting.
Result<std::optional<UserDataCounts>> legacy_offer(const fs::path& data_home, const fs::path& profile,
                                                   std::string_view id,
                                                   const migration::RestoreJournal& journal) {
    if (util::exists_quietly(profile / kClaimedLegacyName))
        return std::optional<UserDataCounts>();
    for (std::string_view name : {kLegacyDataOwnerName, kLegacyDataClaimName}) {
        auto marker = read_marker_text(data_home / name);
        if (!marker)
            return std::unexpected(std::string(kLegacyOwnerUnreadableText));
        // An absent marker or one naming this account lets the offer go on, so an account whose
        // earlier claim failed is offered the data again.
        if (*marker && **marker != id)
            return std::optional<UserDataCounts>();
    }
    auto counts = counts_of(data_home, journal);
    if (!counts)
        return std::unexpected(std::move(counts.error()));
    if (!counts->has_data())
        return std::optional<UserDataCounts>();
    return std::optional<UserDataCounts>(*counts);
}

// The store is closed before its files are deleted. Resetting the store and clearing the path make
// a second call do nothing.
void SourceCopy::close() {
    if (store)
        drop_store(std::move(*store));
    store.reset();
    if (!scratch.empty()) {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        scratch.clear();
    }
}

void sweep_source_copies(const fs::path& data_home, fs::file_time_type started) {
    sweep_stale_folders(data_home / kProfilesFolderName, kSourceCopyPrefix, started);
}

// Works on a scratch copy because opening may quarantine, restore or checkpoint, which must not
// happen in the source folder. On success the caller owns the scratch folder and has to call
// close.
Result<SourceCopy> open_source_copy(const fs::path& data_home, const fs::path& folder,
                                    const migration::RestoreJournal& journal) {
    SourceCopy copy;
    copy.scratch = data_home / kProfilesFolderName / fmt::format("{}{}", kSourceCopyPrefix, util::new_hyphenated_uuid());
    std::error_code error;
    fs::create_directories(copy.scratch, error);
    auto copied = [&]() -> Result<> {
        // Looks at the outcome of creating the scratch folder first, before `error` is used again
        // by the copying.
        if (error)
            return std::unexpected(util::io_error_text(error));
        fs::copy_file(folder / kDatabaseFileName, copy.scratch / kDatabaseFileName, error);
        if (error)
            return std::unexpected(util::io_error_text(error));
        // Committed changes still in the log belong to the data; the shared-memory index does not.
        const fs::path log = folder / kDatabaseWalName;
        // A separate error variable, since a missing log is normal and must not fail the copy. The
        // link itself is examined, so a symbolic link in the log's place is not followed.
        std::error_code missing;
        if (fs::is_regular_file(fs::symlink_status(log, missing)))
            fs::copy_file(log, copy.scratch / kDatabaseWalName, error);
        if (error)
            return std::unexpected(util::io_error_text(error));
        return {};
    }();
    // Checked before opening, because opening would put a backup or an empty store in the damaged
    // copy's place, and a damaged source would then look like one without data.
    if (copied)
        copied = quick_check_file(copy.scratch / kDatabaseFileName);
    if (!copied) {
        copy.close();
        return std::unexpected(std::move(copied.error()));
    }
    auto opened = open_account_database(copy.scratch, journal);
    if (!opened) {
        copy.close();
        return std::unexpected(store_error_text(opened.error()));
    }
    copy.store.emplace(std::move(opened->store));
    return copy;
}

// Looks for one unambiguous source among the profiles of the sibling data folder. It applies just
// when this data home has the expected folder name, so other data homes get no source.
Result<std::optional<ClaimSource>> find_qa_source(const fs::path& data_home,
                                                  const migration::RestoreJournal& journal) {
    const auto none = std::optional<ClaimSource>();
    if (data_home.filename() != kAppDataFolderName)
        return none;
    const fs::path siblings = data_home.parent_path() / kQaAppDataFolderName / kProfilesFolderName;
    std::error_code error;
    if (!fs::is_directory(siblings, error))
        return none;
    std::vector<ClaimSource> found;
    // An error while listing ends the loop without being reported, and what was found until then
    // is still judged below.
    for (fs::directory_iterator entries(siblings, error), end; !error && entries != end;
         entries.increment(error)) {
        const fs::path candidate = entries->path();
        const std::string name = candidate.filename().string();
        std::error_code ignored;
        // Links are not followed, neither for the folder nor for its database, so a candidate has
        // to lie in the sibling folder itself.
        if (name.size() != 64 || !is_profile_space_id(name) ||
            !fs::is_directory(fs::symlink_status(candidate, ignored)) ||
            !fs::is_regular_file(fs::symlink_status(candidate / kDatabaseFileName, ignored)))
            continue;
        // The marker must repeat the folder's name, so a renamed or foreign folder is passed over.
        auto owner = read_marker_text(candidate / kOwnerMarkerName);
        if (!owner || !*owner || **owner != name)
            continue;
        // A copy that cannot be read or is damaged offers nothing; the source stays as it is.
        auto copy = open_source_copy(data_home, candidate, journal);
        if (!copy)
            continue;
        auto counts = count_user_data(*copy->store);
        // Closed before the count is looked at, so the scratch folder goes on both paths. A failed
        // count ends the whole search, unlike a failed copy, which passes over one candidate.
        copy->close();
        if (!counts)
            return std::unexpected(store_error_text(counts.error()));
        if (counts->has_data())
            found.push_back({name, candidate, *counts});
    }
    // With two sources holding data there is no way to tell which is meant, so two give the same
    // answer as none.
    if (found.size() != 1)
        return none;
    return std::optional<ClaimSource>(std::move(found.front()));
}

Result<std::optional<UserDataCounts>> qa_offer(const fs::path& data_home, const fs::path& profile,
                                               std::string_view id,
                                               const migration::RestoreJournal& journal) {
    const auto none = std::optional<UserDataCounts>();
    // The presence of either marker is enough, whatever it says. These tests come first because
    // the search copies and opens databases.
    if (util::exists_quietly(data_home / kQaDataOwnerName) ||
        util::exists_quietly(profile / kQaDataMigratedName))
        return none;
    // An unreadable claim cannot be shown to be this account's: no offer.
    auto claim = read_marker_text(data_home / kQaDataClaimName);
    // An absent claim is no obstacle, and neither is one naming this account, so an unfinished
    // attempt can be offered again.
    if (!claim || (*claim && **claim != id))
        return none;
    auto source = find_qa_source(data_home, journal);
    if (!source)
        return std::unexpected(std::move(source.error()));
    if (!*source)
        return none;
    return std::optional<UserDataCounts>((*source)->counts);
}

}  // namespace quorvelle::store
