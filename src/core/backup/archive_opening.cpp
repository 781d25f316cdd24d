/*
 * Turns a backup file into a PreparedBackup that holds an unpacked and checked copy of its
 * contents in a working folder. open_backup_archive makes the folder, reads the first 16 bytes and
 * hands over to unpack_transfer_file, for a bare SQLite database, or to unpack_archive, for a ZIP
 * with a manifest. Both branches fill the same record and put the database through
 * validate_backup_database. The record owns the folder through OwnedFolder, so a failure in either
 * branch drops both together. preview_json renders part of a finished record.
 */
#include "backup/archive_opening.h"

#include <cerrno>
#include <algorithm>
#include <memory>
#include <set>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/core.h>

#include "backup/archive_writer.h"
#include "backup/winzip_aes.h"
#include "json/reader.h"
#include "json/writer.h"
#include "store/database.h"
#include "store/data_home_layout.h"
#include "store/file_replacement.h"
#include "store/storage.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::size_t kCopyPiece = 8192;

// Reads errno, so it has to be called straight after the failed system call, before another call
// can change the value.
std::string errno_text() {
    return util::io_error_text(std::error_code(errno, std::system_category()));
}

// Fits functions that return a plain Result<>; those with a value build the std::unexpected
// themselves.
Result<> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

// The database of a backup or a transfer file is someone else's: its schema may not run functions or
// views of its own choosing.
Result<> distrust_schema(store::Connection& connection) {
    int ignored = 0;
    // Defensive mode makes SQLite refuse SQL that could corrupt the file on purpose, such as
    // direct writes to the schema table. The last argument receives the resulting setting, which
    // is not needed here.
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    return connection.execute("PRAGMA trusted_schema=OFF;");
}

Result<store::Connection> open_untrusted(const fs::path& file) {
    auto connection = store::Connection::open(file, false);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    // The settings are per connection and not stored in the file, so they must be made again on
    // each open, before the caller runs its first query.
    if (auto set = distrust_schema(*connection); !set)
        return std::unexpected(std::move(set.error()));
    return connection;
}

// The working folder was made a moment ago, so no restore can be pending in it.
class NoRestoreJournal final : public migration::RestoreJournal {
  public:
    // All three members answer with an error and not with an empty journal or a silent success, so
    // the storage code cannot take journal work for done.
    [[nodiscard]] Result<> write_migration_journal(const fs::path&, const migration::Journal&) const override {
        return fail(kNotAnArchiveText);
    }
    [[nodiscard]] Result<migration::Journal> replay_migration_journal(const fs::path&) const override {
        return std::unexpected(std::string(kNotAnArchiveText));
    }
    [[nodiscard]] Result<> rollback_file_changes(const std::vector<migration::FileChange>&) const override {
        return fail(kNotAnArchiveText);
    }
};

// The permissions are set after the copy because copy_file may carry over those of the source,
// which can be wider than owner read and write. An existing target is replaced, which
// unpack_transfer_file needs when it copies the upgraded database back over the payload.
Result<> copy_private(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    return {};
}

// The transfer-file branch into `folder`: the file's database, made for `owner`, brought up to date
// without its sync state; the caller removes the folder on failure.
Result<> unpack_transfer_file(const fs::path& path, std::string_view owner, const fs::path& folder,
                              PreparedBackup& backup) {
    // The database passes through three copies: the user's file to the payload name, the payload
    // to the store's own file name for the upgrade, and the upgraded store back to the payload
    // name. The user's file itself is only read.
    const fs::path payload = folder / kDatabasePayload;
    if (auto copied = copy_private(path, payload); !copied)
        return copied;
    if (auto valid = validate_backup_database(payload); !valid)
        return valid;
    std::string exported_at;
    {
        // The inner block closes this connection before the payload is copied and later
        // overwritten. Format and owner are tested here so that a file of another account is
        // turned away before the upgrade starts.
        auto connection = open_untrusted(payload);
        if (!connection)
            return std::unexpected(std::move(connection.error()));
        auto format = store::query_app_meta_value(*connection, "transfer_format");
        if (!format)
            return std::unexpected(std::move(format.error()));
        if (*format != kTransferFormat)
            return fail(kNotThisAccountText);
        auto file_owner = store::query_app_meta_value(*connection, "transfer_owner");
        if (!file_owner)
            return std::unexpected(std::move(file_owner.error()));
        if (*file_owner != owner)
            return fail(kNotThisAccountText);
        auto exported = store::query_app_meta_value(*connection, "transfer_exported_at");
        if (!exported)
            return std::unexpected(std::move(exported.error()));
        exported_at = std::move(*exported);
    }
    const fs::path database = folder / store::kDatabaseFileName;
    if (auto copied = copy_private(payload, database); !copied)
        return copied;
    const NoRestoreJournal journal;
    // open_storage takes the folder and not a file, which is why the copy above bears the store's
    // file name.
    auto opened = store::open_storage(folder, journal);
    if (!opened)
        return std::unexpected(store::store_error_text(opened.error()));
    store::Store store = std::move(*opened);
    if (auto set = distrust_schema(store.connection()); !set)
        return set;
    // Seven calls empty eight tables, as the last string holds two statements. A failure half way
    // leaves nothing to undo, because the whole folder is dropped with the record.
    for (std::string_view sql :
         {"DELETE FROM cloud_meta", "DELETE FROM cloud_records", "DELETE FROM cloud_outbox", "DELETE FROM cloud_conflicts",
          "DELETE FROM cloud_baselines", "DELETE FROM cloud_resolution_outbox",
          "DELETE FROM cloud_versions; DELETE FROM cloud_version_parts;"}) {
        if (auto done = store.connection().execute(sql); !done)
            return done;
    }
    // Counted after the upgrade and the deletions, so the numbers describe the database that is
    // handed on. An archive brings its counts in the manifest instead.
    auto counts = count_backup_entities(store);
    if (!counts)
        return std::unexpected(store::store_error_text(counts.error()));
    // The order matters: in WAL mode committed changes may still sit in a separate file beside the
    // database, and a copy of the main file alone would miss them. So the store leaves that mode
    // and is closed before the file is copied.
    store::leave_wal_mode(store);
    store::drop_store(std::move(store));
    if (auto copied = copy_private(database, payload); !copied)
        return copied;
    // The record is filled once all steps have succeeded. The preferences keep their default, an
    // empty object, since a transfer file yields the data part alone.
    backup.token = util::new_hyphenated_uuid();
    backup.exported_at = std::move(exported_at);
    backup.warnings = {std::string(kLegacyWarningText)};
    backup.counts = std::move(*counts);
    backup.selection = {true, false};
    backup.legacy = true;
    backup.owner = std::string(owner);
    return {};
}

// A file that begins with this is a transfer file, any other a backup archive.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// The first 16 bytes of the file; a shorter file fails as a short read does.
Result<std::string> read_header(const fs::path& path) {
    util::Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return std::unexpected(errno_text());
    std::string header(kSqliteHeader.size(), '\0');
    std::size_t read = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until all 16 are there. If
    // 10 arrive first, the next call asks for 6 at position 10. An interrupted call is repeated,
    // and the end of the file before byte 16 is an error.
    while (read < header.size()) {
        const ssize_t got = ::read(in.get(), header.data() + read, header.size() - read);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(errno_text());
        if (got == 0)
            return std::unexpected(std::string(kShortReadText));
        read += static_cast<std::size_t>(got);
    }
    return header;
}

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
// libzip marks in `valid` which fields it has filled in, so the method is looked at only when its
// bit is set. An entry without that bit counts as not encrypted.
bool is_encrypted(const zip_stat_t& stat) {
    return (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
}

// Copies at most `size` + 1 bytes of the entry into the new file `target`; the number copied.
Result<std::uint64_t> copy_entry(EntryReader& entry, const fs::path& target, std::uint64_t size,
                                 std::optional<std::uint64_t> modified_at_nanos) {
    // O_EXCL makes an existing target an error, so an entry can't overwrite a file unpacked before
    // it.
    util::Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, util::kPrivateFileMode));
    if (!out.valid())
        return std::unexpected(errno_text());
    std::vector<char> piece(kCopyPiece);
    std::uint64_t copied = 0;
    // The one byte beyond `size` shows whether the entry is longer than promised, and asking for
    // it takes the reader to the entry's end. With a size of 10000 the pieces are at most 8192 and
    // then 1809 bytes; a correct entry gives 1808 of these, and the next read, for 1 byte, returns
    // 0. An entry that is too long stops at 10001, which the caller sees as a wrong count.
    while (copied <= size) {
        const std::uint64_t room = std::min<std::uint64_t>(kCopyPiece, size + 1 - copied);
        const zip_int64_t got = entry.read(piece.data(), room);
        if (got < 0)
            return std::unexpected(std::string(kCopyFailedText));
        if (got == 0)
            break;
        if (util::write_all(out.get(), std::string_view(piece.data(), static_cast<std::size_t>(got))))
            return std::unexpected(std::string(kCopyFailedText));
        copied += static_cast<std::uint64_t>(got);
    }
    // The access time is left alone and the modification time is split into seconds and the rest:
    // 1500000000250000000 becomes 1500000000 seconds and 250000000 nanoseconds. It is set after
    // the last write, which would otherwise move it again.
    if (modified_at_nanos) {
        const struct timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(*modified_at_nanos / 1000000000U), static_cast<long>(*modified_at_nanos % 1000000000U)}};
        if (::futimens(out.get(), times) != 0)
            return std::unexpected(errno_text());
    }
    if (::fsync(out.get()) != 0)
        return std::unexpected(errno_text());
    if (auto error = out.close())
        return std::unexpected(util::io_error_text(error));
    return copied;
}

// The archive branch into `folder`; the caller removes the folder on failure.
Result<> unpack_archive(const fs::path& path, const std::string& password, std::string_view owner,
                        const fs::path& folder, PreparedBackup& backup) {
    int code = 0;
    // zip_discard closes the archive without writing anything back, on each way out of this
    // function.
    Archive archive(zip_open(path.c_str(), ZIP_RDONLY, &code), zip_discard);
    if (!archive)
        return fail(kNotAnArchiveText);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return fail(kNotAnArchiveText);
    if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries)
        return fail(kTooManyEntriesText);
    // libzip expects a name that ends in a zero byte, so kManifestName has to view a whole string
    // literal and not a part of one.
    const zip_int64_t manifest_index = zip_name_locate(archive.get(), kManifestName.data(), 0);
    if (manifest_index < 0)
        return fail(kNoManifestText);
    zip_stat_t manifest_stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(manifest_index), 0, &manifest_stat) != 0)
        return fail(kWrongPasswordText);
    // Taken from the ZIP entry itself and compared further down with what the manifest says about
    // encryption. An encrypted manifest without a password gets its own text here, so the caller
    // can tell a missing password from a wrong one.
    const bool manifest_encrypted = is_encrypted(manifest_stat);
    if (manifest_encrypted && password.empty())
        return fail(kPasswordRequiredText);
    auto manifest_file = EntryReader::open(archive.get(), static_cast<zip_uint64_t>(manifest_index), manifest_stat, password);
    if (!manifest_file)
        return fail(password.empty() ? kPasswordRequiredText : kWrongPasswordText);
    // Tested before the buffer is allocated, because the size comes from the file and would
    // otherwise decide how much memory is taken.
    if ((manifest_stat.valid & ZIP_STAT_SIZE) == 0 || manifest_stat.size > kMaxManifestBytes)
        return fail(kManifestTooLargeText);
    std::string text(manifest_stat.size, '\0');
    std::uint64_t read = 0;
    while (read < text.size()) {
        const zip_int64_t got = manifest_file->read(text.data() + read, text.size() - read);
        if (got <= 0)
            return fail(kWrongPasswordText);
        read += static_cast<std::uint64_t>(got);
    }
    // The checksum is verified at the entry's end.
    char extra = 0;
    // The read must return exactly 0: 1 means that the entry is longer than its stated size, and a
    // negative number that the check at the end failed. JSON parsing starts only after this and
    // the UTF-8 test.
    if (manifest_file->read(&extra, 1) != 0 || !util::is_valid_utf8(text))
        return fail(kWrongPasswordText);
    manifest_file.reset();

    auto manifest = manifest_from_json(text);
    if (!manifest)
        return fail(kManifestInvalidText);
    if (manifest->format != kBackupFormat || manifest->version != kBackupVersion)
        return fail(kUnsupportedVersionText);
    if (!manifest->selection.data && !manifest->selection.settings)
        return fail(kNothingSelectedText);
    if (manifest_encrypted != manifest->encrypted)
        return fail(kEncryptionMismatchText);
    if (manifest->owner != owner)
        return fail(kOtherOwnerText);
    // The manifest is an entry of the archive but does not list itself: with two payloads the
    // count is 3 and the list holds 2. The count is at least 1 here, since the manifest was found,
    // so the subtraction cannot wrap.
    if (manifest->entries.size() != static_cast<std::uint64_t>(count) - 1)
        return fail(kEntriesIncompleteText);

    std::set<std::string> names;
    std::set<std::string> paths;
    bool have_data = false;
    bool have_settings = false;
    // An entry has two names: `name` is looked up in the archive, `path` is where it lands in the
    // folder. Both must be unique, as two names for one path would collide on disk. Both are
    // tested before the path is joined to the folder or anything is written.
    for (const Entry& entry : manifest->entries) {
        if (!is_safe_backup_path(entry.path) || !entry.name.starts_with(kPayloadPrefix) ||
            !is_safe_backup_path(entry.name) || !paths.insert(entry.path).second || !names.insert(entry.name).second)
            return fail(kBadPathText);
        if ((entry.path == kDatabasePayload && !manifest->selection.data) ||
            (entry.path == kPreferencesPayload && !manifest->selection.settings))
            return fail(kOutsideSelectionText);
        // Two paths are accepted at all. As repeats are refused above, a valid archive holds no
        // more than two payloads.
        if (entry.path != kDatabasePayload && entry.path != kPreferencesPayload)
            return fail(kBadPathText);
        const fs::path target = folder / entry.path;
        std::error_code error;
        util::create_private_directories(target.parent_path(), error);
        if (error)
            return std::unexpected(util::io_error_text(error));
        const zip_int64_t index = zip_name_locate(archive.get(), entry.name.c_str(), 0);
        zip_stat_t stat;
        if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0)
            return fail(kWrongPasswordText);
        auto file = EntryReader::open(archive.get(), static_cast<zip_uint64_t>(index), stat, password);
        if (!file)
            return fail(kWrongPasswordText);
        // The ZIP directory and the manifest must agree on the size, and the encryption must match
        // the manifest's, so an archive that mixes plain and encrypted entries is refused.
        if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size != entry.size || is_encrypted(stat) != manifest->encrypted)
            return fail(kEntryMismatchText);
        auto copied = copy_entry(*file, target, entry.size, entry.modified_at_nanos);
        if (!copied)
            return std::unexpected(std::move(copied.error()));
        if (*copied != entry.size)
            return fail(kDigestMismatchText);
        // The digest is taken from the file just written, so it covers the decryption, the
        // unpacking and the writing together. file_sha256 gives lowercase hex, and the manifest's
        // digest has to be in the same form to match.
        auto digest = file_sha256(target);
        if (!digest)
            return std::unexpected(std::move(digest.error()));
        if (*digest != entry.sha256)
            return fail(kDigestMismatchText);
        have_data = have_data || entry.path == kDatabasePayload;
        have_settings = have_settings || entry.path == kPreferencesPayload;
    }
    // The counterpart of the selection test in the loop: there a part that was not declared is
    // refused, here a declared part that did not arrive. After both, the folder holds exactly the
    // selected parts.
    if ((manifest->selection.data && !have_data) || (manifest->selection.settings && !have_settings))
        return fail(kMissingPartText);

    if (manifest->selection.settings) {
        const fs::path file = folder / kPreferencesPayload;
        std::error_code error;
        const auto size = fs::file_size(file, error);
        if (error)
            return std::unexpected(util::io_error_text(error));
        // The limit is checked on the unpacked file, before the whole of it is read into memory
        // and parsed.
        if (size > kMaxPreferencesBytes)
            return fail(kPreferencesTooLargeText);
        auto preferences_text = util::read_whole_file(file);
        if (!preferences_text)
            return std::unexpected(util::io_error_text(preferences_text.error()));
        try {
            backup.preferences = json::parse_text(*preferences_text);
        } catch (const std::exception& parse_error) {
            return std::unexpected(json::parser_message(parse_error));
        }
    }
    if (manifest->selection.data) {
        // Runs after the digest has matched, because a matching digest says only that the bytes
        // are those the manifest describes, not that they form a usable database.
        if (auto valid = validate_backup_database(folder / kDatabasePayload); !valid)
            return valid;
    }
    backup.token = util::new_hyphenated_uuid();
    backup.exported_at = manifest->exported_at;
    backup.counts = manifest->counts;
    backup.selection = manifest->selection;
    backup.owner = std::string(owner);
    return {};
}

}  // namespace

// The folder held so far is deleted before the other one is taken over. The self-assignment test
// is needed because remove() would otherwise delete the very folder that is to be kept. The source
// ends with an empty path, so its destructor removes nothing.
OwnedFolder& OwnedFolder::operator=(OwnedFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

// An empty path means that no folder is owned. Errors are dropped because the destructor calls
// this and has nobody to report to; clearing the path turns a second call into a no-op.
void OwnedFolder::remove() noexcept {
    if (path_.empty())
        return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
}

// Leaves out the owner, the preferences, from_history and the working folder, which stay with the
// record.
std::string preview_json(const PreparedBackup& backup) {
    json::TextWriter out;
    out.begin_object();
    out.key("token");
    out.string(backup.token);
    out.key("exportedAt");
    out.string(backup.exported_at);
    out.key("selection");
    out.written(selection_to_json(backup.selection));
    out.key("counts");
    out.value(backup.counts);
    out.key("warnings");
    out.string_array(backup.warnings);
    out.key("legacy");
    out.boolean(backup.legacy);
    out.end_object();
    return out.take();
}

namespace {

Result<> check_backup_database(const fs::path& file) {
    auto connection = open_untrusted(file);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    auto statement = connection->prepare("PRAGMA integrity_check");
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    // A sound database gives a single row, "ok", and a damaged one gives rows describing the
    // problems, so the first row decides. A failure of the step itself also counts as damage.
    auto row = statement->step();
    if (!row || !*row || statement->column_text(0) != "ok")
        return fail(kIntegrityFailedText);
    // The value is cast to a number because text would compare by characters, "9" above "17". With
    // kNewestSchemaVersion at 17, a stored "17" passes and "18" is refused; older schemas pass
    // too.
    statement = connection->prepare("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key='schema_version'");
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    row = statement->step();
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (!*row)
        return fail("Query returned no rows");
    if (statement->column_int64(0) > kNewestSchemaVersion)
        return fail(kNewerSchemaText);
    // Preparing the statement is the whole test: SQLite resolves the table name while compiling,
    // so a missing table fails here without a row being read.
    for (std::string_view table : {"todos", "categories", "app_settings"}) {
        if (auto prepared = connection->prepare(fmt::format("SELECT * FROM {} LIMIT 0", table)); !prepared)
            return std::unexpected(std::move(prepared.error()));
    }
    statement = connection->prepare("PRAGMA foreign_key_check");
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    row = statement->step();
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (*row)
        return fail(kForeignKeysText);
    return {};
}

}  // namespace

// Called on a transfer file before its upgrade and on an archive's database after its digest has
// matched.
Result<> validate_backup_database(const fs::path& file) {
    // SQLite's texts may quote names from the damaged file, which need not be UTF-8.
    if (auto checked = check_backup_database(file); !checked)
        return std::unexpected(util::lossy_utf8(checked.error()));
    return {};
}

Result<PreparedBackup> open_backup_archive(const fs::path& path, std::string_view password, std::string_view owner,
                                           const fs::path& parent) {
    std::error_code error;
    const auto status = fs::status(path, error);
    // A missing file is not reported as a system error but falls through to the next test, which
    // asks for a backup file to be chosen. A directory ends there as well, while other errors keep
    // their own text.
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(util::io_error_text(error));
    if (!fs::is_regular_file(status))
        return std::unexpected(std::string(kChooseBackupText));
    auto folder = store::create_backup_work_folder(parent);
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    // From here the record owns the folder: every way out without it removes the folder.
    PreparedBackup backup(*folder);
    auto header = read_header(path);
    if (!header)
        return std::unexpected(std::move(header.error()));
    // All 16 bytes are compared, the closing zero byte included. The password has no part in the
    // transfer branch.
    auto unpacked = *header == kSqliteHeader ? unpack_transfer_file(path, owner, *folder, backup)
                                             : unpack_archive(path, std::string(password), owner, *folder, backup);
    // Texts passed through from the file's own bytes (a name in a damaged schema) become UTF-8.
    if (!unpacked)
        return std::unexpected(util::lossy_utf8(unpacked.error()));
    // Returned by move, as OwnedFolder cannot be copied. The local record is left with an empty
    // path, so its destructor does not remove the folder.
    return backup;
}

}  // namespace quorvelle::backup
