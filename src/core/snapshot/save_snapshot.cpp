/*
 * Stores a whole snapshot for the save command while keeping the protection of note groups in step
 * with it. The handler takes the store guard and applies a due idle lock, then apply_snapshot
 * checks the remark drafts and compares the privacy configuration with the snapshot's own
 * grouping. When they agree, the rows are written directly. When they differ, the shared lock
 * state in memory and the database are changed together inside a savepoint, and a failed write has
 * to undo both. The handler reports the outcome, makes a backup and announces the privacy status.
 */
#include "snapshot/save_snapshot.h"

#include <optional>

#include "commands/app_state.h"
#include "snapshot/attachment_limits.h"
#include "snapshot/snapshot_arguments.h"
#include "commands/command_catalogue.h"
#include "privacy/privacy_state.h"
#include "commands/diagnostics.h"
#include "store/bound_statement.h"
#include "store/database_backups.h"
#include "store/snapshot_writing.h"
#include "store/timeline_remarks.h"
#include "util/result.h"
#include "json/reader.h"

namespace quorvelle::snapshot {

namespace {

using model::Json;
using store::StoreError;
using store::StoreResult;

// These statements run as plain SQL around reconcile_and_write. In SQLite, ROLLBACK TO undoes the
// work but leaves the savepoint open, so the rollback text needs its RELEASE as well.
constexpr std::string_view kOpenLibrarySavepoint = "SAVEPOINT library_privacy_save";
constexpr std::string_view kReleaseLibrarySavepoint = "RELEASE library_privacy_save";
constexpr std::string_view kRollbackLibrarySavepoint =
    "ROLLBACK TO library_privacy_save; RELEASE library_privacy_save";

StoreError refusal(std::string text) {
    return StoreError::invalid_import(std::move(text));
}

// A timeline note's content is a prefix followed by a JSON document with an "entries" array, and
// the entry is found there by its id. Deleted and archived notes are passed over as if absent.
// Content without the prefix or of another shape gives false, not an error, so the caller has one
// refusal for all these cases.
bool timeline_entry_exists(const model::AppSnapshot& snapshot, const model::TimelineRecordSource& source) {
    for (const model::CategoryRecord& category : snapshot.categories) {
        if (category.id != source.note_id || !model::is_note(category) || category.deleted_at ||
            category.is_archived)
            continue;
        // Only the first matching note counts.
        if (!std::string_view(category.content).starts_with(store::kTimelinePrefix))
            return false;
        Json document;
        try {
            document = quorvelle::json::parse_text<Json>(std::string_view(category.content).substr(store::kTimelinePrefix.size()));
        } catch (const Json::exception&) {
            return false;
        }
        // The shape is tested step by step because at() throws on a missing key, and this part
        // stands outside the try block.
        if (!document.is_object() || !document.contains("entries") || !document.at("entries").is_array())
            return false;
        // Odd items do not end the search: with entries [5, {"id":"a"}] and the source entry "a",
        // the 5 is skipped and the second item matches.
        for (const Json& entry : document.at("entries"))
            if (entry.is_object() && entry.contains("id") && entry.at("id") == source.entry_id)
                return true;
        return false;
    }
    return false;
}

// Stops at the first draft that cannot be accepted and changes nothing, so the order of the drafts
// decides which refusal is reported.
StoreResult check_drafts(const privacy::PrivacyLockState& state, const model::AppSnapshot& snapshot,
                         const std::vector<model::TimelineRemarkDraft>& drafts) {
    for (const model::TimelineRemarkDraft& draft : drafts) {
        const model::TodoRecord* todo = model::find_live_todo(snapshot, draft.todo_id);
        if (!todo)
            return std::unexpected(refusal(std::string(kTodoGoneText)));
        if (!todo->source_timeline_record)
            continue;
        // The lock is asked before the entry is looked for, so a locked note is refused with the
        // lock's own text and is not reported as a missing entry.
        if (auto open = privacy::ensure_note_unlocked(state, todo->source_timeline_record->note_id); !open)
            return std::unexpected(refusal(std::move(open.error())));
        if (!timeline_entry_exists(snapshot, *todo->source_timeline_record))
            return std::unexpected(refusal(std::string(kTimelineEntryMissingText)));
    }
    return {};
}

// The pointer leads into `library` and lasts as long as that entry does. Null means the note has
// no group, or one that check_note_library_groups left out as unknown.
const std::string* group_of(const NoteLibraryGroups& library, const std::string& note_id) {
    const auto found = library.note_groups.find(note_id);
    return found == library.note_groups.end() ? nullptr : &found->second;
}

// Compares without changing anything, so that a save with matching groups avoids the savepoint.
// With protected group g1 and the inherited entry n1 in g1, three things ask for reconciliation:
// g1 is gone from the library, n1 now sits in g2 or in no group, or an unprotected note n2 has
// moved into g1.
bool reconciliation_needed(const privacy::PrivacyConfig& config, const NoteLibraryGroups& library,
                           const model::AppSnapshot& snapshot) {
    for (const std::string& group : config.protected_groups)
        if (!library.groups.contains(group))
            return true;
    for (const auto& [note, group] : config.inherited_groups) {
        const std::string* current = group_of(library, note);
        if (!current || *current != group)
            return true;
    }
    for (const model::CategoryRecord& category : snapshot.categories) {
        if (!model::is_note(category) || config.protected_notes.contains(category.id))
            continue;
        const std::string* current = group_of(library, category.id);
        if (current && config.protected_groups.contains(*current))
            return true;
    }
    return false;
}

// A failed query is an error and not false: a false would make reconcile_and_write treat a stored
// note as new and skip sealing it in place.
std::expected<bool, StoreError> note_is_stored(store::Connection& connection, const std::string& id) {
    QUORVELLE_PREPARE(exists, "SELECT EXISTS(SELECT 1 FROM categories WHERE id=?1)");
    store::BoundStatement query(exists);
    query.text(id);
    auto row = query.query();
    if (!row)
        return std::unexpected(std::move(row.error()));
    return *row && exists.column_int64(0) != 0;
}

// `library` is the snapshot's own grouping, already checked: it depends on nothing the savepoint changes.
StoreResult reconcile_and_write(store::Store& store, const privacy::PrivacyLayer& privacy,
                                const model::AppSnapshot& snapshot, const NoteLibraryGroups& library,
                                const std::vector<model::TimelineRemarkDraft>& drafts,
                               const store::AttachmentRules& rules) {
    // Both names refer to the live lock state, so each change below takes effect at once. The
    // savepoint does not cover it; apply_snapshot puts it back on failure.
    privacy::PrivacyLockState& state = store.privacy();
    privacy::PrivacyConfig& config = state.config;
    // This drops the link between note and group, not the protection. If n1 inherited from g1 and
    // the snapshot now puts it in g2, the entry goes but n1 stays in protected_notes.
    std::erase_if(config.inherited_groups, [&](const auto& entry) {
        const std::string* current = group_of(library, entry.first);
        return !current || *current != entry.second || !library.groups.contains(entry.second);
    });
    std::erase_if(config.protected_groups,
                  [&](const std::string& group) { return !library.groups.contains(group); });
    // An id left here would still be marked unlocked if a group with the same id came back later.
    std::erase_if(state.unlocked_groups,
                  [&](const std::string& group) { return !library.groups.contains(group); });

    // Collects stored and new notes alike, so write_snapshot_rows learns of every note this save
    // has put under protection.
    std::set<std::string> newly_protected;
    for (const model::CategoryRecord& category : snapshot.categories) {
        if (!model::is_note(category) || config.protected_notes.contains(category.id))
            continue;
        const std::string* group = group_of(library, category.id);
        if (!group || !config.protected_groups.contains(*group))
            continue;
        auto stored = note_is_stored(store.connection(), category.id);
        if (!stored)
            return std::unexpected(std::move(stored.error()));
        // A stored note is sealed in place now; a new one is sealed when its row is written.
        if (*stored) {
            if (auto sealed = privacy.protect_stored_note(store, category.id); !sealed)
                return std::unexpected(refusal(std::move(sealed.error())));
        }
        // Recorded after the sealing has succeeded, so a note whose sealing failed is not listed
        // as protected. The group is kept beside it, which lets a later save notice that the note
        // has left it.
        config.protected_notes.insert(category.id);
        config.inherited_groups[category.id] = *group;
        newly_protected.insert(category.id);
    }
    // The changed configuration gets a fresh epoch before the rows are written; if the writing
    // fails, the caller restores the old one together with the configuration.
    state.epoch = privacy::take_privacy_epoch();
    return store::write_snapshot_rows(store, privacy, snapshot, newly_protected, drafts, rules);
}

// The flag tells a member that is missing or not text from one that is text but empty, since the
// returned string is empty in both cases.
std::string text_member(const Json& object, std::string_view key, bool& is_text) {
    const auto found = object.find(key);
    is_text = found != object.end() && found->is_string();
    return is_text ? found->get<std::string>() : std::string();
}

}  // namespace

// A missing list refuses the whole library, while a malformed item inside a list is just skipped.
// Groups are gathered first because the notes are filtered by them: groups g1 with notes n1 in g1
// and n2 in g9 give the single entry n1 to g1.
Result<NoteLibraryGroups> check_note_library_groups(const model::AppSnapshot& snapshot) {
    const Json* data = nullptr;
    if (snapshot.settings.is_object()) {
        if (const auto found = snapshot.settings.find("noteLibraryData"); found != snapshot.settings.end())
            data = &*found;
    }
    if (!data || !data->is_object())
        return std::unexpected(std::string("便签分组信息尚未加载，未改变隐私保护"));
    const auto groups = data->find("groups");
    if (groups == data->end() || !groups->is_array())
        return std::unexpected(std::string("便签分组信息无效"));
    NoteLibraryGroups library;
    for (const Json& group : *groups) {
        bool is_text = false;
        std::string id = group.is_object() ? text_member(group, "id", is_text) : std::string();
        if (is_text)
            library.groups.insert(std::move(id));
    }
    const auto notes = data->find("notes");
    if (notes == data->end() || !notes->is_array())
        return std::unexpected(std::string("便签所属分组信息无效"));
    for (const Json& note : *notes) {
        if (!note.is_object())
            continue;
        bool id_text = false;
        bool group_text = false;
        std::string id = text_member(note, "id", id_text);
        std::string group = text_member(note, "groupId", group_text);
        // Assigning by key means that a note listed twice ends up with its last known group.
        if (id_text && group_text && library.groups.contains(group))
            library.note_groups[std::move(id)] = std::move(group);
    }
    return library;
}

std::expected<void, StoreError> apply_snapshot(store::Store& store, const privacy::PrivacyLayer& privacy,
                                               const model::AppSnapshot& snapshot,
                                               const std::vector<model::TimelineRemarkDraft>& drafts,
                                               const notes::AttachmentProtection& protection) {
    // Runs before anything is changed, so a refused draft leaves the database and the lock state
    // as they were.
    QUORVELLE_TRY(check_drafts(store.privacy(), snapshot, drafts));
    const store::AttachmentRules rules = attachment_rules(privacy, protection);

    const privacy::PrivacyConfig& config = store.privacy().config;
    std::optional<NoteLibraryGroups> library;
    // The library data is required just when group protection exists. Without protected or
    // inherited groups, a snapshot whose settings lack "noteLibraryData" can still be saved; with
    // them it is refused, because the grouping could not be compared.
    if (!config.protected_groups.empty() || !config.inherited_groups.empty()) {
        auto checked = check_note_library_groups(snapshot);
        if (!checked)
            return std::unexpected(refusal(std::move(checked.error())));
        if (reconciliation_needed(config, *checked, snapshot))
            library = std::move(*checked);
    }
    // Nothing to reconcile: no note becomes protected, hence the empty set, and the lock state is
    // not touched here.
    if (!library)
        return store::write_snapshot_rows(store, privacy, snapshot, {}, drafts, rules);

    // A full copy, not a reference, taken before the first change. Rolling back the savepoint
    // restores database rows but cannot restore this state in memory.
    const privacy::PrivacyLockState kept = store.privacy();
    if (auto opened = store.connection().execute(kOpenLibrarySavepoint); !opened)
        return std::unexpected(StoreError::database(std::move(opened.error())));
    auto written = reconcile_and_write(store, privacy, snapshot, *library, drafts, rules);
    if (!written) {
        (void)store.connection().execute(kRollbackLibrarySavepoint);
        // The three parts that reconcile_and_write assigns are put back. Without this the
        // configuration would call notes protected whose sealing has just been rolled back.
        store.privacy().config = kept.config;
        store.privacy().unlocked_groups = kept.unlocked_groups;
        store.privacy().epoch = kept.epoch;
        return written;
    }
    if (auto released = store.connection().execute(kReleaseLibrarySavepoint); !released)
        return std::unexpected(StoreError::database(std::move(released.error())));
    return {};
}

// The handler captures `protection` by reference, so that object must outlive the returned
// command.
commands::Command save_snapshot_command(const notes::AttachmentProtection& protection) {
    return commands::command_for("save_snapshot",
                                 {{"snapshot", app_snapshot_argument_reader(), app_snapshot_parsed_reader()},
                                  {"timelineRemarks", timeline_remark_drafts_argument_reader(),
                                   timeline_remark_drafts_parsed_reader()}})
        .state<commands::AppState>("state")
        .run([&protection](commands::CommandContext& context) -> commands::CommandResult {
            const auto& snapshot = context.get<model::AppSnapshot>("snapshot");
            // A lasting empty list, so that the choice further down yields a reference in both
            // cases and the drafts are not copied.
            static const std::vector<model::TimelineRemarkDraft> kNoDrafts;
            const auto* drafts = context.get_if<std::vector<model::TimelineRemarkDraft>>("timelineRemarks");
            auto state = context.state<commands::AppState>();

            // Held until the handler returns, because the backup and the privacy status read the
            // same store after the save.
            auto guard = commands::lock_store_for_command(*state);
            if (!guard)
                return std::unexpected(Json(std::move(guard.error())));
            // The idle lock is applied before the drafts are checked. Otherwise an unlock that has
            // already run out would still count in check_drafts.
            store::Store& store = guard->store();
            (void)state->privacy().enforce_privacy_idle_lock(store.privacy());

            auto applied =
                apply_snapshot(store, state->privacy(), snapshot, drafts ? *drafts : kNoDrafts, protection);
            if (!applied) {
                // The diagnostics are optional here; without them the command replies with the
                // same error text.
                if (auto diagnostics = context.app().states().get<commands::Diagnostics>())
                    diagnostics->log_event(kSaveFailedEvent, Json{{"errorKind", "storage"}});
                return std::unexpected(Json(store::store_error_text(applied.error())));
            }
            // The copy is a safety net only; the save has succeeded whatever becomes of it.
            (void)store::auto_backup_before_save(store);
            // Computed after the save, so notes protected by it are included. The event depends on
            // something being protected, not on a change, so it can repeat an unchanged status.
            const privacy::PrivacyStatus status = privacy::compute_privacy_status(store.privacy());
            if (!status.protected_ids.empty() || !status.protected_group_ids.empty())
                context.app().emit("privacy-changed", privacy::privacy_status_to_value(status));
            return Json(nullptr);
        });
}

}  // namespace quorvelle::snapshot
