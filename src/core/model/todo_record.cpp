#include "model/todo_record.h"

#include <algorithm>
#include <array>

#include "model/record_identity.h"
#include "model/record_io.h"

namespace quorvelle::model {

using detail::field;
using detail::Field;
using detail::ReadContext;
using detail::RecordShape;

namespace {

constexpr std::array<Field<TodoStep>, 8> kStepFields{
    field<&TodoStep::id>("id"),
    field<&TodoStep::title>("title"),
    field<&TodoStep::is_done>("isDone"),
    field<&TodoStep::notes>("notes"),
    field<&TodoStep::priority>("priority"),
    field<&TodoStep::due_date>("dueDate"),
    field<&TodoStep::remind_at>("remindAt"),
    field<&TodoStep::reminder_fired>("reminderFired"),
};

constexpr std::array<Field<CompletionTimeChange>, 3> kChangeFields{
    field<&CompletionTimeChange::previous_completed_at>("previousCompletedAt"),
    field<&CompletionTimeChange::completed_at>("completedAt"),
    field<&CompletionTimeChange::changed_at>("changedAt"),
};

constexpr std::array<Field<TimelineRecordSource>, 2> kSourceFields{
    field<&TimelineRecordSource::note_id>("noteId"),
    field<&TimelineRecordSource::entry_id>("entryId"),
};

constexpr std::array<Field<TodoRecord>, 37> kTodoFields{
    field<&TodoRecord::id>("id"),
    field<&TodoRecord::title>("title"),
    field<&TodoRecord::title_references>("titleReferences"),
    field<&TodoRecord::title_formats>("titleFormats"),
    field<&TodoRecord::source_timeline_record>("sourceTimelineRecord"),
    field<&TodoRecord::is_done>("isDone"),
    field<&TodoRecord::progress_percent>("progressPercent"),
    field<&TodoRecord::progress_visible>("progressVisible"),
    field<&TodoRecord::progress_mode>("progressMode"),
    field<&TodoRecord::repeat_until>("repeatUntil"),
    field<&TodoRecord::created_at>("createdAt"),
    field<&TodoRecord::completed_at>("completedAt"),
    field<&TodoRecord::updated_at>("updatedAt"),
    field<&TodoRecord::completion_time_changes>("completionTimeChanges"),
    field<&TodoRecord::due_date>("dueDate"),
    field<&TodoRecord::due_end_date>("dueEndDate"),
    field<&TodoRecord::schedule_has_time>("scheduleHasTime"),
    field<&TodoRecord::remind_at>("remindAt"),
    field<&TodoRecord::reminder_fired>("reminderFired"),
    field<&TodoRecord::reminder_acknowledged_at>("reminderAcknowledgedAt"),
    field<&TodoRecord::notes>("notes"),
    field<&TodoRecord::sort_order>("sortOrder"),
    field<&TodoRecord::priority>("priority"),
    field<&TodoRecord::category_id>("categoryId"),
    field<&TodoRecord::list_id>("listId"),
    field<&TodoRecord::tag_ids>("tagIds"),
    field<&TodoRecord::repeat_rule>("repeatRule"),
    field<&TodoRecord::repeat_ahead_count>("repeatAheadCount"),
    field<&TodoRecord::repeat_content_version>("repeatContentVersion"),
    field<&TodoRecord::repeat_occurrence_edited>("repeatOccurrenceEdited"),
    field<&TodoRecord::repeat_series_id>("repeatSeriesId"),
    field<&TodoRecord::repeat_parent_id>("repeatParentId"),
    field<&TodoRecord::repeat_occurrence_date>("repeatOccurrenceDate"),
    field<&TodoRecord::steps>("steps"),
    field<&TodoRecord::deleted_at>("deletedAt"),
    field<&TodoRecord::is_pinned>("isPinned"),
    field<&TodoRecord::pin_order>("pinOrder"),
};

bool is_step_field(std::string_view key) {
    return std::ranges::any_of(kStepFields, [key](const auto& f) { return f.key == key; });
}

void keep_step_key(TodoStep& step, const std::string& key, const Json& value) {
    step.kept.insert_or_assign(key, value);
}

const RecordShape<TodoStep> kStepShape{
    .expected = "struct TodoStep",
    .fields = kStepFields,
    .make = [] { return TodoStep{}; },
    .accepts_array = false,
    .keep = &keep_step_key,
};

const RecordShape<CompletionTimeChange> kChangeShape{
    .expected = "struct CompletionTimeChange",
    .fields = kChangeFields,
    .make = [] { return CompletionTimeChange{}; },
};

const RecordShape<TimelineRecordSource> kSourceShape{
    .expected = "struct TimelineRecordSource",
    .fields = kSourceFields,
    .make = [] { return TimelineRecordSource{}; },
    .required_length = "struct TimelineRecordSource with 2 elements",
};

const RecordShape<TodoRecord> kTodoShape{
    .expected = "struct TodoRecord",
    .fields = kTodoFields,
    .make = &default_todo_record,
};

template <class Out>
void emit_step(const TodoStep& step, Out& out) {
    out.begin_object();
    for (const auto& [key, value] : step.kept) {
        // A kept key never names a field when read; one set by code would repeat a key of the object.
        if (is_step_field(key))
            continue;
        out.key(key);
        out.value(value);
    }
    out.key("id");
    out.string(step.id);
    out.key("title");
    out.string(step.title);
    out.key("isDone");
    out.boolean(step.is_done);
    out.key("notes");
    out.string(step.notes);
    out.key("priority");
    out.integer(step.priority);
    out.key("dueDate");
    out.optional_string(step.due_date);
    out.key("remindAt");
    out.optional_string(step.remind_at);
    out.key("reminderFired");
    out.boolean(step.reminder_fired);
    out.end_object();
}

template <class Out>
void emit_steps(const std::vector<TodoStep>& steps, Out& out) {
    out.begin_array();
    for (const auto& step : steps)
        emit_step(step, out);
    out.end_array();
}

template <class Out>
void emit_changes(const std::vector<CompletionTimeChange>& changes, Out& out) {
    out.begin_array();
    for (const auto& change : changes) {
        out.begin_object();
        out.key("previousCompletedAt");
        out.optional_string(change.previous_completed_at);
        out.key("completedAt");
        out.string(change.completed_at);
        out.key("changedAt");
        out.string(change.changed_at);
        out.end_object();
    }
    out.end_array();
}

template <class Out>
void emit_source(const TimelineRecordSource& source, Out& out) {
    out.begin_object();
    out.key("noteId");
    out.string(source.note_id);
    out.key("entryId");
    out.string(source.entry_id);
    out.end_object();
}

template <class Out>
void emit_todo(const TodoRecord& todo, Out& out) {
    out.begin_object();
    out.key("id");
    out.string(todo.id);
    out.key("title");
    out.string(todo.title);
    if (!todo.title_references.empty()) {
        out.key("titleReferences");
        out.value_array(todo.title_references);
    }
    if (!todo.title_formats.empty()) {
        out.key("titleFormats");
        out.value_array(todo.title_formats);
    }
    if (todo.source_timeline_record) {
        out.key("sourceTimelineRecord");
        emit_source(*todo.source_timeline_record, out);
    }
    out.key("isDone");
    out.boolean(todo.is_done);
    out.key("progressPercent");
    out.unsigned_integer(todo.progress_percent);
    out.key("progressVisible");
    out.optional_boolean(todo.progress_visible);
    out.key("progressMode");
    out.optional_string(todo.progress_mode);
    out.key("repeatUntil");
    out.optional_string(todo.repeat_until);
    out.key("createdAt");
    out.string(todo.created_at);
    out.key("completedAt");
    out.optional_string(todo.completed_at);
    out.key("updatedAt");
    out.optional_string(todo.updated_at);
    out.key("completionTimeChanges");
    emit_changes(todo.completion_time_changes, out);
    out.key("dueDate");
    out.optional_string(todo.due_date);
    out.key("dueEndDate");
    out.optional_string(todo.due_end_date);
    if (todo.schedule_has_time) {
        out.key("scheduleHasTime");
        out.boolean(true);
    }
    out.key("remindAt");
    out.optional_string(todo.remind_at);
    out.key("reminderFired");
    out.boolean(todo.reminder_fired);
    out.key("reminderAcknowledgedAt");
    out.optional_string(todo.reminder_acknowledged_at);
    out.key("notes");
    out.string(todo.notes);
    out.key("sortOrder");
    out.integer(todo.sort_order);
    out.key("priority");
    out.integer(todo.priority);
    out.key("categoryId");
    out.string(todo.category_id);
    if (todo.list_id) {
        out.key("listId");
        out.string(*todo.list_id);
    }
    out.key("tagIds");
    out.string_array(todo.tag_ids);
    out.key("repeatRule");
    out.optional_string(todo.repeat_rule);
    out.key("repeatAheadCount");
    out.optional_unsigned(todo.repeat_ahead_count);
    out.key("repeatContentVersion");
    out.optional_string(todo.repeat_content_version);
    if (todo.repeat_occurrence_edited) {
        out.key("repeatOccurrenceEdited");
        out.boolean(true);
    }
    out.key("repeatSeriesId");
    out.optional_string(todo.repeat_series_id);
    out.key("repeatParentId");
    out.optional_string(todo.repeat_parent_id);
    out.key("repeatOccurrenceDate");
    out.optional_string(todo.repeat_occurrence_date);
    out.key("steps");
    emit_steps(todo.steps, out);
    out.key("deletedAt");
    out.optional_string(todo.deleted_at);
    out.key("isPinned");
    out.boolean(todo.is_pinned);
    out.key("pinOrder");
    out.integer(todo.pin_order);
    out.end_object();
}

}  // namespace

namespace detail {

Error read_field(const Json& value, TodoStep& out, const ReadContext& context) {
    return read_record(value, out, context, kStepShape);
}

Error read_field(const Json& value, CompletionTimeChange& out, const ReadContext& context) {
    return read_record(value, out, context, kChangeShape);
}

Error read_field(const Json& value, TimelineRecordSource& out, const ReadContext& context) {
    return read_record(value, out, context, kSourceShape);
}

Error read_field(const Json& value, TodoRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kTodoShape);
}

void write_todo_step(const TodoStep& step, TreeWriter& out) {
    emit_step(step, out);
}

void write_todo_steps(const std::vector<TodoStep>& steps, TreeWriter& out) {
    emit_steps(steps, out);
}

void write_todo_record(const TodoRecord& todo, TreeWriter& out) {
    emit_todo(todo, out);
}

}  // namespace detail

TodoRecord default_todo_record() {
    TodoRecord todo;
    todo.id = new_record_id();
    todo.created_at = now_timestamp();
    return todo;
}

std::expected<std::vector<TodoRecord>, std::string> read_todo_records(const Json& value) {
    return detail::read_as<std::vector<TodoRecord>>(value);
}

std::expected<TodoRecord, std::string> read_todo_record(const Json& value) {
    return detail::read_as<TodoRecord>(value);
}

std::expected<TodoStep, std::string> read_todo_step(const Json& value) {
    return detail::read_as<TodoStep>(value);
}

std::expected<std::vector<TodoStep>, std::string> read_todo_steps(const Json& value) {
    return detail::read_as<std::vector<TodoStep>>(value);
}

std::expected<std::vector<CompletionTimeChange>, std::string> read_completion_changes(const Json& value) {
    return detail::read_as<std::vector<CompletionTimeChange>>(value);
}

std::expected<TimelineRecordSource, std::string> read_timeline_source(const Json& value) {
    return detail::read_as<TimelineRecordSource>(value);
}

void write_todo_record(const TodoRecord& todo, json::TextWriter& out) {
    emit_todo(todo, out);
}

void write_todo_step(const TodoStep& step, json::TextWriter& out) {
    emit_step(step, out);
}

void write_todo_steps(const std::vector<TodoStep>& steps, json::TextWriter& out) {
    emit_steps(steps, out);
}

void write_completion_changes(const std::vector<CompletionTimeChange>& changes, json::TextWriter& out) {
    emit_changes(changes, out);
}

void write_timeline_source(const TimelineRecordSource& source, json::TextWriter& out) {
    emit_source(source, out);
}

Json todo_record_to_json_value(const TodoRecord& todo) {
    return detail::to_tree(todo, &emit_todo<detail::TreeWriter>);
}

Json todo_step_to_json_value(const TodoStep& step) {
    return detail::to_tree(step, &emit_step<detail::TreeWriter>);
}

}  // namespace quorvelle::model
