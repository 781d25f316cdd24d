#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/todo_record.h"
#include "util/result.h"

namespace quorvelle::model {

using Json = nlohmann::json;

// JSON texts the store keeps in columns, each written compactly into a fresh 128-byte buffer.

// `title_references_json`, `title_formats_json`: "[]" when empty; objects in ascending key order.
[[nodiscard]] std::string json_list_to_text(const std::vector<Json>& values);
// `tag_ids_json`
[[nodiscard]] std::string tag_ids_to_text(const std::vector<std::string>& tag_ids);
// `priorities_json`
[[nodiscard]] std::string priorities_to_text(const std::vector<std::int64_t>& priorities);
// `steps_json`: each step's kept keys first, then its eight fields.
[[nodiscard]] std::string write_todo_steps(const std::vector<TodoStep>& steps);
// `completion_time_changes_json`
[[nodiscard]] std::string write_completion_changes(const std::vector<CompletionTimeChange>& changes);
// `source_timeline_record_json`: `noteId` then `entryId`. The column is NULL when there is no source.
[[nodiscard]] std::string write_timeline_source(const TimelineRecordSource& source);
// `calendar_rule`: the value's text, or none (NULL) when absent.
[[nodiscard]] std::optional<std::string> calendar_rule_to_text(const std::optional<Json>& rule);

// Readers of those texts for the loader. Text that is not valid JSON (or nests deeper than 127 levels),
// a value of the wrong shape or a record key repeated in one object fails with a text; the loader
// decides what a failure means.
[[nodiscard]] Result<std::vector<Json>> read_json_list_text(std::string_view text);
[[nodiscard]] Result<std::vector<std::string>> read_tag_ids_text(std::string_view text);
[[nodiscard]] Result<std::vector<std::int64_t>> read_priorities_text(std::string_view text);
[[nodiscard]] Result<std::vector<TodoStep>> read_todo_steps_text(std::string_view text);
// True when `text` is exactly what `write_todo_steps` writes for what `read_todo_steps_text` reads from
// it, so that it may be passed on as it stands. False also for many texts that are; never true for one
// that is not.
[[nodiscard]] bool is_written_steps_text(std::string_view text);
[[nodiscard]] Result<std::vector<CompletionTimeChange>> read_completion_changes_text(std::string_view text);
[[nodiscard]] Result<TimelineRecordSource> read_timeline_source_text(std::string_view text);

}  // namespace quorvelle::model
