/*
 * Builds a JSON support report from a store's rows, its backups, the size of its database file and
 * the recent log events, and can write it to a file. The export calls the builder first and writes
 * only a finished report. Failing to read the rows or to list the backups ends the report with
 * that error, while an unreadable file size is reported as 0. User records enter only as counts,
 * and just three named settings are copied.
 */
#include "transfer/diagnostics_report.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "shell/diagnostics_log.h"
#include "store/data_home_layout.h"
#include "store/database_backups.h"
#include "store/local_stamps.h"
#include "store/row_loading.h"
#include "util/private_files.h"

namespace quorvelle::transfer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using store::StoreError;

namespace {

// A missing key, or settings that are no object, gives null, so the report's keys are present
// either way.
ordered_json setting(const model::Json& settings, std::string_view key) {
    if (!settings.is_object())
        return nullptr;
    const auto found = settings.find(key);
    return found == settings.end() ? ordered_json(nullptr) : ordered_json(*found);
}

template <class Records, class Keep>
std::size_t count_of(const Records& records, Keep keep) {
    return static_cast<std::size_t>(std::ranges::count_if(records, keep));
}

// A trashed to-do counts as trashed whether done or not, so open, completed and trashed add up to
// the total: of 10 with 2 trashed and 3 others done, 5 are open. Archived notes are also part of
// the notes count.
ordered_json counts_of(const model::AppSnapshot& snapshot, std::size_t backups) {
    const auto& todos = snapshot.todos;
    const auto live_notes = [](const model::CategoryRecord& c) { return model::is_note(c) && !c.deleted_at; };
    return ordered_json{
        {"todos", todos.size()},
        {"openTodos", count_of(todos, [](const model::TodoRecord& t) { return !t.deleted_at && !t.is_done; })},
        {"completedTodos", count_of(todos, [](const model::TodoRecord& t) { return !t.deleted_at && t.is_done; })},
        {"trashedTodos", count_of(todos, [](const model::TodoRecord& t) { return t.deleted_at.has_value(); })},
        {"notes", count_of(snapshot.categories, live_notes)},
        {"archivedNotes", count_of(snapshot.categories,
                                   [&](const model::CategoryRecord& c) { return live_notes(c) && c.is_archived; })},
        {"tags", snapshot.tags.size()},
        {"templates", snapshot.templates.size()},
        {"quickAddPresets", snapshot.quick_add_presets.size()},
        {"savedFilters", snapshot.saved_filters.size()},
        {"advancedReminders", snapshot.advanced_reminders.size()},
        {"backups", backups},
    };
}

}  // namespace

std::expected<ordered_json, StoreError> build_diagnostics_report(store::Store& store, const fs::path& data_home,
                                                                 const account::RuntimeFacts& facts) {
    auto empty = store::store_is_empty(store);
    if (!empty)
        return std::unexpected(std::move(empty.error()));
    auto snapshot = store::load_all_rows(store);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
    // An empty store loads as the first-run defaults, which it does not hold: it counts nothing.
    static const model::AppSnapshot kNothing;
    // Both choices are lvalues, so the reference binds without copying a snapshot. The schema
    // version and settings below still come from the loaded snapshot, even for an empty store.
    const model::AppSnapshot& counted = *empty ? kNothing : *snapshot;
    auto backups = store::list_auto_backups(store.folder());
    if (!backups)
        return std::unexpected(std::move(backups.error()));
    std::error_code error;
    // The error_code overload does not throw for a missing file; its result is then no real size,
    // hence the check where the field is filled.
    const auto size = fs::file_size(store.folder() / store::kDatabaseFileName, error);
    ordered_json events = ordered_json::array();
    // The log's lines keep their own key order.
    for (const auto& event : shell::read_recent_log_events(data_home, kReportEvents))
        events.push_back(ordered_json::parse(event.dump()));
    // ordered_json keeps the keys in the order written here.
    return ordered_json{
        {"generatedAt", store::local_rfc3339(std::chrono::system_clock::now())},
        {"appVersion", facts.version},
        {"schemaVersion", snapshot->schema_version},
        {"platform", facts.os},
        {"architecture", facts.arch},
        {"counts", counts_of(counted, backups->size())},
        {"databaseBytes", error ? 0 : size},
        {"settings",
         {{"themeId", setting(snapshot->settings, "themeId")},
          {"backupSchedule", setting(snapshot->settings, "backupSchedule")},
          {"autoCollapse", setting(snapshot->settings, "isAutoSideCollapseEnabled")}}},
        {"recentEvents", std::move(events)},
        {"privacy", kReportPrivacyNote},
    };
}

std::expected<fs::path, StoreError> export_diagnostics(store::Store& store, const fs::path& data_home,
                                                       const account::RuntimeFacts& facts) {
    auto report = build_diagnostics_report(store, data_home, facts);
    if (!report)
        return std::unexpected(std::move(report.error()));
    const fs::path file =
        store.folder() / store::kExportsFolderName /
        fmt::format("tivelark-diagnostics-{}.json", store::local_file_stamp(std::chrono::system_clock::now(), true));
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw;
    // the false leaves Chinese text unescaped.
    const std::string text = report->dump(2, ' ', false, ordered_json::error_handler_t::replace);
    if (auto written = util::write_text_atomically(file, text); !written)
        return std::unexpected(StoreError::io(std::move(written.error())));
    return file;
}

}  // namespace quorvelle::transfer
