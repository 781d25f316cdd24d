#include "model/column_texts.h"

#include "json/writer.h"
#include "model/record_io.h"

namespace quorvelle::model {

std::string json_list_to_text(const std::vector<Json>& values) {
    json::TextWriter out;
    out.value_array(values);
    return out.take();
}

std::string tag_ids_to_text(const std::vector<std::string>& tag_ids) {
    json::TextWriter out;
    out.string_array(tag_ids);
    return out.take();
}

std::string priorities_to_text(const std::vector<std::int64_t>& priorities) {
    json::TextWriter out;
    out.integer_array(priorities);
    return out.take();
}

std::string write_todo_steps(const std::vector<TodoStep>& steps) {
    json::TextWriter out;
    write_todo_steps(steps, out);
    return out.take();
}

std::string write_completion_changes(const std::vector<CompletionTimeChange>& changes) {
    json::TextWriter out;
    write_completion_changes(changes, out);
    return out.take();
}

std::string write_timeline_source(const TimelineRecordSource& source) {
    json::TextWriter out;
    write_timeline_source(source, out);
    return out.take();
}

std::optional<std::string> calendar_rule_to_text(const std::optional<Json>& rule) {
    if (!rule || rule->is_null())
        return std::nullopt;
    return json::value_to_text(*rule);
}

std::expected<std::vector<Json>, std::string> read_json_list_text(std::string_view text) {
    return detail::read_text_as<std::vector<Json>>(text);
}

std::expected<std::vector<std::string>, std::string> read_tag_ids_text(std::string_view text) {
    return detail::read_text_as<std::vector<std::string>>(text);
}

std::expected<std::vector<std::int64_t>, std::string> read_priorities_text(std::string_view text) {
    return detail::read_text_as<std::vector<std::int64_t>>(text);
}

std::expected<std::vector<TodoStep>, std::string> read_todo_steps_text(std::string_view text) {
    return detail::read_text_as<std::vector<TodoStep>>(text);
}

std::expected<std::vector<CompletionTimeChange>, std::string> read_completion_changes_text(
    std::string_view text) {
    return detail::read_text_as<std::vector<CompletionTimeChange>>(text);
}

std::expected<TimelineRecordSource, std::string> read_timeline_source_text(std::string_view text) {
    return detail::read_text_as<TimelineRecordSource>(text);
}

}  // namespace quorvelle::model
