/*
 * Replaces the data or settings of the open data space with those of a backup, taken either from
 * the waiting preview or from a folder of the restore history. It captures this machine's settings
 * on the main thread, then takes the recording lock and the store lock, gathers a record and a
 * plan of file replacements, and hands both to the database step. Until that step the refusals
 * leave the store's data alone; afterwards it collects the reply and event data, releases the
 * store, and only then applies shortcuts and autostart, whose failures become warnings. The order
 * of locks and main thread calls is what keeps the two from waiting for each other.
 */
#include "backup/restore_command.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "backup/archive_format.h"
#include "backup/device_settings.h"
#include "backup/pending_backup.h"
#include "backup/restore_history.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "json/reader.h"
#include "platform/system_fonts.h"
#include "platform/window_system.h"
#include "privacy/privacy_state.h"
#include "store/cloud_sync_state.h"
#include "store/data_home_layout.h"
#include "store/file_replacement.h"
#include "store/row_loading.h"
#include "store/sealed_restore_journal.h"
#include "util/random_ids.h"
#include "util/io_errors.h"
#include "windows/calendar_bounds.h"
#include "windows/calendar_desktop.h"
#include "windows/shared_window_states.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

namespace {

constexpr std::string_view kCommand = "restore_migration_backup";
// Serves both as the staged name in the working folder and as the target name in the application's
// folder.
constexpr std::string_view kShortcutsFile = "shortcuts.json";
// The main thread no longer runs work: the program is ending.
constexpr std::string_view kRestoreUnavailableText = "应用正在退出，备份未恢复";
constexpr std::array<std::string_view, 3> kClosedWindows = {"todo-editor", "calendar", "export"};

// Writes the JSON text of one value, so a flag of true becomes a file holding just "true". The
// parent folder is made first.
Result<> write_staged(const fs::path& file, const Json& value) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    return store::write_new_file_durably(file, value.dump());
}

bool ascii_only(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Result<ShortcutMap> staged_shortcuts(const Json& value) {
    if (!value.is_object() || value.size() > 64)
        return std::unexpected(std::string(kShortcutsInvalidText));
    ShortcutMap bindings;
    for (const auto& [key, text] : value.items()) {
        if (!text.is_string() || key.size() > 40)
            return std::unexpected(std::string(kShortcutsInvalidText));
        const std::string& combination = text.get_ref<const std::string&>();
        if (combination.size() > 60 || !ascii_only(combination))
            return std::unexpected(std::string(kShortcutsInvalidText));
        bindings.emplace(key, combination);
    }
    return bindings;
}

// One posted task on the main thread: the calendar leaves the desktop layer.
void leave_desktop_layer(commands::AppHandle& app) {
    // The task may run after this function has returned, so it captures only the application
    // handle, which has to outlive it. The desktop state is looked up inside the task and may be
    // absent.
    app.run_on_main([&app] {
        if (auto desktop = app.states().get<windows::CalendarDesktop>())
            desktop->exit_desktop_layer();
    });
}

// Windows that could write stale data go; posted, never waited for, since the store is held.
void close_restore_windows(commands::AppHandle& app) {
    app.run_on_main([&app] {
        // A close of a window that is not there does nothing.
        for (std::string_view label : kClosedWindows)
            app.windows().close(label);
    });
    // The flags are reset at once on the calling thread, without waiting for the posted closes, so
    // they already say closed while the windows may still be going away.
    if (auto policy = app.states().get<windows::WindowPolicy>()) {
        policy->editor_open = false;
        policy->editor_close_grace = false;
        policy->export_active = false;
    }
    app.emit_to("main", "todo-editor-closed", Json::object());
}

// A history folder's record: the database it saved and the files its journal replaced.
struct FromHistory {
    // Owns the working folder with the copied database; the plan beside it maps each target file
    // to what should take its place.
    PreparedBackup record;
    ReplacementPlan plan;
};

// Makes an old restore look like a freshly opened backup, so both kinds share the rest of the
// path. `id` is used as a folder name and must have been checked by the caller. The record and the
// journal are read before the working folder is made, so a damaged history entry leaves no folder
// behind.
Result<FromHistory> record_from_history(const fs::path& data_folder, const std::string& id,
                                        const std::string& owner, const RestoreServices& services,
                                        const privacy::PrivacyLayer& sealer) {
    const fs::path folder = data_folder / store::kRestoreRecordsName / id;
    auto history = read_history_record(folder / kHistoryRecordName, sealer);
    if (!history)
        return std::unexpected(std::move(history.error()));
    auto journal = services.journal.replay_migration_journal(folder / "changes.sealed");
    if (!journal)
        return std::unexpected(std::move(journal.error()));
    auto work = store::create_backup_work_folder(data_folder);
    if (!work)
        return std::unexpected(std::move(work.error()));
    // The folder is handed to the record at once, so an error return below gives it up together
    // with the record.
    FromHistory result{.record = PreparedBackup(*work), .plan = {}};
    std::error_code error;
    // Works on a copy, so the history folder keeps its own database whatever the restore does to
    // this one.
    fs::copy_file(folder / store::kDatabaseFileName, *work / "profile.sqlite", error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    // The journal's earlier state becomes the new target state, which is what makes this an undo.
    // If a target occurred twice, the later entry would win.
    for (const migration::FileChange& change : journal->changes)
        result.plan.insert_or_assign(change.target, change.before);
    PreparedBackup& record = result.record;
    // There is no preview to match, so the token is new and the owner is the space that is open
    // now. The history flag later stops the settings from being staged a second time over the plan
    // built here.
    record.token = util::new_hyphenated_uuid();
    record.exported_at = history->created_at;
    record.selection = {.data = history->data, .settings = history->settings};
    record.owner = owner;
    record.preferences = history->device;
    record.from_history = true;
    return result;
}

// Hands out the waiting backup once. It leaves the shared slot before the token and owner are
// compared, so a mismatch uses it up too: the next attempt finds the slot empty and asks for a new
// choice.
Result<PreparedBackup> take_prepared(Pending& pending, const std::string& token, const std::string& owner) {
    std::optional<PreparedBackup> held;
    {
        // The lock covers only the exchange. A refused record is destroyed after the block, so the
        // removal of its folder does not happen under the lock.
        auto guard = pending.lock.acquire();
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        held = std::exchange(pending.held, std::nullopt);
    }
    if (!held)
        return std::unexpected(std::string(kChooseAgainText));
    // The owner is compared as well because the user may have switched to another data space
    // between preview and restore.
    if (held->token != token || held->owner != owner)
        return std::unexpected(std::string(kPreviewStaleText));
    return std::move(*held);
}

// Values that are not texts are ignored and anything but an array counts as nothing missing, so
// odd settings raise no warning.
bool names_missing(const Json& ids, const std::set<std::string>& known) {
    if (!ids.is_array())
        return false;
    return std::ranges::any_of(ids, [&](const Json& id) {
        return id.is_string() && !known.contains(id.get<std::string>());
    });
}

bool quadrant_refers_elsewhere(const model::AppSnapshot& snapshot) {
    const Json& settings = snapshot.settings;
    if (!settings.is_object() || !settings.contains("quadrantView") || !settings.at("quadrantView").is_object())
        return false;
    const Json& quadrant = settings.at("quadrantView");
    std::set<std::string> lists;
    if (const auto found = settings.find("todoLists"); found != settings.end() && found->is_array())
        for (const Json& list : *found)
            if (list.is_object() && list.contains("id") && list.at("id").is_string())
                lists.insert(list.at("id").get<std::string>());
    if (quadrant.contains("listIds") && names_missing(quadrant.at("listIds"), lists))
        return true;
    std::set<std::string> tags;
    for (const model::TagRecord& tag : snapshot.tags)
        tags.insert(tag.id);
    return quadrant.contains("tagIds") && names_missing(quadrant.at("tagIds"), tags);
}

// Folds only A to Z, so "SimSun" equals "simsun" while Chinese names must match byte for byte.
// Equal lengths are required first, as folding never changes the length.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

// Builds the state the sync event carries from several reads, so the caller must still hold the
// store. Any failed read gives null instead of a partial state, and the caller then sends no
// event.
Json sync_status(store::Store& store) {
    auto state = store::load_cloud_sync_state(store);
    if (!state)
        return nullptr;
    auto count = [&](std::string_view sql) -> std::optional<std::int64_t> {
        auto value = store.connection().query_int64(sql);
        if (!value)
            return std::nullopt;
        return value->value_or(0);
    };
    const auto pending = count("SELECT count(*) FROM cloud_outbox");
    // Leaves out entries in conflict by their own key or by their owner. With 5 entries, one
    // conflicting itself and another through its owner, pending is 5 and uploadable 3.
    const auto uploadable = count(
        "SELECT count(*) FROM cloud_outbox WHERE key NOT IN(SELECT key FROM cloud_conflicts) AND owner NOT "
        "IN(SELECT key FROM cloud_conflicts)");
    auto keys = store.connection().prepare("SELECT key FROM cloud_conflicts ORDER BY key");
    if (!pending || !uploadable || !keys)
        return nullptr;
    Json conflicts = Json::array();
    for (;;) {
        auto row = keys->step();
        if (!row)
            return nullptr;
        if (!*row)
            break;
        const std::string key = keys->column_text(0);
        // Split at the first slash only, so "x/1/2" has kind "x" and id "1/2". A key without a
        // slash has no kind and is left out of the list, though it still affects the uploadable
        // count.
        const auto slash = key.find('/');
        if (slash == std::string::npos)
            continue;
        Json conflict = Json::object();
        conflict["key"] = key;
        conflict["kind"] = key.substr(0, slash);
        conflict["id"] = key.substr(slash + 1);
        conflicts.push_back(std::move(conflict));
    }
    // Counters go out as decimal text because a reader that keeps numbers as doubles would round
    // large ones: 9007199254740993 would lose its last digit. An absent map becomes an empty
    // object.
    const auto decimal_map = [](const std::optional<std::map<std::string, std::int64_t>>& map) {
        Json out = Json::object();
        if (map)
            for (const auto& [key, value] : *map)
                out[key] = std::to_string(value);
        return out;
    };
    Json status = Json::object();
    status["enabled"] = state->enabled;
    status["accountPolicy"] = state->account_policy
                                  ? Json{{"enabled", state->account_policy->enabled},
                                         {"revision", state->account_policy->revision},
                                         {"updatedAt", state->account_policy->updated_at}}
                                  : Json(nullptr);
    status["pending"] = *pending;
    status["conflicts"] = std::move(conflicts);
    status["lastSyncAt"] = state->last_sync_at ? Json(*state->last_sync_at) : Json(nullptr);
    status["revision"] = state->revision;
    status["localRevision"] = state->local_revision;
    status["confirmedRevision"] = state->confirmed_revision;
    status["uploadable"] = *uploadable;
    // True when sync is on and there is either no epoch yet or something beyond the cursor: head
    // 12 with cursor 9 gives true, both at 12 gives false.
    status["remotePending"] = state->enabled && (state->epoch.empty() || state->remote_head > state->cursor);
    status["control"] = state->control ? Json{{"revision", state->control->revision},
                                              {"allNotes", state->control->all_notes},
                                              {"noteId", state->control->note_id},
                                              {"pendingNoteId", state->control->pending_note_id},
                                              {"pendingDevice", state->control->pending_device},
                                              {"pendingUntil", state->control->pending_until}}
                                       : Json(nullptr);
    status["documentHeads"] = decimal_map(state->document_heads);
    status["remoteUpdates"] = decimal_map(state->remote_updates);
    return status;
}

// Iterating a JSON object visits its values, so this checks the values and not the keys; an empty
// object passes.
bool is_text_object(const Json& value) {
    return value.is_object() && std::ranges::all_of(value, [](const Json& member) { return member.is_string(); });
}

CommandResult fail(std::string text) { return std::unexpected(Json(std::move(text))); }

// The whole restore in one pass. Data flows from the captured settings and the chosen record into
// apply_backup_database, and from its snapshot into warnings, events and reply. The recording lock
// stays until the return, while the store lock is given up midway.
CommandResult restore(CommandContext& context, const RestoreServices& services) {
    commands::AppHandle& app = context.app();
    // Compared only with a waiting preview; a restore from history does not look at it.
    const std::string& token = context.get<std::string>("token");
    const Json* frontend = context.get_if<Json>("frontend");
    if (frontend != nullptr && !is_text_object(*frontend))
        return fail(commands::invalid_args("frontend", kCommand, "expected an object of texts"));
    const std::string* history_id = context.get_if<std::string>("historyId");
    // Checked before anything is read: the id becomes a folder name.
    if (history_id != nullptr && (!is_safe_backup_path(*history_id) || history_id->contains('/')))
        return fail(std::string(kHistoryIdInvalidText));

    // The window system answers on the main thread only: what this machine has now is captured before
    // any lock that thread may be waiting for.
    const fs::path app_data = context.state<commands::AppDataFolder>()->path;
    auto windows = context.state<platform::WindowSystem>();
    // Tells three results apart: no value means the task never ran, an error means the capture
    // failed, and otherwise it holds the settings. Capturing by reference is possible only because
    // the call below waits for the task.
    std::optional<Result<Json>> capture;
    app.run_on_main_and_wait([&] {
        const DeviceSources sources{.app_data = app_data,
                                    .shortcuts = [&] { return services.read_shortcuts(app); },
                                    .autostart = services.autostart,
                                    .windows = *windows};
        capture.emplace() = capture_device_settings(sources, frontend != nullptr ? *frontend : Json(nullptr));
    });
    if (!capture || !*capture)
        return fail(capture ? std::move(capture->error()) : std::string(kRestoreUnavailableText));

    // Taken before the store lock; code that needs both has to keep that order, or two threads
    // could each hold one and wait for the other.
    auto recording = services.recording.lock_recording_operations();
    if (!recording)
        return fail(std::move(recording.error()));
    auto state = context.state<commands::AppState>();
    auto store_guard = commands::lock_store_for_command(*state);
    if (!store_guard)
        return fail(std::move(store_guard.error()));
    // Kept in an optional so it can be released before the function ends.
    std::optional<commands::StoreGuard> guard(std::move(*store_guard));
    const std::string owner = guard->slot().space_id.value_or(std::string());
    if (owner.empty())
        return fail(std::string(kSignInFirstText));
    // The slot and the account are compared under the lock, so a restore is not written into a
    // space the account has since left.
    if (auto same = commands::ensure_data_space_unchanged(guard->slot().space_id, services.account); !same)
        return fail(std::move(same.error()));
    store::Store& store = guard->store();

    // Both branches fill the record, but only the history branch fills the plan at this point. A
    // preview is consumed here, so every later failure means choosing the backup again.
    std::optional<PreparedBackup> record;
    ReplacementPlan plan;
    if (history_id != nullptr) {
        auto built = record_from_history(store.folder(), *history_id, owner, services, state->privacy());
        if (!built)
            return fail(std::move(built.error()));
        record.emplace(std::move(built->record));
        plan = std::move(built->plan);
    } else {
        auto taken = take_prepared(*context.state<Pending>(), token, owner);
        if (!taken)
            return fail(std::move(taken.error()));
        record.emplace(std::move(*taken));
    }

    // Anything but an object with a device entry counts as an empty object, so the lookups below
    // need no null test of their own.
    const Json device = record->preferences.is_object() && record->preferences.contains("device")
                            ? record->preferences.at("device")
                            : Json::object();
    // Staging validates the settings and writes only to the working folder, so an invalid backup
    // is refused before windows close or the database changes. A history record already has its
    // plan from the journal.
    if (record->selection.settings && !record->from_history) {
        auto staged = stage_device_settings(device, record->work_folder(), app_data, services.check_shortcuts);
        if (!staged)
            return fail(std::move(staged.error()));
        plan = std::move(*staged);
    }

    // Comes after the checks, so a backup refused by them leaves the user's windows open.
    leave_desktop_layer(app);
    close_restore_windows(app);

    auto current = store::load_all_rows(store);
    if (!current)
        return fail(store::store_error_text(current.error()));
    // The current settings of the store and the captured ones of this machine travel together, in
    // the same settings and device shape that is read from a backup's preferences. The rows must
    // be read before the database step replaces them.
    Json local_preferences = Json::object();
    local_preferences["settings"] = std::move(current->settings);
    local_preferences["device"] = **capture;
    const RestoreContext restore_context{.privacy = state->privacy(),
                                         .journal = services.journal,
                                         .clock = services.clock,
                                         .at_step = services.at_step};
    // The turning point: the snapshot used from here on is the restored one, so later problems
    // with fonts, shortcuts or autostart are reported as warnings beside the result.
    auto applied = apply_backup_database(store, *record, local_preferences, plan, restore_context);
    if (!applied)
        return fail(std::move(applied.error()));

    std::vector<std::string> warnings = record->warnings;
    const model::AppSnapshot& snapshot = applied->snapshot;
    // Only settings brought in without their data can point to lists or tags of another space, so
    // the check is limited to that case.
    if (record->selection.settings && !record->selection.data && quadrant_refers_elsewhere(snapshot))
        warnings.emplace_back(kQuadrantWarning);
    if (record->selection.settings && snapshot.settings.is_object()) {
        const auto font = snapshot.settings.find("uiFontFamily");
        // An absent or empty name means no particular font was chosen, so there is nothing to
        // check.
        if (font != snapshot.settings.end() && font->is_string() && !font->get_ref<const std::string&>().empty()) {
            const std::string& name = font->get_ref<const std::string&>();
            auto fonts = app.states().get<platform::SystemFonts>();
            // Without the font service the list is empty, and the warning is then given for any
            // named font.
            const std::vector<std::string> families = fonts ? fonts->chinese_families() : std::vector<std::string>{};
            if (std::ranges::none_of(families, [&](const std::string& family) {
                    return equal_ignoring_ascii_case(family, name);
                }))
                warnings.push_back(fmt::format(fmt::runtime(kFontWarning), name));
        }
    }

    // What the events carry is read while the store is still held.
    const Json privacy_status = privacy::privacy_status_to_value(privacy::compute_privacy_status(store.privacy()));
    const Json sync = sync_status(store);
    std::string reply_snapshot = model::snapshot_to_json(snapshot);
    // Registering shortcuts may wait for the main thread, whose inline commands take the store lock.
    guard.reset();

    if (record->selection.settings) {
        auto bindings = json::read_string_map(device.contains("shortcuts") ? device.at("shortcuts") : Json(nullptr));
        if (!bindings)
            return fail(std::string(kRestoredShortcutsInvalidText));
        if (auto applied_shortcuts = services.apply_shortcuts(app, *bindings); !applied_shortcuts)
            warnings.push_back(fmt::format(fmt::runtime(kShortcutWarning), applied_shortcuts.error()));
        // Only an explicit false turns autostart off; an absent value or one of another type turns
        // it on.
        const bool autostart = !(device.contains("autostart") && device.at("autostart") == false);
        if (auto set = services.set_autostart(app_data, autostart); !set)
            warnings.push_back(fmt::format(fmt::runtime(kAutostartWarning), set.error()));
        leave_desktop_layer(app);
    }
    app.emit("privacy-changed", privacy_status);
    // Null means the state could not be read, and listeners then keep what they last had.
    if (!sync.is_null())
        app.emit("cloud-sync-state", sync);

    // Decides whether the calendar closed above should come back. Restored settings decide by
    // calendarVisible if it is a boolean, otherwise by the fixed flag among the files; neither
    // present means no.
    bool reopen = false;
    if (record->selection.settings) {
        if (device.contains("calendarVisible") && device.at("calendarVisible").is_boolean())
            reopen = device.at("calendarVisible").get<bool>();
        else if (device.contains("files") && device.at("files").is_object() &&
                 device.at("files").contains(windows::kCalendarFixedFile))
            reopen = device.at("files").at(windows::kCalendarFixedFile) == true;
    } else {
        // The settings stayed as they were, so the answer is what the calendar was before this
        // command closed it, taken from the capture.
        reopen = (*capture)->contains("calendarVisible") && (*capture)->at("calendarVisible") == true;
    }
    // Handed back only when settings were restored; null tells the caller to keep its own.
    Json restored_frontend = record->selection.settings && device.contains("frontend") ? device.at("frontend")
                                                                                       : Json(nullptr);
    // Assembled as text because the snapshot already is JSON and would otherwise be parsed and
    // written again. The other parts go through dump, which quotes and escapes them; doubled
    // braces stand for single ones in the format.
    std::string reply = fmt::format(R"({{"snapshot":{},"historyId":{},"frontend":{},"warnings":{},"reopenCalendar":{}}})",
                                    reply_snapshot, Json(applied->history_id).dump(), restored_frontend.dump(),
                                    Json(warnings).dump(), reopen ? "true" : "false");
    return commands::Reply::ready(std::move(reply));
}

}  // namespace

// Turns the device part of a backup into a map from target file to staged file. It only writes
// into `work` and touches nothing in `app_data`, so a refusal halfway leaves the live settings
// alone. An empty device object gets through the calendar files but is refused for its missing
// shortcuts.
Result<ReplacementPlan> stage_device_settings(const Json& device, const fs::path& work, const fs::path& app_data,
                                              const std::function<Result<>(const ShortcutMap&)>& check) {
    ReplacementPlan plan;
    const Json files = device.is_object() && device.contains("files") ? device.at("files") : Json::object();
    for (std::string_view name :
         {windows::kCalendarFixedFile, windows::kCalendarBottomFile, windows::kCalendarBoundsFile}) {
        const fs::path target = app_data / name;
        const auto found = files.is_object() ? files.find(name) : files.end();
        // A file the backup lacks, or holds as null, is still listed, with no replacement; this
        // differs from leaving the target out of the plan.
        if (!files.is_object() || found == files.end() || found->is_null()) {
            plan.insert_or_assign(target, std::nullopt);
            continue;
        }
        if (name != windows::kCalendarBoundsFile && !found->is_boolean())
            return std::unexpected(std::string(kCalendarFlagInvalidText));
        // The bounds must be both readable and usable, since well-formed numbers alone could still
        // describe a window that cannot be shown.
        if (name == windows::kCalendarBoundsFile) {
            auto bounds = windows::read_calendar_bounds(*found);
            if (!bounds || !windows::usable_calendar_bounds(*bounds))
                return std::unexpected(std::string(kCalendarBoundsInvalidText));
        }
        const fs::path staged = work / name;
        if (auto written = write_staged(staged, *found); !written)
            return std::unexpected(std::move(written.error()));
        plan.insert_or_assign(target, staged);
    }
    auto bindings = staged_shortcuts(device.is_object() && device.contains("shortcuts") ? device.at("shortcuts")
                                                                                         : Json(nullptr));
    if (!bindings)
        return std::unexpected(std::move(bindings.error()));
    // The check is optional: an empty function skips it, whereas calling one would throw.
    if (check) {
        if (auto checked = check(*bindings); !checked)
            return std::unexpected(std::move(checked.error()));
    }
    // Stored under a "bindings" key rather than as the bare map that the backup carries.
    const fs::path staged = work / kShortcutsFile;
    if (auto written = write_staged(staged, Json{{"bindings", *bindings}}); !written)
        return std::unexpected(std::move(written.error()));
    plan.insert_or_assign(app_data / kShortcutsFile, staged);
    // Only validated here: autostart is not a file of the plan but is set by the restore itself
    // after the database step.
    if (!device.is_object() || !device.contains("autostart") || !device.at("autostart").is_boolean())
        return std::unexpected(std::string(kAutostartInvalidText));
    return plan;
}

// The services are copied into the handler, which runs long after this call has returned. The
// states declared here are the ones the handler takes from its context; fonts, calendar desktop
// and window policy are looked up at run time and may be absent.
commands::Command restore_migration_backup_command(const RestoreServices& services) {
    return commands::command_for(kCommand)
        .state<commands::AppState>("state")
        .state<Pending>("pending")
        .state<commands::AppDataFolder>("appData")
        .state<platform::WindowSystem>("windowSystem")
        .run([services](CommandContext& context) { return restore(context, services); });
}

}  // namespace quorvelle::backup
