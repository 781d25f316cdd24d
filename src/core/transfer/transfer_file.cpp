/*
 * Writes the store's database out as a transfer file with its private contents unsealed, and
 * merges such a file back into an open store. Export copies the database file, rewrites sealed
 * values in the copy alone and stamps it with a format, an owner and a time. Import treats the
 * received bytes as foreign: they go to a temporary file, pass the checks, and are upgraded in a
 * separate working folder before their records are merged. Pictures follow in their own
 * transaction, because they are filtered by the notes the merge produced. Failures travel as store
 * errors, and temporary files are tied to scope guards.
 */
#include "transfer/transfer_file.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "notes/image_reads.h"
#include "store/account_data_spaces.h"
#include "store/data_home_layout.h"
#include "store/local_stamps.h"
#include "store/row_loading.h"
#include "transfer/imported_merge.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::transfer {

namespace fs = std::filesystem;
using store::Connection;
using store::StoreError;

namespace {

template <class T>
using StoreResult = std::expected<T, StoreError>;

StoreError database_error(std::string message) { return StoreError::database(std::move(message)); }

StoreError io_error(const std::error_code& error) { return StoreError::io(util::io_error_text(error)); }

// The working copy of an import is a fresh folder of our own: no interrupted restore can lie in it, so
// its opening never has a journal to replay.
class NoRestoreJournal final : public migration::RestoreJournal {
  public:
    Result<> write_migration_journal(const fs::path&, const migration::Journal&) const override {
        return std::unexpected(std::string("working copies keep no journal"));
    }
    Result<migration::Journal> replay_migration_journal(const fs::path&) const override {
        return std::unexpected(std::string("working copies keep no journal"));
    }
    Result<> rollback_file_changes(const std::vector<migration::FileChange>&) const override {
        return std::unexpected(std::string("working copies keep no journal"));
    }
};

// Removes a file or folder when the import leaves, however it leaves; errors are ignored.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(fs::path path) : path_(std::move(path)) {}
    // Copying is deleted so that a path has one owner, which removes it at the end of the scope
    // that declared it.
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    ~RemovedOnExit() {
        // With an error code, remove_all reports file system failures there instead of throwing
        // out of a destructor. A path that does not exist is no error, so a guard can be declared
        // before its file is created.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

  private:
    fs::path path_;
};

// The received bytes as a new private file.
StoreResult<void> write_received(const fs::path& file, std::span<const std::uint8_t> bytes) {
    // O_CREAT with O_EXCL fails when the name already exists, so an existing file is not
    // overwritten. Mode 0600 keeps the contents, which are unsealed in an export, readable by the
    // owner alone.
    util::Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return std::unexpected(io_error({errno, std::system_category()}));
    std::error_code error =
        util::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The close is checked as well, since some file systems report a failed write only then. After
    // a failed write its error is kept, and the descriptor is left to its own cleanup.
    if (!error)
        error = fd.close();
    if (error)
        return std::unexpected(io_error(error));
    return {};
}

StoreResult<void> run(Connection& connection, std::string_view sql) {
    if (auto done = connection.execute(sql); !done)
        return std::unexpected(database_error(std::move(done.error())));
    return {};
}

// Binds the id and the new value and steps one UPDATE.
template <class Bind>
StoreResult<void> update_row(store::Statement& update, Bind bind) {
    // The reset readies the statement for another row, so one prepared statement serves a whole
    // loop. The callback has to set every parameter the SQL names.
    update.reset();
    if (auto bound = bind(update); !bound)
        return std::unexpected(database_error(std::move(bound.error())));
    // Only a failed step is an error. An UPDATE whose id matches no row counts as done.
    if (auto stepped = update.step(); !stepped)
        return std::unexpected(database_error(std::move(stepped.error())));
    return {};
}

StoreResult<store::Statement> prepare(Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    if (!statement)
        return std::unexpected(database_error(std::move(statement.error())));
    return std::move(*statement);
}

// The overloads let write_opened serve different columns: text ids for notes and pictures, integer
// ids for revisions, and either text or a blob as the value.
Result<> bind_value(store::Statement& s, int index, std::string_view value) { return s.bind_text(index, value); }
Result<> bind_value(store::Statement& s, int index, std::int64_t value) { return s.bind_int64(index, value); }
Result<> bind_value(store::Statement& s, int index, const std::vector<std::uint8_t>& value) {
    return s.bind_blob(index, value);
}

// Writes each opened value over its sealed one: ?1 is the row's id, ?2 the value.
template <class Id, class Value>
StoreResult<void> write_opened(Connection& copy, std::string_view update_sql,
                               const std::vector<std::pair<Id, Value>>& opened) {
    // Prepared once and reused for each pair. The first failure ends the loop, leaving the rows
    // before it already rewritten in the copy.
    auto update = prepare(copy, update_sql);
    if (!update)
        return std::unexpected(std::move(update.error()));
    for (const auto& [id, value] : opened) {
        if (auto done = update_row(*update, [&](store::Statement& s) -> Result<> {
                if (auto bound = bind_value(s, 1, id); !bound)
                    return bound;
                return bind_value(s, 2, value);
            });
            !done)
            return done;
    }
    return {};
}

// Hands every row of `select_sql` to `read`; the query is finished before this returns.
template <class Read>
StoreResult<void> each_row(Connection& copy, std::string_view select_sql, Read read) {
    auto rows = prepare(copy, select_sql);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    // The callback must take what it needs from the current row, because the next step replaces
    // it. An error from the callback ends the walk and is passed on unchanged.
    while (true) {
        auto row = rows->step();
        if (!row)
            return std::unexpected(database_error(std::move(row.error())));
        if (!*row)
            return {};
        if (auto done = read(*rows); !done)
            return done;
    }
}

// The opened text of each loaded record that `wanted` keeps, by the record's id.
template <class Record, class Wanted>
StoreResult<std::vector<std::pair<std::string, std::string>>> opened_contents(const privacy::PrivacyLayer& privacy,
                                                                             std::vector<Record>& records,
                                                                             Wanted wanted) {
    std::vector<std::pair<std::string, std::string>> opened;
    for (Record& record : records) {
        if (!wanted(record))
            continue;
        // The record's id goes into the unsealing along with the content, so it has to be read
        // here, before the id is moved into the result below. The records are left emptied, and
        // the callers do not use them again.
        auto content = privacy.unseal_private_text(std::move(record.content), record.id);
        if (!content)
            return std::unexpected(StoreError::invalid_import(std::move(content.error())));
        opened.emplace_back(std::move(record.id), std::move(*content));
    }
    return opened;
}

// Reads the notes through the open store but writes the opened text to the copy, matching rows by
// id. Categories outside the protected set keep the content they were copied with.
StoreResult<void> open_protected_notes(store::Store& store, const privacy::PrivacyLayer& privacy, Connection& copy) {
    auto categories = store::load_categories(store);
    if (!categories)
        return std::unexpected(std::move(categories.error()));
    const auto& protected_notes = store.privacy().config.protected_notes;
    auto opened = opened_contents(privacy, *categories, [&](const model::CategoryRecord& category) {
        return protected_notes.contains(category.id);
    });
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    return write_opened(copy, "UPDATE categories SET content=?2 WHERE id=?1", *opened);
}

StoreResult<void> open_pictures(const privacy::PrivacyLayer& privacy, Connection& copy) {
    // Opened pictures are gathered first and written after the query has ended, so the table is
    // not updated while it is still being read. The cost is that all opened pictures are in memory
    // at once.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> opened;
    auto read = each_row(copy, "SELECT id,data FROM note_attachments", [&](store::Statement& rows) -> StoreResult<void> {
        std::string id = rows.column_text(0);
        // The picture's own id is passed to the unsealing, so it must still be intact here; it is
        // moved away only afterwards.
        auto bytes = privacy.unseal_private_image(rows.column_blob(1), id);
        if (!bytes)
            return std::unexpected(StoreError::invalid_import(std::move(bytes.error())));
        opened.emplace_back(std::move(id), std::move(*bytes));
        return {};
    });
    if (!read)
        return read;
    return write_opened(copy, "UPDATE note_attachments SET data=?2 WHERE id=?1", opened);
}

// Unlike the categories, every legacy note goes through the unsealing, with no look at the
// protected set.
StoreResult<void> open_legacy_notes(store::Store& store, const privacy::PrivacyLayer& privacy, Connection& copy) {
    auto notes = store::load_legacy_notes(store);
    if (!notes)
        return std::unexpected(std::move(notes.error()));
    auto opened = opened_contents(privacy, *notes, [](const model::NoteRecord&) { return true; });
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    return write_opened(copy, "UPDATE legacy_notes SET content=?2 WHERE id=?1", *opened);
}

StoreResult<void> open_revisions(const privacy::PrivacyLayer& privacy, Connection& copy) {
    std::vector<std::pair<std::int64_t, std::string>> opened;
    auto read = each_row(copy, "SELECT id,category_id,content FROM note_revisions",
                         [&](store::Statement& rows) -> StoreResult<void> {
                             // A revision is unsealed with the id of its category, not its own.
                             // Revision 7 of category "a" is opened with "a" and then written back
                             // where id is 7.
                             auto content = privacy.unseal_private_text(rows.column_text(2), rows.column_text(1));
                             if (!content)
                                 return std::unexpected(StoreError::invalid_import(std::move(content.error())));
                             opened.emplace_back(rows.column_int64(0), std::move(*content));
                             return {};
                         });
    if (!read)
        return read;
    return write_opened(copy, "UPDATE note_revisions SET content=?2 WHERE id=?1", opened);
}

// Writes the three keys by which an import recognises the file. They are upserts, so values
// already present in the copied app_meta are replaced and not duplicated.
StoreResult<void> stamp_transfer_keys(Connection& copy, std::string_view owner) {
    if (auto format = run(copy, fmt::format("INSERT INTO app_meta(key,value) VALUES ('{}','{}') ON CONFLICT(key) DO "
                                            "UPDATE SET value=excluded.value",
                                            kTransferFormatKey, kTransferFormat));
        !format)
        return format;
    // The loop below holds a string_view of this text, so the string has to live until the loop is
    // done.
    const std::string exported_at = store::local_rfc3339(std::chrono::system_clock::now());
    for (const auto& [key, value] : {std::pair{kTransferOwnerKey, owner},
                                     std::pair{kTransferExportedAtKey, std::string_view(exported_at)}}) {
        // The key is a constant and is put into the SQL directly, while the value is bound, so an
        // owner containing a quote cannot break the statement.
        auto upsert = prepare(copy, fmt::format("INSERT INTO app_meta(key,value) VALUES ('{}',?1) ON CONFLICT(key) "
                                                "DO UPDATE SET value=excluded.value",
                                                key));
        if (!upsert)
            return std::unexpected(std::move(upsert.error()));
        if (auto done = update_row(*upsert, [&](store::Statement& s) { return s.bind_text(1, value); }); !done)
            return done;
    }
    return {};
}

// A connection to a file someone else made: its schema may not run functions or views of its own
// choosing. Beyond what the import's checks ask for, a safety measure for untrusted files.
StoreResult<Connection> open_received(const fs::path& file) {
    auto connection = Connection::open(file, false);
    if (!connection)
        return std::unexpected(database_error(std::move(connection.error())));
    int ignored = 0;
    // Defensive mode makes SQLite refuse statements that could corrupt the file through ordinary
    // SQL, such as direct edits of the schema table.
    sqlite3_db_config(connection->handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    if (auto set = run(*connection, "PRAGMA trusted_schema=OFF;"); !set)
        return std::unexpected(std::move(set.error()));
    return std::move(*connection);
}

// An empty optional means the key has no row, which stays distinct from a key stored with empty
// text. The key is placed in the SQL as it is, so callers pass constants.
StoreResult<std::optional<std::string>> optional_meta(Connection& connection, std::string_view key) {
    auto query = prepare(connection, fmt::format("SELECT value FROM app_meta WHERE key='{}'", key));
    if (!query)
        return std::unexpected(std::move(query.error()));
    auto row = query->step();
    if (!row)
        return std::unexpected(database_error(std::move(row.error())));
    if (!*row)
        return std::optional<std::string>();
    return std::optional<std::string>(query->column_text(0));
}

// Reads both keys before judging either, then tests the format first. A file that fails both tests
// is therefore reported as no transfer file, not as one belonging to someone else.
StoreResult<void> check_format_and_owner(const fs::path& file, const std::vector<std::string>& owners) {
    auto connection = open_received(file);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    auto format = optional_meta(*connection, kTransferFormatKey);
    if (!format)
        return std::unexpected(std::move(format.error()));
    auto owner = optional_meta(*connection, kTransferOwnerKey);
    if (!owner)
        return std::unexpected(std::move(owner.error()));
    // A missing key is an empty optional, which compares unequal to the expected format and so is
    // refused too.
    if (*format != kTransferFormat)
        return std::unexpected(StoreError::invalid_import(std::string(kNotTransferFileText)));
    // The test for a missing owner comes first because the search dereferences the value. An empty
    // owner list refuses every file.
    if (!*owner || std::ranges::find(owners, **owner) == owners.end())
        return std::unexpected(StoreError::invalid_import(std::string(kOtherOwnerText)));
    return {};
}

StoreResult<void> check_database(const fs::path& file) {
    auto connection = open_received(file);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    auto integrity = prepare(*connection, "PRAGMA integrity_check");
    if (!integrity)
        return std::unexpected(std::move(integrity.error()));
    auto row = integrity->step();
    if (!row)
        return std::unexpected(database_error(std::move(row.error())));
    // integrity_check answers with the single row "ok" when it finds nothing; otherwise its first
    // row describes a problem, and that row goes into the error. No row at all leaves the verdict
    // empty and is refused as well.
    const std::string verdict = *row ? integrity->column_text(0) : std::string();
    if (verdict != "ok")
        return std::unexpected(
            StoreError::invalid_backup(fmt::format(fmt::runtime(kIntegrityFailedText), verdict)));
    auto tables = connection->query_int64(
        "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('todos','categories','app_settings')");
    if (!tables)
        return std::unexpected(database_error(std::move(tables.error())));
    if (tables->value_or(0) < 2)
        return std::unexpected(StoreError::invalid_backup(std::string(kNotTodoDatabaseText)));
    auto meta = connection->query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='app_meta'");
    if (!meta)
        return std::unexpected(database_error(std::move(meta.error())));
    if (meta->value_or(0) == 0)
        return {};
    // The cast makes this a numeric comparison. A stored 17 equals the supported version and
    // passes, 18 is refused. Older versions pass because the working copy is upgraded later, and a
    // missing key passes because there is nothing to compare.
    auto version = connection->query_int64("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key='schema_version'");
    if (!version)
        return std::unexpected(database_error(std::move(version.error())));
    if (*version && **version > kSupportedSchemaVersion)
        return std::unexpected(StoreError::invalid_backup(
            fmt::format(fmt::runtime(kNewerVersionText), **version, kSupportedSchemaVersion)));
    return {};
}

struct AttachmentRow {
    std::string id;
    std::string category_id;
    std::string file_name;
    std::string mime_type;
    // The size as the file states it. It is compared with the length of the data before the row is
    // inserted.
    std::int64_t byte_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> data;
    std::string created_at;
};

StoreResult<std::vector<AttachmentRow>> read_attachments(Connection& connection) {
    auto rows = prepare(connection,
                        "SELECT id,category_id,file_name,mime_type,byte_size,width,height,data,created_at "
                        "FROM note_attachments");
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    std::vector<AttachmentRow> read;
    while (true) {
        auto row = rows->step();
        if (!row)
            return std::unexpected(database_error(std::move(row.error())));
        if (!*row)
            break;
        // The values fill the struct by position, so the SELECT list, these column numbers and the
        // order of the fields must change together.
        read.push_back({rows->column_text(0), rows->column_text(1), rows->column_text(2), rows->column_text(3),
                        rows->column_int64(4), rows->column_int64(5), rows->column_int64(6),
                        rows->column_blob(7), rows->column_text(8)});
    }
    return read;
}

// Holds what is taken from the working copy in memory, so the copy can be closed and deleted
// before the merge begins.
struct ImportedData {
    model::AppSnapshot snapshot;
    std::vector<AttachmentRow> attachments;
};

// Opens a copy of the received file as a store, which brings its schema up to date, and reads its
// records and note pictures; the working folder goes before this returns.
StoreResult<ImportedData> read_upgraded_copy(const fs::path& data_folder, const fs::path& received) {
    // The root folder is shared between imports, while the folder inside it gets a fresh id, so
    // two imports do not touch each other's copies.
    const fs::path temp_root = data_folder / kRestoreTempFolderName;
    const fs::path work = temp_root / util::new_record_id();
    // The work runs in a lambda called on the spot so that the guard inside removes the working
    // folder first. The root can then be empty by the time its own removal is tried below.
    StoreResult<ImportedData> data = [&]() -> StoreResult<ImportedData> {
        RemovedOnExit removed(work);
        std::error_code error;
        fs::create_directories(work, error);
        if (error)
            return std::unexpected(io_error(error));
        // The copy takes the store's standard database name because open_storage is given a
        // folder, not a file.
        fs::copy_file(received, work / store::kDatabaseFileName, fs::copy_options::overwrite_existing, error);
        if (error)
            return std::unexpected(io_error(error));
        static const NoRestoreJournal kNoJournal;
        auto copy = store::open_storage(work, kNoJournal);
        if (!copy)
            return std::unexpected(std::move(copy.error()));
        ImportedData read;
        auto snapshot = store::load_all_rows(*copy);
        // The pictures are read only if the records loaded. Otherwise the snapshot's error fills
        // this result, so both are settled before the store is dropped.
        auto attachments = snapshot ? read_attachments(copy->connection())
                                    : StoreResult<std::vector<AttachmentRow>>(std::unexpected(snapshot.error()));
        // The store is dropped on success and failure alike, before the guard deletes the folder
        // its database lies in.
        store::drop_store(std::move(*copy));
        if (!snapshot)
            return std::unexpected(std::move(snapshot.error()));
        if (!attachments)
            return std::unexpected(std::move(attachments.error()));
        read.snapshot = std::move(*snapshot);
        read.attachments = std::move(*attachments);
        return read;
    }();
    std::error_code ignored;
    fs::remove(temp_root, ignored);  // only when no other import works in it
    return data;
}

// Adds the pictures whose note exists in the merged snapshot, all in one transaction. It has to
// run after the merge, since notes that came with the same import must already be among the
// categories. A rollback here undoes picture rows only, as the merged records were written
// earlier.
StoreResult<void> add_attachments(store::Store& store, const model::AppSnapshot& merged,
                                  const std::vector<AttachmentRow>& rows) {
    std::unordered_set<std::string> notes;
    for (const model::CategoryRecord& category : merged.categories) {
        if (model::is_note(category))
            notes.insert(category.id);
    }
    Connection& connection = store.connection();
    // IMMEDIATE takes the write lock at once, so a database busy with another writer fails here
    // and not partway through the inserts.
    if (auto begun = run(connection, "BEGIN IMMEDIATE"); !begun)
        return begun;
    // OR IGNORE keeps the stored picture when an imported one has the same id, so importing a file
    // twice does not replace or fail on the pictures of the first time.
    auto insert = prepare(connection,
                          "INSERT OR IGNORE INTO note_attachments(id,category_id,file_name,mime_type,byte_size,"
                          "width,height,data,created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    // A failed prepare becomes the starting result, so the loop stops before it uses the missing
    // statement and the rollback below still ends the transaction.
    StoreResult<void> written = insert ? StoreResult<void>() : std::unexpected(std::move(insert.error()));
    for (const AttachmentRow& row : rows) {
        if (!written)
            break;
        // Unsuitable rows are passed over without failing the import. A row stating 10 bytes but
        // holding 12 is skipped, as is one whose category is not a note after the merge. A picture
        // of exactly the maximum size is accepted.
        const auto size = static_cast<std::int64_t>(row.data.size());
        if (!notes.contains(row.category_id) || row.byte_size < 0 || row.byte_size != size ||
            size > kMaxImportedAttachmentBytes)
            continue;
        written = update_row(*insert, [&](store::Statement& s) -> Result<> {
            // All nine binds run while the list is built; the loop then looks for the first that
            // failed. The numbers follow the column order of the INSERT.
            for (auto bound : {s.bind_text(1, row.id), s.bind_text(2, row.category_id), s.bind_text(3, row.file_name),
                               s.bind_text(4, row.mime_type), s.bind_int64(5, row.byte_size),
                               s.bind_int64(6, row.width), s.bind_int64(7, row.height), s.bind_blob(8, row.data),
                               s.bind_text(9, row.created_at)}) {
                if (!bound)
                    return bound;
            }
            return {};
        });
    }
    // The prepared insert is given up before the transaction ends, so no statement is left open
    // across the COMMIT or ROLLBACK.
    insert = store::Statement();
    if (!written) {
        (void)connection.execute("ROLLBACK");
        return written;
    }
    // A failed COMMIT can leave the transaction open, so it is rolled back to free the connection
    // for later work. The rollback's own result is dropped in favour of the first error.
    if (auto committed = run(connection, "COMMIT"); !committed) {
        (void)connection.execute("ROLLBACK");
        return committed;
    }
    return {};
}

// Lets code that knows just the commands::TransferFiles interface reach the two functions below.
// It has no state, and its import drops the merged snapshot and reports success or failure alone.
class StoreTransferFiles final : public commands::TransferFiles {
  public:
    std::expected<fs::path, StoreError> export_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                    std::string_view owner) const override {
        return export_data_file(store, privacy, owner);
    }
    std::expected<void, StoreError> import_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                std::span<const std::uint8_t> bytes,
                                                const std::vector<std::string>& owners) const override {
        auto imported = import_transfer_file(store, privacy, bytes, owners);
        if (!imported)
            return std::unexpected(std::move(imported.error()));
        return {};
    }
};

}  // namespace

std::expected<fs::path, StoreError> export_data_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                     std::string_view owner) {
    (void)privacy.enforce_privacy_idle_lock(store.privacy());
    // The check is repeated here so that it also holds for callers that come through the
    // TransferFiles interface and not through the command.
    if (auto allowed = notes::require_privacy_export_verification(store.privacy()); !allowed)
        return std::unexpected(StoreError::invalid_import(std::move(allowed.error())));
    // Only the main database file is copied below. Recent commits may still lie in the write-ahead
    // log, and without this checkpoint the export would lack them.
    if (auto checkpoint = run(store.connection(), "PRAGMA wal_checkpoint(TRUNCATE);"); !checkpoint)
        return std::unexpected(std::move(checkpoint.error()));
    const fs::path folder = store.folder() / store::kExportsFolderName;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(io_error(error));
    // The name carries a local time stamp. Two exports with the same stamp share a name, and the
    // later one replaces the earlier.
    const fs::path file = folder / fmt::format("Quorvelle数据-{}{}",
                                               store::local_file_stamp(std::chrono::system_clock::now(), false),
                                               kTransferExtension);
    fs::copy_file(store.folder() / store::kDatabaseFileName, file, fs::copy_options::overwrite_existing, error);
    if (error)
        return std::unexpected(io_error(error));

    // The copy still holds sealed values at this point. The steps below update it through its own
    // connection, so the open store's rows stay sealed.
    auto opened = Connection::open(file, false);
    if (!opened)
        return std::unexpected(database_error(std::move(opened.error())));
    Connection copy = std::move(*opened);
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type. That works only while the lambdas capture nothing, which is why the store, the
    // layer and the copy are passed in. The first failing step ends the export.
    for (auto step : {+[](store::Store& s, const privacy::PrivacyLayer& p, Connection& c) {
                          return open_protected_notes(s, p, c);
                      },
                      +[](store::Store&, const privacy::PrivacyLayer& p, Connection& c) { return open_pictures(p, c); },
                      +[](store::Store&, const privacy::PrivacyLayer&, Connection& c) {
                          // The contents are opened in this copy, so the lock's record is taken
                          // out and does not travel with them.
                          return run(c, "DELETE FROM app_meta WHERE key='privacy-lock-v1'");
                      },
                      +[](store::Store& s, const privacy::PrivacyLayer& p, Connection& c) {
                          return open_legacy_notes(s, p, c);
                      },
                      +[](store::Store&, const privacy::PrivacyLayer& p, Connection& c) { return open_revisions(p, c); }}) {
        if (auto done = step(store, privacy, copy); !done)
            return std::unexpected(std::move(done.error()));
    }
    if (auto stamped = stamp_transfer_keys(copy, owner); !stamped)
        return std::unexpected(std::move(stamped.error()));
    // Closed before the path is handed out, so that the caller gets a file this function no longer
    // has open.
    copy.close();
    return file;
}

std::expected<model::AppSnapshot, StoreError> import_transfer_file(store::Store& store,
                                                                   const privacy::PrivacyLayer& privacy,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   const std::vector<std::string>& owners) {
    // Tested before anything is written to disk. A file of exactly the maximum size passes.
    if (bytes.empty() || bytes.size() > kMaxTransferFileBytes)
        return std::unexpected(StoreError::invalid_import(std::string(kTransferSizeText)));
    const fs::path received = store.folder() / fmt::format("transfer-{}{}", util::new_record_id(), kTransferExtension);
    // SQLite may leave its side files beside the received copy while it reads it.
    RemovedOnExit removed(received);
    // The guards are declared before the file is written, so a half-written file is removed too,
    // and whichever check fails, the side files go with it.
    RemovedOnExit removed_log(fs::path(received).concat(store::kWalSuffix));
    RemovedOnExit removed_shared(fs::path(received).concat(store::kSharedMemorySuffix));
    RemovedOnExit removed_journal(fs::path(received).concat(store::kJournalSuffix));
    if (auto written = write_received(received, bytes); !written)
        return std::unexpected(std::move(written.error()));
    // The checks run from general to specific: a readable database first, then format and owner,
    // then full integrity, tables and version. The later ones run SQL on the file and rely on it
    // being a database.
    if (auto quick = store::quick_check_database_file(received); !quick)
        return std::unexpected(StoreError::invalid_backup(std::move(quick.error())));
    if (auto owned = check_format_and_owner(received, owners); !owned)
        return std::unexpected(std::move(owned.error()));
    if (auto checked = check_database(received); !checked)
        return std::unexpected(std::move(checked.error()));
    // The merge gets records from the upgraded copy, so it deals with the current schema whatever
    // older version the file had.
    auto data = read_upgraded_copy(store.folder(), received);
    if (!data)
        return std::unexpected(std::move(data.error()));
    // Up to here the store's own rows are untouched. This call writes the merged records, and the
    // snapshot it returns tells the next step which notes exist.
    auto merged = merge_into_store(store, privacy, std::move(data->snapshot));
    if (!merged)
        return std::unexpected(std::move(merged.error()));
    if (auto added = add_attachments(store, *merged, data->attachments); !added)
        return std::unexpected(std::move(added.error()));
    // Loaded again after the pictures are in, so the result reflects the rows as they finally
    // stand.
    return store::load_all_rows(store);
}

// One shared instance, created on first use and kept until the program ends, so callers may hold
// on to the reference.
const commands::TransferFiles& transfer_files() {
    static const StoreTransferFiles kFiles;
    return kFiles;
}

}  // namespace quorvelle::transfer
