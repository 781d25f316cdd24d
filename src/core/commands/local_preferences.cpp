/*
 * Merges a fixed set of preference keys from a JSON object into one stored settings row and offers
 * that merge as a command. The command body locks the store, checks that the open data space still
 * belongs to the account and then merges, so check and write happen under one guard. The merge
 * reads, changes and rewrites the row inside one transaction, and a failure after its start leads
 * to a rollback. Errors travel up as text and become JSON strings only in the command body.
 */
#include "commands/local_preferences.h"

#include <fmt/core.h>

#include "commands/command_catalogue.h"

#include "json/reader.h"
#include "json/writer.h"
#include "store/store_error.h"
#include "util/result.h"

namespace quorvelle::commands {

namespace {

// The only keys a merge touches. The count is part of the type and is repeated in the accessor's
// declaration and definition, so a new key changes all of them; a count larger than the list would
// compile and leave empty keys at the end.
constexpr std::array<std::string_view, 91> kPreferenceKeys = {
    "autoStart",
    "startHiddenToTray",
    "trayFlashEnabled",
    "systemNotificationEnabled",
    "reminderSoundEnabled",
    "reminderSoundId",
    "weekStartsOn",
    "todoDateMode",
    "overdueTodoMode",
    "showTodoNotesInList",
    "showTodoImagesInList",
    "showTodoProgress",
    "showSubtaskProgress",
    "todoProgressScope",
    "showRailMessageBadge",
    "todoProgressStyle",
    "todoNotesPreviewLines",
    "todoListSortMode",
    "appendNewTodos",
    "showTodoListNumbers",
    "completedSubtasksLast",
    "todayCompletionAnimation",
    "enableNaturalLanguageInput",
    "quickRecordingEnabled",
    "uiFontFamily",
    "uiFontSize",
    "uiChromeFontSize",
    "railTabSizePercent",
    "railTabCount",
    "uiReadingVersion",
    "uiScalePercent",
    "uiContrast",
    "uiTextColors",
    "quietHoursEnabled",
    "quietHoursStart",
    "quietHoursEnd",
    "themeId",
    "panelOpacityPercent",
    "uiFontId",
    "dockMode",
    "pauseEdgeFullscreen",
    "railPhysicalTop",
    "railOffset",
    "hiddenRailNoteIds",
    "noteGroupRailTabs",
    "noteLibraryRailHidden",
    "topRailUserSized",
    "topRailAnchor",
    "topRailOffset",
    "left",
    "top",
    "physicalLeft",
    "physicalTop",
    "width",
    "height",
    "expandedHeight",
    "expandedWidth",
    "desktopLayer",
    "alwaysOnTop",
    "isLocked",
    "isPinnedExpanded",
    "isCollapsed",
    "isSideDocked",
    "isSideDockExpanded",
    "isAutoSideCollapseEnabled",
    "autoCollapse",
    "panelMode",
    "activeCategoryId",
    "boardScope",
    "activeTodoListId",
    "openSectionExpanded",
    "completedSectionExpanded",
    "expandedTodoIds",
    "showCompletionToast",
    "confirmClearCompleted",
    "compactList",
    "onboardingCompleted",
    "layoutPresetVersion",
    "sideRailWidthMode",
    "sideRailWidth",
    "sideRailContentWidth",
    "sideRailTabWidths",
    "todoNavigationOrder",
    "hiddenTodoNavigation",
    "historicalTodoExpanded",
    "calendarView",
    "quadrantView",
    "quadrantRules",
    "timelineArchiveById",
    "noteLibraryView",
    "timelineViewById",
};

std::string database_error(std::string message) {
    return store::store_error_text(store::StoreError::database(std::move(message)));
}

// Runs inside the transaction its caller has begun and leaves commit and rollback to that caller,
// so every early return here is just an error text.
Result<> merge_in_transaction(store::Connection& connection, const Json& settings) {
    auto read = connection.prepare("SELECT json FROM app_settings WHERE id=1");
    if (!read)
        return std::unexpected(database_error(std::move(read.error())));
    auto row = read->step();
    if (!row)
        return std::unexpected(database_error(std::move(row.error())));
    // Stays an empty object when there is no row, the column is NULL or the stored JSON is not an
    // object. Text that does not parse is an error instead, so it is not overwritten.
    Json stored = Json::object();
    if (*row && read->column_type(0) != store::ColumnType::Null) {
        Json parsed;
        try {
            parsed = quorvelle::json::parse_text<Json>(read->column_text(0));
        } catch (const Json::exception& error) {
            return std::unexpected(
                store::store_error_text(store::StoreError::json(json::parser_message(error))));
        }
        if (parsed.is_object())
            stored = std::move(parsed);
    }
    // Lets go of the SELECT, which still stands on the row, before that row is written.
    read = {};

    if (!settings.is_object())
        return std::unexpected(
            store::store_error_text(store::StoreError::invalid_import(std::string(kSettingsShapeText))));
    // Measures the whole object, ignored keys included; a text of exactly the limit passes.
    if (json::value_to_text(settings).size() > kMaxPreferencesBytes)
        return std::unexpected(
            store::store_error_text(store::StoreError::invalid_import(std::string(kSettingsTooLargeText))));

    // Walks the known keys rather than the given ones, which is what drops unknown members. Stored
    // {"left":5,"themeId":"a"} merged with {"left":null,"top":3,"x":1} becomes
    // {"themeId":"a","top":3}.
    for (std::string_view key : kPreferenceKeys) {
        auto given = settings.find(key);
        if (given == settings.end())
            continue;
        if (given->is_null())
            stored.erase(std::string(key));
        else
            stored[std::string(key)] = *given;
    }

    // The table keeps its settings under id 1, so the first save inserts the row and later ones
    // replace its text.
    auto write = connection.prepare(
        "INSERT INTO app_settings(id,json) VALUES (1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json");
    if (!write)
        return std::unexpected(database_error(std::move(write.error())));
    if (auto bound = write->bind_text(1, json::value_to_text(stored)); !bound)
        return std::unexpected(database_error(std::move(bound.error())));
    if (auto done = write->step(); !done)
        return std::unexpected(database_error(std::move(done.error())));
    return {};
}

}  // namespace

const std::array<std::string_view, 91>& local_preference_keys() {
    return kPreferenceKeys;
}

// BEGIN IMMEDIATE takes SQLite's write lock before the row is read, so no other connection can
// change it between read and write. The connection must not already be in a transaction, as SQLite
// refuses a nested BEGIN.
Result<> merge_local_preferences(store::Store& store, const Json& settings) {
    store::Connection& connection = store.connection();
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun)
        return std::unexpected(database_error(std::move(begun.error())));
    auto merged = merge_in_transaction(connection, settings);
    if (!merged) {
        (void)connection.execute("ROLLBACK");
        return merged;
    }
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail, hence
    // the rollback. Its own result is ignored so that the caller gets the first error.
    if (auto committed = connection.execute("COMMIT"); !committed) {
        (void)connection.execute("ROLLBACK");
        return std::unexpected(database_error(std::move(committed.error())));
    }
    return {};
}

// The body keeps a reference to `account`, not a copy, so the account must outlive the command and
// each call sees its current value.
Command save_local_preferences_command(const SignedInAccount& account) {
    return command_for("save_local_preferences")
        .state<AppState>("state")
        .run([&account](CommandContext& context) -> CommandResult {
            auto guard = lock_store_for_command(*context.state<AppState>());
            if (!guard)
                return std::unexpected(Json(std::move(guard.error())));
            // Comes before the merge so that a changed data space ends the call with nothing
            // written.
            if (auto same = ensure_data_space_unchanged(guard->slot().space_id, account); !same)
                return std::unexpected(Json(std::move(same.error())));
            if (auto merged = merge_local_preferences(guard->store(), context.get<Json>("settings")); !merged)
                return std::unexpected(Json(std::move(merged.error())));
            return Json(nullptr);
        });
}

}  // namespace quorvelle::commands
