/*
 * Saving a snapshot runs in two stages: everything that can be refused or adjusted up front is
 * settled against the stored rows, then the result is written under a savepoint. The adjustments
 * gather in a PreparedRows, so the caller's snapshot is never modified. The store's privacy state
 * decides which sent notes count as edits, and a rebuilt copy of its configuration travels with
 * the rows and replaces the one in memory after the savepoint is released. An error in the first
 * stage therefore leaves both the rows and that configuration as they were.
 */
#include "store/snapshot_writing.h"
#include "json/reader.h"

#include <chrono>
#include <map>
#include <optional>

#include "store/bound_statement.h"
#include "store/cloud_sync_state.h"
#include "store/replace_all_import.h"
#include "store/row_loading.h"
#include "store/timeline_remarks.h"

namespace quorvelle::store {

namespace {

using model::Json;

// A savepoint can open inside a transaction the caller already holds, where a plain BEGIN would
// fail.
constexpr std::string_view kOpenSavepoint = "SAVEPOINT snapshot_rows_save";
constexpr std::string_view kReleaseSavepoint = "RELEASE snapshot_rows_save";
// ROLLBACK TO undoes the changes but keeps the savepoint open, so the RELEASE after it is what
// ends it. Without that, a save that opened the outermost savepoint would leave its transaction
// running.
constexpr std::string_view kRollbackSavepoint = "ROLLBACK TO snapshot_rows_save; RELEASE snapshot_rows_save";

bool starts_with(const std::string& text, std::string_view prefix) {
    return std::string_view(text).starts_with(prefix);
}

// A missing row gives an empty optional, while a row that does not parse is an error. The save
// then stops instead of going on as if there were no settings and skipping the generation check.
std::expected<std::optional<Json>, StoreError> read_stored_settings(Connection& connection) {
    QUORVELLE_PREPARE(read, "SELECT json FROM app_settings WHERE id=1");
    BoundStatement query(read);
    auto row = query.query();
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (!*row)
        return std::optional<Json>();
    try {
        return std::optional<Json>(quorvelle::json::parse_text<Json>(read.column_text(0)));
    } catch (const Json::exception& error) {
        return std::unexpected(StoreError::json(json::parser_message(error)));
    }
}

// Missing settings, settings that are not an object and an absent key all give nullptr. The
// pointer leads into `object`, which has to outlive it.
const Json* member(const std::optional<Json>& object, std::string_view key) {
    if (!object || !object->is_object())
        return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

// Takes the text, title, time and tags from the stored note. The remaining fields stay as sent, so
// refusing an edit to the content does not discard the other changes made to the record.
void keep_stored_version(model::CategoryRecord& sent, const model::CategoryRecord& stored) {
    sent.content = stored.content;
    sent.title = stored.title;
    sent.title_references = stored.title_references;
    sent.updated_at = stored.updated_at;
    sent.tag_ids = stored.tag_ids;
}


// The parts of the snapshot that a save may change before writing, each copied only when it does; the
// rest is written straight from the snapshot.
struct PreparedRows {
    std::optional<std::vector<model::CategoryRecord>> categories;
    std::optional<std::vector<model::NoteRecord>> notes;
    std::optional<Json> settings;

    // Call this again after filling another member, because the result reflects the members set at
    // that moment. Its settings are a pointer into this object, so the PreparedRows must outlive
    // the rows.
    [[nodiscard]] SnapshotRows rows(const model::AppSnapshot& snapshot) const {
        SnapshotRows rows = rows_of(snapshot);
        if (categories)
            rows.categories = *categories;
        if (notes)
            rows.notes = *notes;
        if (settings)
            rows.settings = &*settings;
        return rows;
    }
};

// Fills `prepared.categories` and `prepared.notes` when privacy plays a part in this save, and
// leaves both empty otherwise. Each sent note ends up in one of three ways: replaced by its stored
// version, passed through as sent, or sealed.
StoreResult prepare_private_notes(Store& store, const privacy::PrivacyLayer& privacy,
                                  const model::AppSnapshot& snapshot, PreparedRows& prepared,
                                  const std::set<std::string>& newly_protected) {
    const privacy::PrivacyLockState& state = store.privacy();
    const privacy::PrivacyConfig& config = state.config;
    // The snapshot is examined as well as the configuration. With an empty configuration and one
    // sent note whose content begins with the private prefix, `needed` becomes true, and the loop
    // below gets the chance to refuse that note.
    bool needed = !config.protected_notes.empty() || config.all_notes || !config.legacy_notes.empty();
    for (const model::CategoryRecord& category : snapshot.categories)
        needed = needed || category.privacy_locked || category.privacy_protected ||
                 starts_with(category.content, privacy::kPrivateTextPrefix);
    if (!needed)
        return {};

    auto stored_categories = load_categories(store);
    if (!stored_categories)
        return std::unexpected(std::move(stored_categories.error()));
    auto stored_notes = load_legacy_notes(store);
    if (!stored_notes)
        return std::unexpected(std::move(stored_notes.error()));
    // The pointers lead into `stored_categories`, not into the copy made below, so appending to
    // that copy cannot invalidate them.
    std::map<std::string, const model::CategoryRecord*> stored;
    for (const model::CategoryRecord& category : *stored_categories)
        stored.emplace(category.id, &category);

    std::vector<model::CategoryRecord>& categories = prepared.categories.emplace(snapshot.categories);
    // A window that never received a locked note cannot delete it.
    for (const model::CategoryRecord& category : *stored_categories) {
        // Notes that are unprotected or currently unlocked are skipped, so leaving them out still
        // counts as deleting them. If locked note A and unlocked note B are both missing from the
        // snapshot, A is appended from the store and B is not.
        if (!config.protected_notes.contains(category.id) ||
            privacy::ensure_note_unlocked(state, category.id))
            continue;
        bool sent = false;
        for (const model::CategoryRecord& candidate : categories)
            sent = sent || candidate.id == category.id;
        if (!sent)
            categories.push_back(category);
    }

    for (model::CategoryRecord& category : categories) {
        const auto found = stored.find(category.id);
        const model::CategoryRecord* before = found == stored.end() ? nullptr : found->second;
        const bool listed = config.protected_notes.contains(category.id);
        // These are notes the sender held in locked form, or believed protected although the
        // configuration does not list them. Neither can be taken as an edit of the stored text.
        if (before && (category.privacy_locked || (category.privacy_protected && !listed))) {
            keep_stored_version(category, *before);
            continue;
        }
        // Ordinary notes are written as sent. Sealed text is the exception: a note outside the
        // protection rules must not carry it, since the saved configuration would not list the
        // note as protected.
        if (!listed && !(config.all_notes && model::is_note(category))) {
            if (starts_with(category.content, privacy::kPrivateTextPrefix))
                return std::unexpected(StoreError::invalid_import(std::string(kMissingPrivacyConfigText)));
            continue;
        }
        // A protected note with no stored version has nothing to overwrite, so it needs no edit
        // token and goes straight to sealing.
        if (before) {
            const bool accepted = !category.privacy_locked && (newly_protected.contains(category.id) ||
                                                               edit_token_current(state, category, *before));
            if (!accepted) {
                // A refused edit is not an error: this note keeps its stored text and the rest of
                // the snapshot is still saved.
                keep_stored_version(category, *before);
                continue;
            }
            // Content identical to the sealed text in the store is already in its final form and
            // does not go through the sealer again.
            if (category.content == before->content &&
                starts_with(category.content, privacy::kPrivateTextPrefix))
                continue;
        }
        // A sealing failure ends the save here, before the savepoint opens, so the plain text is
        // not written in its place.
        auto sealed = privacy.protect_private_text(category.content, category.id);
        if (!sealed)
            return std::unexpected(StoreError::invalid_import(std::move(sealed.error())));
        category.content = std::move(*sealed);
    }

    std::map<std::string, const model::NoteRecord*> stored_legacy;
    for (const model::NoteRecord& note : *stored_notes)
        stored_legacy.emplace(note.id, &note);
    std::vector<model::NoteRecord>& notes = prepared.notes.emplace(snapshot.notes);
    for (model::NoteRecord& note : notes) {
        // Once privacy is in play, a legacy note the store already has is taken whole from the
        // store, whatever the snapshot says. Those with unknown ids pass through as sent.
        if (const auto found = stored_legacy.find(note.id); found != stored_legacy.end())
            note = *found->second;
    }
    return {};
}

// Has to run after prepare_private_notes, because it counts a note as existing if it is in the
// prepared rows, including locked notes that were put back.
void carry_reminder_messages(const std::optional<Json>& stored_settings, const model::AppSnapshot& snapshot,
                             PreparedRows& prepared) {
    const Json* stored = member(stored_settings, "timelineReminderMessages");
    if (!stored || !stored->is_array())
        return;
    std::set<std::string> notes;
    for (const model::CategoryRecord& category : prepared.rows(snapshot).categories)
        if (model::is_note(category))
            notes.insert(category.id);
    std::vector<Json> kept;
    for (const Json& entry : *stored) {
        if (!entry.is_object())
            continue;
        const auto note = entry.find("noteId");
        // A message survives if its note is still among the rows to be written. With stored
        // messages for n1 and n2 and a snapshot without n2, just the message for n1 is carried
        // over.
        if (note != entry.end() && note->is_string() && notes.contains(note->get<std::string>()))
            kept.push_back(entry);
    }
    if (kept.empty())
        return;
    // The settings are copied at this point and not earlier, so with nothing to carry the
    // snapshot's own settings are written. Where both sides have a message with the same id, the
    // sent one stays.
    sync_timeline_reminder_messages(prepared.settings.emplace(snapshot.settings), kept);
}

// Works on a copy of the configuration, leaving the store's own untouched in case the write fails.
privacy::PrivacyConfig rebuild_config(privacy::PrivacyConfig config, const SnapshotRows& rows,
                                      const std::vector<std::string>& timeline_notes) {
    std::set<std::string> ids;
    for (const model::CategoryRecord& category : rows.categories) {
        ids.insert(category.id);
        if (config.all_notes && model::is_note(category))
            config.protected_notes.insert(category.id);
    }
    for (const std::string& id : timeline_notes)
        if (config.protected_notes.contains(id))
            config.timeline_notes.insert(id);
    // Protected notes are trimmed first because the timeline set is then trimmed against them.
    // With protected {a, b}, timeline {b} and rows holding just a, the first step leaves {a} and
    // the second empties the timeline set. In the opposite order b would remain there.
    std::erase_if(config.protected_notes, [&](const std::string& id) { return !ids.contains(id); });
    std::erase_if(config.timeline_notes,
                  [&](const std::string& id) { return !config.protected_notes.contains(id); });
    return config;
}

// Returns at the first failure without undoing anything, so it must run inside the savepoint its
// caller opens and rolls back.
StoreResult write_rows(Store& store, const privacy::PrivacyLayer& privacy, const model::AppSnapshot& snapshot,
                       const SnapshotRows& rows, const privacy::PrivacyConfig& config,
                       const std::vector<model::TimelineRemarkDraft>& drafts, const AttachmentRules& rules) {
    Connection& connection = store.connection();
    // A web side that never loaded the data must not empty a store that has to-dos.
    auto todo_count = connection.query_int64("SELECT COUNT(*) FROM todos");
    if (!todo_count)
        return std::unexpected(StoreError::database(std::move(todo_count.error())));
    // An empty to-do list is accepted when the snapshot shares at least one category id with the
    // store. With stored categories {a, b}, sending {b} and no to-dos clears the list, while
    // sending {c} and no to-dos is refused. This must come before the import, which changes the
    // rows being compared.
    if (todo_count->value_or(0) >= 1 && rows.todos.empty()) {
        QUORVELLE_PREPARE(ids, "SELECT id FROM categories");
        BoundStatement query(ids);
        bool shared = false;
        while (!shared) {
            auto row = query.query();
            if (!row)
                return std::unexpected(std::move(row.error()));
            if (!*row)
                break;
            const std::string id = ids.column_text(0);
            for (const model::CategoryRecord& category : rows.categories)
                shared = shared || category.id == id;
        }
        if (!shared)
            return std::unexpected(StoreError::empty_overwrite());
    }
    QUORVELLE_TRY(import_snapshot_rows(connection, rows));
    // The drafts and the remarks read only the to-dos, which the preparation never changes.
    QUORVELLE_TRY(store_timeline_remark_drafts(store, privacy, snapshot, drafts, rules));
    QUORVELLE_TRY(propagate_repeat_remarks(connection, snapshot));
    // The WHERE clause turns the update into a no-op when the stored value is already the same.
    QUORVELLE_PREPARE(meta,
                      "INSERT INTO app_meta(key,value) VALUES('privacy-lock-v1',?1) ON CONFLICT(key) DO "
                      "UPDATE SET value=excluded.value WHERE value IS NOT excluded.value");
    return BoundStatement(meta).text(privacy::serialize_privacy_config(config)).run();
}

}  // namespace

bool edit_token_current(const privacy::PrivacyLockState& state, const model::CategoryRecord& sent,
                        const model::CategoryRecord& stored) {
    if (!sent.privacy_edit_token)
        return false;
    const auto token = state.edit_tokens.find(sent.id);
    if (token == state.edit_tokens.end() || token->second.token != *sent.privacy_edit_token)
        return false;
    // A token without a deadline does not expire here, and one whose deadline is exactly now has
    // expired. The steady clock keeps changes to the system time from stretching or cutting the
    // period.
    if (token->second.closing_deadline && *token->second.closing_deadline <= std::chrono::steady_clock::now())
        return false;
    // Equal times pass, so a note can be saved again with an unchanged time.
    return sent.updated_at >= stored.updated_at;
}

void sync_timeline_reminder_messages(Json& settings, const std::vector<Json>& entries) {
    if (entries.empty())
        return;
    // Settings of another type cannot hold the key, so an empty object replaces them.
    if (!settings.is_object())
        settings = Json::object();
    Json merged = Json::array();
    if (const auto current = settings.find("timelineReminderMessages");
        current != settings.end() && current->is_array())
        merged = *current;
    std::set<std::string> ids;
    for (const Json& entry : merged)
        if (entry.is_object() && entry.contains("id") && entry.at("id").is_string())
            ids.insert(entry.at("id").get<std::string>());
    for (const Json& entry : entries) {
        if (!entry.is_object() || !entry.contains("id") || !entry.at("id").is_string())
            continue;
        // Inserting into `ids` also catches repeats within `entries`. With m1 already listed and
        // entries m1, m2, m2, a single m2 is appended and the listed m1 keeps its content.
        if (ids.insert(entry.at("id").get<std::string>()).second)
            merged.push_back(entry);
    }
    settings["timelineReminderMessages"] = std::move(merged);
}

StoreResult write_snapshot_rows(Store& store, const privacy::PrivacyLayer& privacy,
                                const model::AppSnapshot& snapshot,
                                const std::set<std::string>& newly_protected,
                                const std::vector<model::TimelineRemarkDraft>& drafts,
                                const AttachmentRules& attachment_rules) {
    auto stored_settings = read_stored_settings(store.connection());
    if (!stored_settings)
        return std::unexpected(std::move(stored_settings.error()));
    // After a restore, only a snapshot loaded from the restored data may be written.
    if (const Json* generation = member(*stored_settings, "migrationGeneration");
        generation && generation->is_string()) {
        // A snapshot without a generation is refused just like one with a different value. When
        // the store holds no text generation, nothing is compared.
        const Json* sent = snapshot.settings.is_object() && snapshot.settings.contains("migrationGeneration")
                               ? &snapshot.settings.at("migrationGeneration")
                               : nullptr;
        if (!sent || *sent != *generation)
            return std::unexpected(StoreError::invalid_import(std::string(kBackupRestoredText)));
    }

    // Reads the content as sent, because in the prepared copy it may already be sealed and would
    // no longer begin with the timeline prefix.
    std::vector<std::string> timeline_notes;
    for (const model::CategoryRecord& category : snapshot.categories)
        if (model::is_note(category) && starts_with(category.content, kTimelinePrefix))
            timeline_notes.push_back(category.id);

    PreparedRows prepared;
    QUORVELLE_TRY(prepare_private_notes(store, privacy, snapshot, prepared, newly_protected));
    // The loaded state is not used. Loading it makes a save fail before anything is written if the
    // sync state cannot be read.
    if (auto sync = load_cloud_sync_state(store); !sync)
        return std::unexpected(StoreError::invalid_import(std::move(sync.error())));
    carry_reminder_messages(*stored_settings, snapshot, prepared);
    // Taken after both preparation steps so that it includes the carried messages. It points into
    // `prepared`, which therefore has to live until the write is done.
    const SnapshotRows rows = prepared.rows(snapshot);
    if (attachment_rules.changed_notes)
        QUORVELLE_TRY(attachment_rules.changed_notes(store, rows.categories));
    privacy::PrivacyConfig config = rebuild_config(store.privacy().config, rows, timeline_notes);

    QUORVELLE_TRY(execute_batch(store.connection(), kOpenSavepoint));
    auto written = write_rows(store, privacy, snapshot, rows, config, drafts, attachment_rules);
    // The result of the rollback is ignored so that the caller receives the error that caused it.
    if (!written) {
        (void)store.connection().execute(kRollbackSavepoint);
        return written;
    }
    // Releasing an outermost savepoint commits, and a commit can fail. The savepoint is then still
    // open and has to be rolled back as well.
    if (auto released = store.connection().execute(kReleaseSavepoint); !released) {
        (void)store.connection().execute(kRollbackSavepoint);
        return std::unexpected(StoreError::database(std::move(released.error())));
    }
    // Comes last so that the configuration in memory never runs ahead of the one in the database.
    store.privacy().config = std::move(config);
    return {};
}

}  // namespace quorvelle::store
