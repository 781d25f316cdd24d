#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "model/category_record.h"
#include "model/side_records.h"
#include "model/todo_record.h"
#include "util/result.h"

namespace simdjson::dom {
class element;
}

namespace quorvelle::model {

using Json = nlohmann::json;

// The whole data of one account data space as it crosses the command boundary. A missing key takes
// the member's initial value.
struct AppSnapshot {
    std::optional<Json> privacy;  // written only when present; null reads as absent
    std::int64_t schema_version = 0;
    std::vector<TodoRecord> todos;
    std::vector<NoteRecord> notes;
    std::vector<CategoryRecord> categories;
    std::vector<TagRecord> tags;
    std::vector<TodoTemplate> templates;
    std::vector<QuickAddPreset> quick_add_presets;
    std::vector<SavedFilter> saved_filters;
    std::vector<AdvancedReminder> advanced_reminders;
    Json settings;  // any JSON value, null when missing
    MigrationInfo migration;

    friend bool operator==(const AppSnapshot&, const AppSnapshot&) = default;
};

// The first to-do with this id that is not deleted, or null.
[[nodiscard]] const TodoRecord* find_live_todo(const AppSnapshot& snapshot, std::string_view id);

// From a parsed value (a command argument): a key repeated in one object has already kept only its
// last occurrence.
[[nodiscard]] Result<AppSnapshot> read_app_snapshot(const Json& value);
// From JSON text read straight into the records: a record key given twice in one object fails with
// "duplicate field `{}`"; inside open JSON values the last occurrence wins.
[[nodiscard]] Result<AppSnapshot> read_app_snapshot_text(std::string_view text);
// From a value of a payload simdjson has parsed, only where that is sure to be what `read_app_snapshot`
// makes of the same text; none leaves the value to it (a repeated key, a type or number it would refuse
// or convert otherwise, deep nesting).
[[nodiscard]] std::optional<AppSnapshot> read_app_snapshot_parsed(const simdjson::dom::element& value);
// The same for the `timelineRemarks` argument and `read_timeline_remark_drafts`.
[[nodiscard]] std::optional<std::vector<TimelineRemarkDraft>> read_timeline_remark_drafts_parsed(
    const simdjson::dom::element& value);

// Compact text in field order: `privacy` only when present, `schemaVersion`, the eight lists, `settings`,
// `migration`.
void write_app_snapshot(const AppSnapshot& snapshot, json::TextWriter& out);
// `write_app_snapshot` into one buffer reserved for the whole text: the reply of the snapshot load.
[[nodiscard]] std::string snapshot_to_json(const AppSnapshot& snapshot);
// Writes a snapshot's to-dos as the elements of its open list.
using TodoListWriter = std::function<Result<>(json::TextWriter&)>;
// `snapshot_to_json` with the to-dos written by `todos` in their place instead of the snapshot's own
// list, `todo_room` more bytes reserved for them; a failure of `todos` ends the writing and is the answer.
[[nodiscard]] Result<std::string> snapshot_to_json(const AppSnapshot& snapshot, std::size_t todo_room,
                                                   const TodoListWriter& todos);
// The same content as a JSON value in which every object is ordered by key; non-finite floats are null.
[[nodiscard]] Json snapshot_to_json_value(const AppSnapshot& snapshot);

}  // namespace quorvelle::model
