/*
 * Replaces the content of the live store, and the device files named in a plan, with a prepared
 * backup, and puts everything back when a step fails. The new database is first completed and
 * checked in a work folder, while the live one is only read. Then the old state is saved in a
 * checkpoint folder, and a journal of the file changes is written there and as a marker in the
 * data folder. Only after the marker exists are live files and database overwritten; it is removed
 * last, both after success and after a rollback. The order of these steps is what makes an
 * interrupted restore recoverable, so a new step has to respect it.
 */
#include "backup/database_application.h"

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <sqlite3.h>

#include "backup/cloud_history_payloads.h"
#include "backup/device_settings.h"
#include "backup/restore_history.h"
#include "privacy/lock_password.h"
#include "privacy/private_codec.h"
#include "store/data_home_layout.h"
#include "store/file_replacement.h"
#include "store/local_stamps.h"
#include "store/online_copy.h"
#include "store/replace_all_import.h"
#include "store/row_digests.h"
#include "store/row_loading.h"
#include "store/schema.h"
#include "store/sealed_restore_journal.h"
#include "util/io_errors.h"
#include "util/random_ids.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using migration::FileChange;
using migration::Journal;

namespace {

// Emptied when a backup's data comes in. The sync history tables, cloud_versions and
// cloud_version_parts, are not among them: their rows stay and are sealed again.
constexpr std::array<std::string_view, 6> kSyncTables = {"cloud_meta",      "cloud_records",
                                                         "cloud_outbox",    "cloud_conflicts",
                                                         "cloud_baselines", "cloud_resolution_outbox"};
constexpr std::string_view kPrivacyConfigKey = "privacy-lock-v1";
constexpr std::string_view kPreserveNoteTrigger = "preserve_note_content_before_update";

// Takes the value by value and moves it out, so that it also works for a type that cannot be
// copied, such as an open store.
template <class T>
Result<T> text_of(std::expected<T, store::StoreError> value) {
    if (!value)
        return std::unexpected(store::store_error_text(value.error()));
    return std::move(*value);
}

Result<> done_or_text(std::expected<void, store::StoreError> value) {
    if (!value)
        return std::unexpected(store::store_error_text(value.error()));
    return {};
}

// Without a hook this succeeds at once. An error from the hook is handled by the caller like a
// real failure at that point, which lets the rollback be exercised step by step.
Result<> step(const RestoreContext& context, RestoreStep at, int index = 0) {
    return context.at_step ? context.at_step(at, index) : Result<>{};
}

// A backup's database is another machine's file: its own triggers and views must not run inside our
// writes. The schema puts back the ones it defines.
Result<> disarm_database(const fs::path& file) {
    auto connection = store::Connection::open(file, false);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    // Both settings belong to this connection and not to the file, so they end with it;
    // make_defensive sets them again on the connection that does the later work.
    if (sqlite3_db_config(connection->handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK)
        return std::unexpected(connection->last_error());
    if (auto set = connection->execute("PRAGMA trusted_schema=OFF;"); !set)
        return set;
    auto listed = connection->prepare("SELECT type, name FROM sqlite_master WHERE type IN ('trigger','view')");
    if (!listed)
        return std::unexpected(std::move(listed.error()));
    std::vector<std::pair<std::string, std::string>> found;
    for (;;) {
        auto row = listed->step();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (!*row)
            break;
        found.emplace_back(listed->column_text(0), listed->column_text(1));
    }
    // Ends the read of sqlite_master before the drops below change that table.
    listed = {};
    for (const auto& [type, name] : found) {
        // Doubling the quotes keeps any name a single identifier: a"b is written as "a""b".
        std::string quoted;
        for (char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        // IF EXISTS is needed because dropping a view also drops the triggers attached to it, and
        // those may still come later in the list.
        if (auto dropped = connection->execute(
                fmt::format("DROP {} IF EXISTS \"{}\";", type == "view" ? "VIEW" : "TRIGGER", quoted));
            !dropped)
            return dropped;
    }
    return {};
}

Result<> make_defensive(store::Connection& connection) {
    if (sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK)
        return std::unexpected(connection.last_error());
    return connection.execute("PRAGMA trusted_schema=OFF;");
}

// The stored settings object; a missing row or text that is not JSON is an empty object.
Result<Json> stored_settings(store::Connection& connection) {
    auto statement = connection.prepare("SELECT json FROM app_settings WHERE id=1");
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    auto row = statement->step();
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (!*row)
        return Json::object();
    // With exceptions turned off, a failed parse gives a discarded value, which is not an object
    // and so ends as the empty one.
    Json value = Json::parse(statement->column_text_view(0), nullptr, false);
    return value.is_object() ? value : Json::object();
}

// The table name goes into the SQL as it is, so pass only fixed names.
Result<std::int64_t> count_rows(store::Connection& connection, std::string_view table) {
    auto counted = connection.query_int64(fmt::format("SELECT count(*) FROM {}", table));
    if (!counted)
        return std::unexpected(std::move(counted.error()));
    return counted->value_or(0);
}

// Neither lists nor to-dos: the built-in default data set under the backup's own stored settings.
Result<> fill_default_data(store::Store& work) {
    auto settings = stored_settings(work.connection());
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    model::AppSnapshot defaults = store::default_app_snapshot();
    if (!defaults.settings.is_object())
        defaults.settings = Json::object();
    // The backup's own keys win over the defaults, which only fill the gaps.
    for (const auto& [key, value] : settings->items())
        defaults.settings[key] = value;
    if (auto begun = work.connection().execute("BEGIN IMMEDIATE;"); !begun)
        return begun;
    if (auto imported = store::import_snapshot_rows(work.connection(), defaults); !imported) {
        (void)work.connection().execute("ROLLBACK;");
        return std::unexpected(store::store_error_text(imported.error()));
    }
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open, so it is rolled back explicitly.
    if (auto committed = work.connection().execute("COMMIT;"); !committed) {
        (void)work.connection().execute("ROLLBACK;");
        return committed;
    }
    return {};
}

// Decides whether a configuration without a verifier is acceptable: with nothing protected there
// is no password to check, otherwise the restore is refused.
bool protects_anything(const privacy::PrivacyConfig& config) {
    return !config.protected_notes.empty() || config.all_notes || !config.protected_groups.empty() ||
           !config.inherited_groups.empty();
}

// The backup's privacy configuration travels in the clear; its verifier and notes are sealed again for
// this user.
Result<> seal_private_content(store::Store& work, const privacy::PrivacyLayer& privacy) {
    auto portable = text_of(store::get_app_meta(work, kPortablePrivacyKey));
    if (!portable)
        return std::unexpected(std::move(portable.error()));
    // No portable configuration means there is nothing to seal again, and the database stays as it
    // is.
    if (!*portable)
        return {};
    // The trigger must not act on the note rewrites below. The caller runs create_schema after
    // this function, which puts back the triggers the schema defines.
    if (auto dropped = work.connection().execute(fmt::format("DROP TRIGGER IF EXISTS {};", kPreserveNoteTrigger));
        !dropped)
        return dropped;
    auto config = privacy::read_privacy_config(**portable);
    if (!config)
        return std::unexpected(std::string(kPortablePrivacyInvalidText));
    if (config->verifier.empty()) {
        if (protects_anything(*config))
            return std::unexpected(std::string(kVerifierMissingText));
    } else {
        auto bytes = privacy::decode_base64(config->verifier);
        if (!bytes)
            return std::unexpected(std::string(kVerifierNotBase64Text));
        privacy::PasswordKey key{};
        // The size must match exactly before the copy below, which writes into a fixed-size key
        // and would otherwise run past its end or leave part of it zero.
        if (bytes->size() != key.size() || config->salt.size() < 16)
            return std::unexpected(std::string(kVerifierInvalidText));
        const privacy::PrivateCodec* codec = privacy.sealing_codec();
        if (codec == nullptr)
            return std::unexpected(std::string(privacy::kProtectionFailedText));
        std::copy(bytes->begin(), bytes->end(), key.begin());
        auto sealed = privacy::seal_password_verifier(*codec, key);
        if (!sealed)
            return std::unexpected(std::move(sealed.error()));
        config->verifier = std::move(*sealed);
    }
    // Failed attempts and a waiting time counted on the other machine do not carry over to this
    // one.
    config->failures = 0;
    config->blocked_until = 0;
    // The working store gets the new configuration before any note is sealed, because the calls
    // below are handed that store and not this local copy.
    work.privacy().config = *config;
    const std::set<std::string> notes = config->protected_notes;
    for (const std::string& id : notes) {
        // Saving is left to this function, which writes the configuration once, after all notes
        // have been handled.
        if (auto sealed = privacy.reencrypt_private_notes(work, id, true, privacy::ConfigSave::by_caller); !sealed)
            return sealed;
    }
    for (const auto& [id, owner] : config->legacy_notes) {
        auto read = work.connection().prepare("SELECT content FROM legacy_notes WHERE id=?1");
        if (!read)
            return std::unexpected(std::move(read.error()));
        if (auto bound = read->bind_text(1, id); !bound)
            return bound;
        auto row = read->step();
        if (!row)
            return std::unexpected(std::move(row.error()));
        // The configuration may name a note that has no row any more; that is not an error.
        if (!*row)
            continue;
        const std::string content = read->column_text(0);
        // Finishes the SELECT before the same row is updated. The content was copied out above,
        // since the statement's text does not outlive it.
        read = {};
        // Text that is already sealed is left alone; a second seal would have to be opened twice
        // to reach the note.
        if (privacy::is_sealed_text(content))
            continue;
        auto sealed = privacy.protect_private_text(content, id);
        if (!sealed)
            return std::unexpected(std::move(sealed.error()));
        auto write = work.connection().prepare("UPDATE legacy_notes SET content=?2 WHERE id=?1");
        if (!write)
            return std::unexpected(std::move(write.error()));
        if (auto bound = write->bind_text(1, id); !bound)
            return bound;
        if (auto bound = write->bind_text(2, *sealed); !bound)
            return bound;
        if (auto written = write->step(); !written)
            return std::unexpected(std::move(written.error()));
    }
    // Serializes the store's configuration and not the local one, because the store's is the one
    // the sealing calls worked with.
    if (auto saved = done_or_text(store::set_app_meta(work, kPrivacyConfigKey,
                                                      privacy::serialize_privacy_config(work.privacy().config)));
        !saved)
        return saved;
    privacy::lock_all_private_content(work.privacy(), privacy.now());
    // The portable row holds the verifier in readable form, so it must not reach the live
    // database. It goes last, once the sealed configuration has been saved.
    return work.connection().execute(fmt::format("DELETE FROM app_meta WHERE key='{}'", kPortablePrivacyKey));
}

// Starts from the data part of the working settings and lays the preferences over it, so a
// preference wins where both hold a key. Keys that neither filter lets through are lost, which is
// why the caller puts some back afterwards.
Json merged_settings(const Json& work_settings, const Json& preference_source) {
    Json merged = data_settings_of(work_settings);
    const Json preferences = preference_settings_of(preference_source);
    for (const auto& [key, value] : preferences.items())
        merged[key] = value;
    return merged;
}

// The settings are one row with id 1; the upsert covers a database that has no such row yet.
Result<> store_settings(store::Connection& connection, const Json& settings) {
    auto statement = connection.prepare(
        "INSERT INTO app_settings VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json");
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_text(1, settings.dump()); !bound)
        return bound;
    if (auto written = statement->step(); !written)
        return std::unexpected(std::move(written.error()));
    return {};
}

// The working database as the account will hold it, finished and checked.
Result<> prepare_working_database(store::Store& live, const PreparedBackup& record, const fs::path& folder,
                                  const RestoreContext& context, std::optional<store::Store>& work) {
    const fs::path file = folder / store::kDatabaseFileName;
    // With data selected, the work starts from the backup's database file. Without it, the work
    // starts from a copy of the live database, so that only the settings change. The live copy
    // goes through SQLite and not the file system, as recent changes may still be in the
    // write-ahead log.
    if (record.selection.data) {
        std::error_code error;
        fs::copy_file(record.work_folder() / "profile.sqlite", file, error);
        if (error)
            return std::unexpected(util::io_error_text(error));
    } else {
        auto copy = store::Connection::open(file, true);
        if (!copy)
            return std::unexpected(std::move(copy.error()));
        if (auto copied = store::online_copy(live.connection(), *copy); !copied)
            return copied;
    }
    auto current = text_of(store::load_all_rows(live));
    if (!current)
        return std::unexpected(std::move(current.error()));
    const Json current_settings = current->settings.is_object() ? current->settings : Json::object();

    // Must come before open_storage, whose own writes could otherwise fire triggers that came with
    // the file.
    if (auto disarmed = disarm_database(file); !disarmed)
        return disarmed;
    auto opened = text_of(store::open_storage(folder, context.journal));
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    work.emplace(std::move(*opened));
    store::Connection& connection = work->connection();
    if (auto defended = make_defensive(connection); !defended)
        return defended;

    auto categories = count_rows(connection, "categories");
    if (!categories)
        return std::unexpected(std::move(categories.error()));
    // To-dos without a single category are refused as damaged data, while a database with neither
    // is filled with the default set.
    if (*categories == 0) {
        auto todos = count_rows(connection, "todos");
        if (!todos)
            return std::unexpected(std::move(todos.error()));
        if (*todos > 0)
            return std::unexpected(std::string(kNoCategoriesText));
        if (auto filled = fill_default_data(*work); !filled)
            return filled;
    }

    auto own_settings = stored_settings(connection);
    if (!own_settings)
        return std::unexpected(std::move(own_settings.error()));
    // Preferences come from the backup only when they were selected and it carries them; otherwise
    // this machine keeps its current ones.
    const Json& preference_source =
        record.selection.settings && record.preferences.contains("settings") ? record.preferences.at("settings")
                                                                             : current_settings;
    Json settings = merged_settings(*own_settings, preference_source);
    // Each restore gets a new value, so the settings written here differ from the old ones even
    // when the same backup is restored twice.
    settings["migrationGeneration"] = util::new_hyphenated_uuid();
    // Applied after the merge so that the live values win: a restore of settings alone keeps this
    // account's reminder cutoff and its keys starting with "cloud", whatever the backup says.
    if (!record.selection.data) {
        if (current_settings.contains("migrationReminderCutoff"))
            settings["migrationReminderCutoff"] = current_settings.at("migrationReminderCutoff");
        for (const auto& [key, value] : current_settings.items())
            if (key.starts_with("cloud"))
                settings[key] = value;
    } else {
        // The sync state describes the data being replaced, not the data coming in, so it is
        // emptied; the cutoff below is set to the present moment.
        for (std::string_view table : kSyncTables)
            if (auto emptied = connection.execute(fmt::format("DELETE FROM {}", table)); !emptied)
                return emptied;
        settings["migrationReminderCutoff"] = store::local_rfc3339(context.clock());
    }
    auto restored = text_of(store::load_all_rows(*work));
    if (!restored)
        return std::unexpected(std::move(restored.error()));
    // The remembered category may be missing from the restored rows. With categories "a" and "b",
    // an active id of "c" is erased, while "b" stays.
    if (const auto active = settings.find("activeCategoryId"); active != settings.end() && active->is_string()) {
        bool named = false;
        for (const model::CategoryRecord& category : restored->categories)
            named = named || category.id == active->get<std::string>();
        if (!named)
            settings.erase(active);
    }
    if (auto stored = store_settings(connection, settings); !stored)
        return stored;
    // Sealing applies to data from a portable backup. A history record is a checkpoint copied from
    // this account's own database, and a restore of settings alone works on a live copy, so both
    // keep the seals they have.
    if (record.selection.data && !record.from_history) {
        if (auto sealed = seal_private_content(*work, context.privacy); !sealed)
            return sealed;
        // A backup carries the sync history opened; a transfer file's history was never opened.
        if (!record.legacy) {
            if (auto history = transform_cloud_history_payloads(connection, context.privacy, PayloadSealing::seal);
                !history)
                return history;
        }
    }
    if (auto schema = done_or_text(store::create_schema(*work)); !schema)
        return schema;
    // The live connection keeps digests of what its saves wrote; a new counter value tells it that
    // the rows it will see after the copy are not those.
    if (auto counted = connection.execute(fmt::format("UPDATE {} SET counter = {}", store::kRecordChangesTable,
                                                      store::fresh_change_counter()));
        !counted)
        return counted;
    if (auto checked = done_or_text(store::quick_check_database(file)); !checked)
        return checked;
    // The rows are loaded once more and thrown away: a database that passes SQLite's check can
    // still hold rows the application cannot read, and this shows it before anything live is
    // touched.
    if (auto reloaded = text_of(store::load_all_rows(*work)); !reloaded)
        return std::unexpected(std::move(reloaded.error()));
    return {};
}

// The state is emptied first, so that nothing of the previous database's configuration or unlocked
// state survives, even if loading fails.
Result<> reload_privacy(store::Store& live) {
    live.privacy() = privacy::empty_privacy_state();
    return done_or_text(store::load_privacy_config(live));
}

// A marker that is already gone counts as success, because remove then returns false with no error
// set.
Result<> remove_marker(const fs::path& marker) {
    std::error_code error;
    if (!fs::remove(marker, error) && error)
        return std::unexpected(util::io_error_text(error));
    return {};
}

// Puts the files and the checkpoint's database back and settles the data folder again.
Result<> roll_back(store::Store& live, const Journal& journal, const fs::path& marker,
                   const RestoreContext& context) {
    // Files go back first, then the database, then the privacy state read from it. An error
    // returns at once and leaves the marker in place, since it is removed only after all three.
    if (auto files = context.journal.rollback_file_changes(journal.changes); !files)
        return files;
    if (auto stopped = step(context, RestoreStep::rollback_files); !stopped)
        return stopped;
    {
        auto saved = store::Connection::open(journal.checkpoint / store::kDatabaseFileName, false);
        if (!saved)
            return std::unexpected(std::move(saved.error()));
        if (auto copied = store::online_copy(*saved, live.connection(),
                                             [&](int copied, int) {
                                                 return step(context, RestoreStep::rollback_copying, copied);
                                             });
            !copied)
            return copied;
    }
    if (auto reloaded = reload_privacy(live); !reloaded)
        return reloaded;
    if (auto stopped = step(context, RestoreStep::rollback_privacy); !stopped)
        return stopped;
    if (auto removed = remove_marker(marker); !removed)
        return removed;
    return step(context, RestoreStep::rollback_pending_removed);
}

// The steps after the pending journal: the device files, the database, the privacy state.
Result<model::AppSnapshot> replace_live_data(store::Store& live, store::Store& work, const Journal& journal,
                                             const fs::path& marker, const RestoreContext& context) {
    for (std::size_t i = 0; i < journal.changes.size(); ++i) {
        const FileChange& change = journal.changes[i];
        const int index = static_cast<int>(i);
        // A change without a new file means the target should not exist afterwards; one that is
        // missing already is fine.
        if (!change.after) {
            std::error_code error;
            if (!fs::remove(change.target, error) && error)
                return std::unexpected(util::io_error_text(error));
        } else {
            const store::FileSteps& system = store::system_file_steps();
            // Only the copy is wrapped, which puts the hook between staging the new file and
            // moving it over the target; the other two operations are the system's own.
            store::FileSteps steps{
                .copy = [&](const fs::path& from, const fs::path& to) -> Result<> {
                    if (auto copied = system.copy(from, to); !copied)
                        return copied;
                    return step(context, RestoreStep::file_staged, index);
                },
                .replace = system.replace,
                .remove = system.remove};
            if (auto written = store::write_file_atomically(*change.after, change.target, steps); !written)
                return std::unexpected(std::move(written.error()));
        }
        if (auto stopped = step(context, RestoreStep::file_replaced, index); !stopped)
            return std::unexpected(std::move(stopped.error()));
    }
    if (auto copied = store::online_copy(work.connection(), live.connection(),
                                         [&](int pages, int) {
                                             return step(context, RestoreStep::database_copying, pages);
                                         });
        !copied)
        return std::unexpected(std::move(copied.error()));
    // The live database now holds another privacy configuration, so it must be loaded before the
    // snapshot below is read through it.
    if (auto reloaded = reload_privacy(live); !reloaded)
        return std::unexpected(std::move(reloaded.error()));
    if (auto stopped = step(context, RestoreStep::privacy_reloaded); !stopped)
        return std::unexpected(std::move(stopped.error()));
    auto snapshot = context.privacy.load_data_with_privacy(live, privacy::PrivacyMode::Normal);
    if (!snapshot)
        return snapshot;
    // Moves the write-ahead log into the database file and empties the log while the marker still
    // exists, so that an interruption here can still be undone.
    if (auto checkpointed = live.connection().execute("PRAGMA wal_checkpoint(TRUNCATE);"); !checkpointed)
        return std::unexpected(std::move(checkpointed.error()));
    if (auto stopped = step(context, RestoreStep::log_checkpointed); !stopped)
        return std::unexpected(std::move(stopped.error()));
    if (auto removed = remove_marker(marker); !removed)
        return std::unexpected(std::move(removed.error()));
    // An error even at this point leads to a rollback: the caller still holds the journal in
    // memory, and remove_marker accepts that the marker is gone.
    if (auto stopped = step(context, RestoreStep::pending_removed); !stopped)
        return std::unexpected(std::move(stopped.error()));
    return snapshot;
}

}  // namespace

Result<AppliedRestore> apply_backup_database(store::Store& store, const PreparedBackup& record,
                                             const Json& local_preferences, const ReplacementPlan& plan,
                                             const RestoreContext& context) {
    auto created = store::create_backup_work_folder(store.folder());
    if (!created)
        return std::unexpected(std::move(created.error()));
    // Declared before the working store, so that the store closes before its folder goes.
    const OwnedFolder folder(*created);
    std::optional<store::Store> work;
    // Everything that can be found wrong with the backup itself should fail in here, before a
    // checkpoint is made.
    if (auto prepared = prepare_working_database(store, record, folder.path(), context, work); !prepared)
        return std::unexpected(std::move(prepared.error()));

    // One reading of the clock serves both the checkpoint folder and the history record, so the
    // two agree.
    const auto now = context.clock();
    auto checkpoint = store::create_checkpoint_folder(store.folder() / store::kRestoreRecordsName, now);
    if (!checkpoint)
        return std::unexpected(std::move(checkpoint.error()));
    {
        auto copy = store::Connection::open(*checkpoint / store::kDatabaseFileName, true);
        if (!copy)
            return std::unexpected(std::move(copy.error()));
        if (auto copied = store::online_copy(store.connection(), *copy); !copied)
            return std::unexpected(std::move(copied.error()));
    }
    // Up to the marker a failure simply returns, with no rollback, because no live file or row has
    // been changed yet.
    if (auto stopped = step(context, RestoreStep::checkpoint_copied); !stopped)
        return std::unexpected(std::move(stopped.error()));

    // The record describes the checkpoint, that is, the state before this restore: its id is the
    // folder's name, and the device part holds the preferences passed in by the caller.
    const History history{.id = checkpoint->filename().string(),
                          .created_at = store::local_rfc3339(now),
                          .device = local_preferences,
                          .data = record.selection.data,
                          .settings = record.selection.settings};
    Journal journal{.checkpoint = *checkpoint, .changes = {}};
    int position = 0;
    for (const auto& [target, source] : plan) {
        std::error_code error;
        // The link itself is examined, not what it points to, so a symbolic link is recognised and
        // refused below. A target that does not exist yet is allowed.
        const fs::file_status status = fs::symlink_status(target, error);
        if (error && error != std::errc::no_such_file_or_directory)
            return std::unexpected(util::io_error_text(error));
        FileChange change{.target = target, .before = std::nullopt, .after = source};
        if (fs::is_symlink(status) || fs::is_directory(status))
            return std::unexpected(std::string(kTargetNotFileText));
        // An absent target keeps an empty "before", which records that there was no file to bring
        // back. The number follows the plan, not the copies: if the second of three targets is
        // absent, the copies are external-0 and external-2.
        if (fs::exists(status)) {
            const fs::path copy = *checkpoint / fmt::format("external-{}", position);
            if (auto copied = store::copy_file_durably(target, copy); !copied)
                return std::unexpected(std::move(copied.error()));
            change.before = copy;
            if (auto stopped = step(context, RestoreStep::external_copied, position); !stopped)
                return std::unexpected(std::move(stopped.error()));
        }
        journal.changes.push_back(std::move(change));
        ++position;
    }
    // Written only when the list is complete, so each "before" path in it names a copy that
    // already exists.
    if (auto written = context.journal.write_migration_journal(*checkpoint / "changes.sealed", journal); !written)
        return std::unexpected(std::move(written.error()));
    if (auto stopped = step(context, RestoreStep::changes_written); !stopped)
        return std::unexpected(std::move(stopped.error()));
    auto sealed = context.privacy.protect_private_text(history_to_json(history), store::kJournalPurpose);
    if (!sealed)
        return std::unexpected(std::move(sealed.error()));
    if (auto written = store::write_new_file_durably(*checkpoint / kHistoryRecordName, *sealed); !written)
        return std::unexpected(std::move(written.error()));
    if (auto stopped = step(context, RestoreStep::history_written); !stopped)
        return std::unexpected(std::move(stopped.error()));

    const fs::path marker = store.folder() / store::kRestoreMarkerName;
    // From here on a restore counts as pending. The marker comes after the database copy, the file
    // copies and the history record, so whatever it refers to is already on disk.
    if (auto written = context.journal.write_migration_journal(marker, journal); !written)
        return std::unexpected(std::move(written.error()));
    // Nothing live has changed yet, so removing the marker is enough.
    if (auto stopped = step(context, RestoreStep::pending_written); !stopped) {
        (void)remove_marker(marker);
        return std::unexpected(std::move(stopped.error()));
    }

    auto replaced = replace_live_data(store, *work, journal, marker, context);
    if (replaced)
        return AppliedRestore{std::move(*replaced), history.id};
    // A failed rollback has its own text, built from the rollback's error and not from the one
    // that caused it. After a complete rollback the caller gets the original error.
    if (auto rolled_back = roll_back(store, journal, marker, context); !rolled_back)
        return std::unexpected(fmt::format(fmt::runtime(kRollbackFailedText), rolled_back.error()));
    return std::unexpected(std::move(replaced.error()));
}

}  // namespace quorvelle::backup
