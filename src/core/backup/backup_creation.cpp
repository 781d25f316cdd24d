#include "backup/backup_creation.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>

#include "backup/archive_opening.h"
#include "backup/archive_writer.h"
#include "backup/cloud_history_payloads.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "json/reader.h"
#include "notes/attachment_owners.h"
#include "notes/attachment_rows.h"
#include "notes/editor_files.h"
#include "notes/image_reads.h"
#include "platform/window_system.h"
#include "privacy/private_codec.h"
#include "store/file_replacement.h"
#include "store/local_stamps.h"
#include "util/io_errors.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandResult;
using commands::Json;

namespace {

constexpr std::string_view kCommandName = "export_migration_backup";
constexpr std::size_t kSqlitePathBytes = 512;
constexpr std::string_view kSyncTables[] = {"cloud_meta",      "cloud_records",   "cloud_outbox",
                                            "cloud_conflicts", "cloud_baselines", "cloud_resolution_outbox"};

struct SealedColumn {
    std::string_view table;
    std::string_view purpose_column;
};
constexpr SealedColumn kSealedContent[] = {
    {"categories", "id"}, {"legacy_notes", "id"}, {"note_revisions", "category_id"}};

std::string errno_text(int code) {
    return util::io_error_text(std::error_code(code, std::system_category()));
}

std::string sql_text(const std::string& message) {
    return notes::database_text(message);
}

// How many UTF-16 code units the UTF-8 text takes: one per character, two past U+FFFF.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80)
            continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

Result<> step(store::Connection& connection, std::string_view sql) {
    if (auto done = connection.execute(sql); !done)
        return std::unexpected(sql_text(done.error()));
    return {};
}

// The whole live database into `target`, in one pass: the store lock is held, so nobody else writes.
Result<> online_copy(store::Connection& source, store::Connection& target) {
    sqlite3_backup* copy = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (copy == nullptr)
        return std::unexpected(sql_text(target.last_error()));
    const int code = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (code != SQLITE_DONE)
        return std::unexpected(sql_text(sqlite3_errstr(code)));
    if (finished != SQLITE_OK)
        return std::unexpected(sql_text(target.last_error()));
    return {};
}

Result<> open_sealed_content(store::Connection& copy, const privacy::PrivacyLayer& privacy,
                             const SealedColumn& column) {
    auto select = copy.prepare(fmt::format("SELECT rowid,{},content FROM {}", column.purpose_column, column.table));
    auto update = copy.prepare(fmt::format("UPDATE {} SET content=?2 WHERE rowid=?1", column.table));
    if (!select)
        return std::unexpected(sql_text(select.error()));
    if (!update)
        return std::unexpected(sql_text(update.error()));
    std::vector<std::pair<std::int64_t, std::string>> opened;
    while (true) {
        auto row = select->step();
        if (!row)
            return std::unexpected(sql_text(row.error()));
        if (!*row)
            break;
        if (select->column_type(2) != store::ColumnType::Text)
            continue;
        std::string content = select->column_text(2);
        if (!privacy::is_sealed_text(content))
            continue;
        auto plain = privacy.unseal_private_text(std::move(content), select->column_text(1));
        if (!plain)
            return std::unexpected(std::move(plain.error()));
        opened.emplace_back(select->column_int64(0), std::move(*plain));
    }
    for (const auto& [rowid, content] : opened) {
        update->reset();
        for (Result<> bound : {update->bind_int64(1, rowid), update->bind_text(2, content)})
            if (!bound)
                return std::unexpected(sql_text(bound.error()));
        if (auto done = update->step(); !done)
            return std::unexpected(sql_text(done.error()));
    }
    return {};
}

// One picture at a time: the pictures together may be far larger than memory should hold.
Result<> open_private_images(store::Connection& copy, const privacy::PrivacyLayer& privacy) {
    auto ids = copy.prepare("SELECT id FROM note_attachments");
    auto read = copy.prepare("SELECT data FROM note_attachments WHERE id=?1");
    auto update = copy.prepare("UPDATE note_attachments SET data=?2 WHERE id=?1");
    for (auto* statement : {&ids, &read, &update})
        if (!*statement)
            return std::unexpected(sql_text(statement->error()));
    std::vector<std::string> all;
    while (true) {
        auto row = ids->step();
        if (!row)
            return std::unexpected(sql_text(row.error()));
        if (!*row)
            break;
        all.push_back(ids->column_text(0));
    }
    for (const std::string& id : all) {
        read->reset();
        if (auto bound = read->bind_text(1, id); !bound)
            return std::unexpected(sql_text(bound.error()));
        auto row = read->step();
        if (!row)
            return std::unexpected(sql_text(row.error()));
        if (!*row)
            continue;
        std::vector<std::uint8_t> data = read->column_blob(0);
        if (!privacy::is_sealed_image(data))
            continue;
        auto plain = privacy.unseal_private_image(std::move(data), id);
        if (!plain)
            return std::unexpected(std::move(plain.error()));
        update->reset();
        for (Result<> bound : {update->bind_text(1, id), update->bind_blob(2, *plain)})
            if (!bound)
                return std::unexpected(sql_text(bound.error()));
        if (auto done = update->step(); !done)
            return std::unexpected(sql_text(done.error()));
    }
    return {};
}

// The lock's configuration with its verifier opened, so that the restoring user can seal it again.
Result<> store_portable_privacy(store::Connection& copy, const privacy::PrivacyLayer& privacy,
                                privacy::PrivacyConfig config) {
    if (!config.verifier.empty()) {
        auto sealed = privacy::decode_base64(config.verifier);
        if (!sealed)
            return std::unexpected(std::string(kVerifierNotBase64Text));
        const privacy::PrivateCodec* codec = privacy.sealing_codec();
        if (codec == nullptr)
            return std::unexpected(std::string(privacy::kProtectionFailedText));
        auto opened = codec->dpapi_protect(*sealed, privacy::kVerifierEntropy, privacy::Direction::unprotect);
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        config.verifier = privacy::encode_base64(*opened);
    }
    std::string text;
    try {
        text = privacy::serialize_privacy_config(config);
    } catch (const std::exception&) {
        return std::unexpected(std::string(kPrivacyExportFailedText));
    }
    auto insert = copy.prepare("INSERT OR REPLACE INTO app_meta VALUES('backup-portable-privacy',?1)");
    if (!insert)
        return std::unexpected(sql_text(insert.error()));
    if (auto bound = insert->bind_text(1, text); !bound)
        return std::unexpected(sql_text(bound.error()));
    if (auto done = insert->step(); !done)
        return std::unexpected(sql_text(done.error()));
    return {};
}

// The settings row as an object; a missing row or text that is not a JSON object reads as {}.
Result<Json> read_settings_row(store::Connection& connection) {
    auto select = connection.prepare("SELECT json FROM app_settings WHERE id=1");
    if (!select)
        return std::unexpected(sql_text(select.error()));
    auto row = select->step();
    if (!row)
        return std::unexpected(sql_text(row.error()));
    if (!*row || select->column_type(0) != store::ColumnType::Text)
        return Json::object();
    Json settings = json::parse_text(select->column_text_view(0), nullptr, false);
    return settings.is_object() ? settings : Json::object();
}

Result<> write_settings_row(store::Connection& connection, const Json& settings) {
    std::string text;
    try {
        text = settings.dump();
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    auto upsert = connection.prepare(
        "INSERT INTO app_settings VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json");
    if (!upsert)
        return std::unexpected(sql_text(upsert.error()));
    if (auto bound = upsert->bind_text(1, text); !bound)
        return std::unexpected(sql_text(bound.error()));
    if (auto done = upsert->step(); !done)
        return std::unexpected(sql_text(done.error()));
    return {};
}

// Every change of the portable copy, in one transaction of the copy: the live store is never written.
Result<> make_copy_portable(store::Store& copy, const BackupSources& sources, const Selection& selection) {
    store::Connection& connection = copy.connection();
    if (auto begun = step(connection, "BEGIN IMMEDIATE"); !begun)
        return begun;
    auto changes = [&]() -> Result<> {
        if (auto dropped = step(connection, "DROP TRIGGER IF EXISTS preserve_note_content_before_update;"); !dropped)
            return dropped;
        for (const SealedColumn& column : kSealedContent)
            if (auto opened = open_sealed_content(connection, sources.privacy, column); !opened)
                return opened;
        if (auto opened = open_private_images(connection, sources.privacy); !opened)
            return opened;
        if (auto opened = notes::reprotect_editor_files(copy, sources.protection, "", false); !opened)
            return opened;
        if (auto removed = step(connection, "DELETE FROM app_meta WHERE key='privacy-lock-v1'"); !removed)
            return removed;
        if (auto stored = store_portable_privacy(connection, sources.privacy, sources.store.privacy().config);
            !stored)
            return stored;
        for (std::string_view table : kSyncTables)
            if (auto emptied = step(connection, fmt::format("DELETE FROM {}", table)); !emptied)
                return emptied;
        if (auto opened = transform_cloud_history_payloads(connection, sources.privacy, PayloadSealing::open);
            !opened)
            return opened;
        auto settings = read_settings_row(connection);
        if (!settings)
            return std::unexpected(std::move(settings.error()));
        Json kept = data_settings_of(*settings);
        if (selection.settings) {
            const Json preferences = preference_settings_of(*settings);
            for (const auto& [key, value] : preferences.items())
                kept[key] = value;
        }
        return write_settings_row(connection, kept);
    }();
    if (!changes) {
        (void)connection.execute("ROLLBACK");
        return changes;
    }
    return step(connection, "COMMIT");
}

// "profile.sqlite" in the work folder: the live database copied, opened for another user, compacted.
Result<fs::path> build_portable_database(const BackupSources& sources, const fs::path& work,
                                         const Selection& selection) {
    const fs::path file = work / kDatabasePayload;
    const fs::path compact = work / "profile.compact.sqlite";
    {
        auto opened = store::Connection::open(file, true);
        if (!opened)
            return std::unexpected(sql_text(opened.error()));
        if (auto copied = online_copy(sources.store.connection(), *opened); !copied)
            return std::unexpected(std::move(copied.error()));
        // The copy lives as one file: the live store's WAL mode came with the pages.
        if (auto mode = step(*opened, "PRAGMA journal_mode=DELETE"); !mode)
            return std::unexpected(std::move(mode.error()));
        store::Store copy(privacy::empty_privacy_state(), work, std::move(*opened));
        if (auto portable = make_copy_portable(copy, sources, selection); !portable)
            return std::unexpected(std::move(portable.error()));
        auto vacuum = copy.connection().prepare("VACUUM INTO ?1");
        if (!vacuum)
            return std::unexpected(sql_text(vacuum.error()));
        if (auto bound = vacuum->bind_text(1, compact.string()); !bound)
            return std::unexpected(sql_text(bound.error()));
        if (auto done = vacuum->step(); !done)
            return std::unexpected(sql_text(done.error()));
    }
    std::error_code error;
    fs::remove(file, error);
    if (!error)
        fs::rename(compact, file, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    return file;
}

Result<fs::path> write_preferences(const BackupSources& sources, const fs::path& work, const Json& device) {
    auto settings = read_settings_row(sources.store.connection());
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    std::string text;
    try {
        text = fmt::format(R"({{"settings":{},"device":{}}})", preference_settings_of(*settings).dump(),
                           device.dump());
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    const fs::path file = work / kPreferencesPayload;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(errno_text(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return std::unexpected(errno_text(code));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return std::unexpected(errno_text(errno));
    return file;
}

std::string backup_kind(const Selection& selection) {
    if (selection.data && selection.settings)
        return "完整备份";
    return selection.data ? "数据备份" : "设置备份";
}

std::string local_name_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::array<char, 32> text{};
    const std::size_t size = std::strftime(text.data(), text.size(), "%Y%m%d_%H%M%S", &local);
    return std::string(text.data(), size);
}

// The n-th name of a backup: the base, then "_1", "_2", … from the second try on.
std::string candidate_name(const std::string& base, std::size_t attempt) {
    return attempt == 0 ? base : fmt::format("{}_{}", base, attempt);
}

struct ClaimedName {
    fs::path partial;
    std::size_t attempt = 0;
};

// The first candidate whose backup is absent and whose temporary file this call creates new.
Result<ClaimedName> claim_partial_file(const fs::path& directory, const std::string& base) {
    for (std::size_t attempt = 0;; ++attempt) {
        const std::string name = candidate_name(base, attempt);
        std::error_code error;
        if (fs::exists(fs::symlink_status(directory / (name + std::string(kBackupExtension)), error)))
            continue;
        const fs::path partial = directory / (name + std::string(kPartialBackupExtension));
        const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(errno_text(errno));
        }
        ::close(fd);
        return ClaimedName{partial, attempt};
    }
}

Result<> flush_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno_text(errno));
    const int synced = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    if (synced != 0)
        return std::unexpected(errno_text(code));
    return {};
}

// Moves the proven file to its name, or, when a file of that name appeared since the claim, to the
// next free one: a backup that appeared meanwhile is never replaced.
Result<fs::path> rename_without_replacing(const fs::path& partial, const fs::path& directory,
                                          const std::string& base, std::size_t attempt) {
    for (;; ++attempt) {
        const fs::path target = directory / (candidate_name(base, attempt) + std::string(kBackupExtension));
        if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            if (const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
                (void)::fsync(fd);
                ::close(fd);
            }
            return target;
        }
        if (errno != EEXIST)
            return std::unexpected(errno_text(errno));
    }
}

Result<> before(const BackupSources& sources, BackupStep at) {
    return sources.before_step ? sources.before_step(at) : Result<>{};
}

Result<fs::path> make_work_folder(const fs::path& directory, const fs::path& data_folder) {
    // SQLite opens no file whose path passes 512 bytes; the work folder's names add up to 64 more.
    const std::string text = directory.string();
    if (utf16_units(text) < kLongDirectoryUnits && text.size() + 64 < kSqlitePathBytes)
        if (auto made = store::create_backup_work_folder(directory))
            return made;
    return store::create_backup_work_folder(data_folder);
}

// Removes the temporary file unless it was renamed.
class PartialFile {
  public:
    explicit PartialFile(fs::path path) : path_(std::move(path)) {}
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    void release() { path_.clear(); }

  private:
    fs::path path_;
};

}  // namespace

Result<fs::path> create_backup_archive(const BackupSources& sources, const BackupRequest& request) {
    const Selection& selection = request.selection;
    if (!selection.data && !selection.settings)
        return std::unexpected(std::string(kNothingSelectedText));
    const fs::path directory(request.directory);
    if (request.directory.empty() || !directory.is_absolute())
        return std::unexpected(std::string(kInvalidBackupDirectoryText));
    // The portable copy holds every private note opened and the lock's verifier.
    if (selection.data)
        if (auto verified = notes::require_privacy_export_verification(sources.store.privacy()); !verified)
            return std::unexpected(std::move(verified.error()));
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return std::unexpected(util::io_error_text(error));

    if (auto ready = before(sources, BackupStep::work_folder); !ready)
        return std::unexpected(std::move(ready.error()));
    auto made = make_work_folder(directory, sources.store.folder());
    if (!made)
        return std::unexpected(std::move(made.error()));
    const OwnedFolder work(*made);

    std::vector<PayloadFile> payloads;
    Manifest manifest;
    manifest.owner = request.owner;
    manifest.app_version = std::string(kBackupAppVersion);
    manifest.selection = selection;
    if (selection.data) {
        if (auto ready = before(sources, BackupStep::portable_database); !ready)
            return std::unexpected(std::move(ready.error()));
        auto database = build_portable_database(sources, work.path(), selection);
        if (!database)
            return std::unexpected(std::move(database.error()));
        payloads.push_back({std::string(kDatabasePayload), *database});
        auto counts = count_backup_entities(sources.store);
        if (!counts)
            return std::unexpected(store::store_error_text(counts.error()));
        manifest.counts = std::move(*counts);
    }
    if (selection.settings) {
        if (auto ready = before(sources, BackupStep::preferences); !ready)
            return std::unexpected(std::move(ready.error()));
        auto preferences = write_preferences(sources, work.path(), request.device);
        if (!preferences)
            return std::unexpected(std::move(preferences.error()));
        payloads.push_back({std::string(kPreferencesPayload), *preferences});
    }
    manifest.exported_at = store::local_rfc3339(std::chrono::system_clock::now());

    const std::string base = fmt::format("Quorvelle_{}_{}", backup_kind(selection), local_name_stamp());
    auto claimed = claim_partial_file(directory, base);
    if (!claimed)
        return std::unexpected(std::move(claimed.error()));
    PartialFile partial(claimed->partial);

    if (auto ready = before(sources, BackupStep::archive); !ready)
        return std::unexpected(std::move(ready.error()));
    auto packed = pack_backup_archive(claimed->partial, std::move(manifest), std::move(payloads), request.password,
                                      PackTarget::claimed);
    if (!packed)
        return std::unexpected(std::move(packed.error()));
    if (auto flushed = flush_file(claimed->partial); !flushed)
        return std::unexpected(std::move(flushed.error()));

    if (auto ready = before(sources, BackupStep::proof); !ready)
        return std::unexpected(std::move(ready.error()));
    const fs::path proof_parent = work.path().parent_path();
    if (proof_parent.empty())
        return std::unexpected(std::string(kNoProofFolderText));
    if (auto proof = open_backup_archive(claimed->partial, request.password, request.owner, proof_parent); !proof)
        return std::unexpected(std::move(proof.error()));

    if (auto ready = before(sources, BackupStep::rename); !ready)
        return std::unexpected(std::move(ready.error()));
    auto renamed = rename_without_replacing(claimed->partial, directory, base, claimed->attempt);
    if (!renamed)
        return std::unexpected(std::move(renamed.error()));
    partial.release();
    return renamed;
}

namespace {

Result<Json> frontend_values(const commands::CommandContext& context) {
    const Json* given = context.get_if<Json>("frontend");
    if (given == nullptr || given->is_null())
        return Json::object();
    if (auto texts = json::read_string_map(*given); !texts)
        return std::unexpected(commands::invalid_args("frontend", kCommandName, texts.error()));
    return *given;
}

CommandResult export_migration_backup(commands::CommandContext& context, const ExportServices& services) {
    const auto& selection = context.get<Selection>("selection");
    auto frontend = frontend_values(context);
    if (!frontend)
        return std::unexpected(Json(std::move(frontend.error())));
    Json device = Json::object();
    if (selection.settings) {
        // The window system answers on the main thread only, so the capture comes before the store
        // lock, which must never be held while waiting for that thread.
        auto windows = context.app().states().get<platform::WindowSystem>();
        auto app_data = context.state<commands::AppDataFolder>();
        std::optional<Result<Json>> captured;
        context.app().run_on_main_and_wait([&] {
            captured.emplace() = capture_device_settings(
                {app_data->path, [&] { return services.shortcuts(context.app()); }, services.autostart, *windows},
                *frontend);
        });
        // Nothing ran when the main thread no longer takes work: the program is quitting.
        if (!captured)
            return std::unexpected(Json(std::string(kBackupUnavailableText)));
        if (!*captured)
            return std::unexpected(Json(std::move(captured->error())));
        device = std::move(**captured);
    }
    auto state = context.state<commands::AppState>();
    auto guard = commands::lock_store_for_command(*state);
    if (!guard)
        return std::unexpected(Json(std::move(guard.error())));
    const BackupSources sources{guard->store(), state->privacy(), services.protection};
    (void)state->privacy().enforce_privacy_idle_lock(guard->store().privacy());
    auto written = create_backup_archive(sources, {guard->slot().space_id.value_or(""),
                                                   context.get<std::string>("directory"), selection,
                                                   context.get<std::string>("password"), std::move(device)});
    if (!written)
        return std::unexpected(Json(std::move(written.error())));
    return Json(written->string());
}

}  // namespace

commands::Command export_migration_backup_command(ExportServices services) {
    commands::NamedReader selection{"selection",
                                    [](const Json& value) -> Result<std::any> {
                                        auto read = read_selection(value);
                                        if (!read)
                                            return std::unexpected(std::move(read.error()));
                                        return std::any(*read);
                                    },
                                    {},
                                    true};
    return commands::command_for(kCommandName, {std::move(selection)})
        .state<commands::AppState>("state")
        .state<commands::AppDataFolder>("appData")
        .state<platform::WindowSystem>("windows")
        .run([services = std::move(services)](commands::CommandContext& context) {
            return export_migration_backup(context, services);
        });
}

}  // namespace quorvelle::backup
