#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "util/result.h"

namespace quorvelle::model {

using Json = nlohmann::json;

// Readers give the record or exactly one reader text of json/reader.h; the first failure ends the read.

// A sub-task of a to-do or a template. Keys the step does not define stay with it in `kept`
// (ordered by key bytes) and are written back before the eight fields.
struct TodoStep {
    std::string id;
    std::string title;
    bool is_done = false;
    std::string notes;
    std::int64_t priority = 0;
    std::optional<std::string> due_date;
    std::optional<std::string> remind_at;
    bool reminder_fired = false;
    std::map<std::string, Json> kept;

    friend bool operator==(const TodoStep&, const TodoStep&) = default;
};

// One hand edit of a to-do's completion time.
struct CompletionTimeChange {
    std::optional<std::string> previous_completed_at;
    std::string completed_at;
    std::string changed_at;

    friend bool operator==(const CompletionTimeChange&, const CompletionTimeChange&) = default;
};

// The note timeline entry a to-do was made from; both keys are required when read.
struct TimelineRecordSource {
    std::string note_id;
    std::string entry_id;

    friend bool operator==(const TimelineRecordSource&, const TimelineRecordSource&) = default;
};

// The member initialisers are the values of a missing key; `default_todo_record` adds the id and
// `created_at`.
struct TodoRecord {
    std::string id;
    std::string title;
    std::vector<Json> title_references;                          // written only when not empty
    std::vector<Json> title_formats;                             // written only when not empty
    std::optional<TimelineRecordSource> source_timeline_record;  // written only when present
    bool is_done = false;
    std::uint8_t progress_percent = 0;
    std::optional<bool> progress_visible;
    std::optional<std::string> progress_mode;
    std::optional<std::string> repeat_until;
    std::string created_at;
    std::optional<std::string> completed_at;
    std::optional<std::string> updated_at;
    std::vector<CompletionTimeChange> completion_time_changes;
    std::optional<std::string> due_date;
    std::optional<std::string> due_end_date;
    bool schedule_has_time = false;  // written only when true
    std::optional<std::string> remind_at;
    bool reminder_fired = false;
    std::optional<std::string> reminder_acknowledged_at;
    std::string notes;
    std::int64_t sort_order = 0;
    std::int64_t priority = 0;
    std::string category_id;
    std::optional<std::string> list_id;  // written only when present
    std::vector<std::string> tag_ids;
    std::optional<std::string> repeat_rule;
    std::optional<std::uint32_t> repeat_ahead_count;
    std::optional<std::string> repeat_content_version;
    bool repeat_occurrence_edited = false;  // written only when true
    std::optional<std::string> repeat_series_id;
    std::optional<std::string> repeat_parent_id;
    std::optional<std::string> repeat_occurrence_date;
    std::vector<TodoStep> steps;
    std::optional<std::string> deleted_at;
    bool is_pinned = false;
    std::int64_t pin_order = 0;

    friend bool operator==(const TodoRecord&, const TodoRecord&) = default;
};

// A fresh id and `created_at` = now; every other field empty (`updated_at` stays absent).
[[nodiscard]] TodoRecord default_todo_record();

// Objects, or arrays of field values in field order (not for `TodoStep`, which must be an object).
[[nodiscard]] Result<std::vector<TodoRecord>> read_todo_records(const Json& value);
[[nodiscard]] Result<TodoRecord> read_todo_record(const Json& value);
[[nodiscard]] Result<TodoStep> read_todo_step(const Json& value);
[[nodiscard]] Result<std::vector<TodoStep>> read_todo_steps(const Json& value);
[[nodiscard]] Result<std::vector<CompletionTimeChange>> read_completion_changes(const Json& value);
[[nodiscard]] Result<TimelineRecordSource> read_timeline_source(const Json& value);

// Writers in field order with the omissions marked above.
void write_todo_record(const TodoRecord& todo, json::TextWriter& out);
// The same with `steps_text`, the steps as the writer writes them, in place of `todo.steps`.
void write_todo_record(const TodoRecord& todo, std::string_view steps_text, json::TextWriter& out);
void write_todo_step(const TodoStep& step, json::TextWriter& out);
void write_todo_steps(const std::vector<TodoStep>& steps, json::TextWriter& out);
void write_completion_changes(const std::vector<CompletionTimeChange>& changes, json::TextWriter& out);
// `noteId` then `entryId`.
void write_timeline_source(const TimelineRecordSource& source, json::TextWriter& out);

// The same content as key-ordered JSON values (every object ordered by key, not by field).
[[nodiscard]] Json todo_record_to_json_value(const TodoRecord& todo);
[[nodiscard]] Json todo_step_to_json_value(const TodoStep& step);

}  // namespace quorvelle::model
