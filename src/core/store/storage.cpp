/*
 * Opens the data folder as a ready Store and reads and writes single values in `app_meta`. A
 * restore that was cut short is settled first, on connections of its own that are closed before
 * the regular one opens. After that come the connection settings, the schema, the privacy
 * configuration and the sync tables, and a failure at any of these steps means no Store is
 * returned.
 */
#include "store/storage.h"

#include <set>

#include "store/data_files.h"
#include "store/database_backups.h"
#include "store/file_replacement.h"
#include "store/online_copy.h"
#include "store/schema.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCheckpointOutside = "恢复记录位置无效，请保留原数据并联系支持";
constexpr std::string_view kCheckpointWithoutDatabase = "恢复记录缺少数据库副本，请保留原数据并联系支持";
constexpr std::string_view kNoRow = "Query returned no rows";

// Settles a restore that did not finish: undo its file changes and put the checkpoint's database back.
// The marker goes last, so an interrupted replay runs again in full at the next open.
std::expected<void, StoreError> replay_pending_restore(const fs::path& folder, const fs::path& marker,
                                                       const migration::RestoreJournal& journal) {
    auto read = journal.replay_migration_journal(marker);
    if (!read)
        return std::unexpected(StoreError::invalid_backup(std::move(read.error())));
    const fs::path& checkpoint = read->checkpoint;
    const fs::path name = checkpoint.filename();
    // The checkpoint must be a direct child of the restore records folder, and this is settled
    // before any file is touched. The names "." and ".." need their own test because paths are
    // compared as text: the parent of "records/.." is "records", although the path leads out of
    // it.
    if (!checkpoint.has_parent_path() || name.empty() || name == "." || name == ".." ||
        checkpoint.parent_path() != folder / kRestoreRecordsName)
        return std::unexpected(StoreError::invalid_backup(std::string(kCheckpointOutside)));

    // The journal is told of each recovery step just before it begins.
    journal.before_recovery_step(migration::RecoveryStep::rollback);
    if (auto rolled_back = journal.rollback_file_changes(read->changes); !rolled_back)
        return std::unexpected(StoreError::invalid_backup(std::move(rolled_back.error())));
    // Several changes can share a folder, and the set has each one swept once. The sweep follows
    // the rollback, so it also covers leftovers from the rollback's own writes.
    std::set<fs::path> folders;
    for (const migration::FileChange& change : read->changes)
        folders.insert(change.target.parent_path());
    for (const fs::path& touched : folders)
        sweep_atomic_write_leftovers(touched);

    // Opening the checkpoint with create would copy an empty database over the live one.
    const fs::path saved = checkpoint / kDatabaseFileName;
    std::error_code error;
    if (!fs::is_regular_file(saved, error))
        return std::unexpected(StoreError::invalid_backup(std::string(kCheckpointWithoutDatabase)));
    auto source = Connection::open(saved, false);
    if (!source)
        return std::unexpected(StoreError::invalid_backup(std::move(source.error())));
    // Opened with create, unlike the checkpoint, so the restore also works when the live database
    // file is missing.
    auto target = Connection::open(folder / kDatabaseFileName, true);
    if (!target)
        return std::unexpected(StoreError::invalid_backup(std::move(target.error())));
    journal.before_recovery_step(migration::RecoveryStep::copy_database);
    if (auto copied = online_copy(*source, *target); !copied)
        return std::unexpected(StoreError::invalid_backup(std::move(copied.error())));
    journal.before_recovery_step(migration::RecoveryStep::checkpoint_log);
    // Moves the copied pages from the write-ahead log into the database file and empties the log
    // while the marker still exists. If this fails, the next open repeats the whole replay.
    if (auto checkpointed = target->execute("PRAGMA wal_checkpoint(TRUNCATE);"); !checkpointed)
        return std::unexpected(StoreError::invalid_backup(std::move(checkpointed.error())));
    target->close();
    journal.before_recovery_step(migration::RecoveryStep::remove_marker);
    // `remove` returns false without an error when the marker is already gone, and that counts as
    // success.
    if (!fs::remove(marker, error) && error)
        return std::unexpected(StoreError::invalid_backup(util::io_error_text(error)));
    source->close();
    return {};
}

}  // namespace

std::expected<Store, StoreError> open_storage(const fs::path& folder,
                                              const migration::RestoreJournal& journal) {
    std::error_code error;
    util::create_private_directories(folder, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));

    const fs::path marker = folder / kRestoreMarkerName;
    // An error while looking for the marker stops the open. Treating it as "no marker" could start
    // work on a half-restored database.
    const bool pending = fs::exists(marker, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    // Must finish before the regular connection opens, because the replay overwrites the same
    // database file.
    if (pending) {
        if (auto replayed = replay_pending_restore(folder, marker, journal); !replayed)
            return std::unexpected(std::move(replayed.error()));
    }
    // Working folders hold what they unpacked in the clear; a killed run's folders go now, this run's stay.
    sweep_backup_work_folders(folder, process_start_time());

    auto connection = Connection::open(folder / kDatabaseFileName, true);
    if (!connection)
        return std::unexpected(StoreError::database(std::move(connection.error())));
    // Foreign key checks, secure delete and the synchronous level belong to the connection, so
    // they are set at every open. Secure delete overwrites removed content with zeros, and FULL
    // makes SQLite sync the log at each commit in WAL mode.
    for (std::string_view pragma : {"PRAGMA journal_mode = WAL;", "PRAGMA foreign_keys = ON;",
                                    "PRAGMA secure_delete = ON;", "PRAGMA synchronous = FULL;"}) {
        if (auto set = connection->execute(pragma); !set)
            return std::unexpected(StoreError::database(std::move(set.error())));
    }
    // A statement that meets another connection's lock retries for up to 5000 milliseconds before
    // it fails as busy.
    if (auto set = connection->set_busy_timeout(5000); !set)
        return std::unexpected(StoreError::database(std::move(set.error())));

    // A failure from here on drops the store, which closes the connection.
    Store store(privacy::empty_privacy_state(), folder, std::move(*connection));
    // The schema comes first because the next step reads from `app_meta`.
    if (auto created = create_schema(store); !created)
        return std::unexpected(std::move(created.error()));
    if (auto loaded = load_privacy_config(store); !loaded)
        return std::unexpected(std::move(loaded.error()));
    // The underlying error is dropped here in favour of one fixed text.
    if (auto synced = create_sync_tables(store.connection()); !synced)
        return std::unexpected(StoreError::invalid_import(std::string(kSyncStorageFailureText)));
    return store;
}

// A key with no row gives an empty optional, which keeps "not set" apart from a failed read.
std::expected<std::optional<std::string>, StoreError> get_app_meta(Store& store, std::string_view key) {
    auto statement = store.connection().prepare("SELECT value FROM app_meta WHERE key = ?1");
    if (!statement)
        return std::unexpected(StoreError::database(std::move(statement.error())));
    if (auto bound = statement->bind_text(1, key); !bound)
        return std::unexpected(StoreError::database(std::move(bound.error())));
    auto row = statement->step();
    if (!row)
        return std::unexpected(StoreError::database(std::move(row.error())));
    if (!*row)
        return std::optional<std::string>();
    // SQLite would convert a number or blob to text on request, so the stored type is checked
    // first and a value of another type is reported as an error.
    if (statement->column_type(0) != ColumnType::Text)
        return std::unexpected(StoreError::database("Invalid column type for app_meta value"));
    return std::optional<std::string>(statement->column_text(0));
}

// Inserts the key or overwrites its value in a single statement, so callers need not check whether
// it exists.
std::expected<void, StoreError> set_app_meta(Store& store, std::string_view key, std::string_view value) {
    auto statement = store.connection().prepare(
        "INSERT INTO app_meta(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    if (!statement)
        return std::unexpected(StoreError::database(std::move(statement.error())));
    if (auto bound = statement->bind_text(1, key); !bound)
        return std::unexpected(StoreError::database(std::move(bound.error())));
    if (auto bound = statement->bind_text(2, value); !bound)
        return std::unexpected(StoreError::database(std::move(bound.error())));
    if (auto done = statement->step(); !done)
        return std::unexpected(StoreError::database(std::move(done.error())));
    return {};
}

// Works on a bare connection, with no Store needed. Unlike get_app_meta it treats a missing key as
// an error and does not check the type of the value.
Result<std::string> query_app_meta_value(Connection& connection, std::string_view key) {
    auto statement = connection.prepare("SELECT value FROM app_meta WHERE key=?1");
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_text(1, key); !bound)
        return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (!*row)
        return std::unexpected(std::string(kNoRow));
    return statement->column_text(0);
}

// With no stored row the configuration already in the state stays, which during open_storage is
// the empty one. A row that cannot be read is an error, so a damaged configuration is not mistaken
// for having no protected notes.
std::expected<void, StoreError> load_privacy_config(Store& store) {
    auto statement = store.connection().prepare("SELECT value FROM app_meta WHERE key=?1");
    if (!statement)
        return std::unexpected(StoreError::database(std::move(statement.error())));
    if (auto bound = statement->bind_text(1, "privacy-lock-v1"); !bound)
        return std::unexpected(StoreError::database(std::move(bound.error())));
    auto row = statement->step();
    if (!row)
        return std::unexpected(StoreError::database(std::move(row.error())));
    if (*row) {
        auto config = privacy::read_privacy_config(statement->column_text(0));
        if (!config)
            return std::unexpected(StoreError::json(std::move(config.error())));
        store.privacy().config = std::move(*config);
    }
    // A new epoch is taken whether or not a configuration was found.
    store.privacy().epoch = privacy::take_privacy_epoch();
    return {};
}

// The log is folded into the database file before the journal mode changes. Both results are
// ignored, so the database may still be in WAL mode afterwards, for instance while another
// connection has it open.
void leave_wal_mode(Store& store) {
    (void)store.connection().execute("PRAGMA wal_checkpoint(TRUNCATE);");
    (void)store.connection().execute("PRAGMA journal_mode=DELETE;");
}

// Moving into a local makes the close happen here and the rest of the store go at the end of the
// function. The caller's object is left moved-from and should not be used as a store again.
void drop_store(Store&& store) {
    Store released = std::move(store);
    released.connection().close();
}

}  // namespace quorvelle::store
