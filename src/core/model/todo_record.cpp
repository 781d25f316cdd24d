/*
 * Maps to-dos, their steps, completion changes and timeline sources between JSON and structs.
 * Constant tables tie each member to its JSON key, and a shape per type adds how a blank record is
 * made and which input forms are accepted. The read_field and read_fast overloads pass the same
 * table and shape to two generic readers, so both follow one definition. Writing uses the same
 * tables through the write_record templates. The public functions at the end are thin entries to
 * this machinery, and a new field needs a member and a table row.
 */
#include "model/todo_record.h"

#include <algorithm>
#include <array>

#include "model/record_identity.h"
#include "model/fast_record_read.h"
#include "model/record_io.h"
#include "util/random_ids.h"
#include "util/result.h"

namespace quorvelle::model {

using detail::field;
using detail::Omit;
using detail::ReadContext;
using detail::RecordShape;

namespace {

// These eight keys also decide what counts as unknown: is_step_field searches this table, so
// adding a row stops that key from being written out of `kept`.
constexpr auto kStepFields = detail::field_table(
    field<&TodoStep::id>("id"),
    field<&TodoStep::title>("title"),
    field<&TodoStep::is_done>("isDone"),
    field<&TodoStep::notes>("notes"),
    field<&TodoStep::priority>("priority"),
    field<&TodoStep::due_date>("dueDate"),
    field<&TodoStep::remind_at>("remindAt"),
    field<&TodoStep::reminder_fired>("reminderFired"));

constexpr auto kChangeFields = detail::field_table(
    field<&CompletionTimeChange::previous_completed_at>("previousCompletedAt"),
    field<&CompletionTimeChange::completed_at>("completedAt"),
    field<&CompletionTimeChange::changed_at>("changedAt"));

constexpr auto kSourceFields = detail::field_table(
    field<&TimelineRecordSource::note_id>("noteId"),
    field<&TimelineRecordSource::entry_id>("entryId"));

// Row order is the output order, and also the position of each value when a to-do is read from an
// array, so moving or inserting a row changes what existing arrays mean. Omit::when_empty marks
// the six fields left out when empty, absent or false; the other fields are written even then.
constexpr auto kTodoFields = detail::field_table(
    field<&TodoRecord::id>("id"),
    field<&TodoRecord::title>("title"),
    field<&TodoRecord::title_references, Omit::when_empty>("titleReferences"),
    field<&TodoRecord::title_formats, Omit::when_empty>("titleFormats"),
    field<&TodoRecord::source_timeline_record, Omit::when_empty>("sourceTimelineRecord"),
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
    field<&TodoRecord::schedule_has_time, Omit::when_empty>("scheduleHasTime"),
    field<&TodoRecord::remind_at>("remindAt"),
    field<&TodoRecord::reminder_fired>("reminderFired"),
    field<&TodoRecord::reminder_acknowledged_at>("reminderAcknowledgedAt"),
    field<&TodoRecord::notes>("notes"),
    field<&TodoRecord::sort_order>("sortOrder"),
    field<&TodoRecord::priority>("priority"),
    field<&TodoRecord::category_id>("categoryId"),
    field<&TodoRecord::list_id, Omit::when_empty>("listId"),
    field<&TodoRecord::tag_ids>("tagIds"),
    field<&TodoRecord::repeat_rule>("repeatRule"),
    field<&TodoRecord::repeat_ahead_count>("repeatAheadCount"),
    field<&TodoRecord::repeat_content_version>("repeatContentVersion"),
    field<&TodoRecord::repeat_occurrence_edited, Omit::when_empty>("repeatOccurrenceEdited"),
    field<&TodoRecord::repeat_series_id>("repeatSeriesId"),
    field<&TodoRecord::repeat_parent_id>("repeatParentId"),
    field<&TodoRecord::repeat_occurrence_date>("repeatOccurrenceDate"),
    field<&TodoRecord::steps>("steps"),
    field<&TodoRecord::deleted_at>("deletedAt"),
    field<&TodoRecord::is_pinned>("isPinned"),
    field<&TodoRecord::pin_order>("pinOrder"));

// A linear search is enough for eight keys. The comparison is exact, so "isdone" is not a step
// field.
bool is_step_field(std::string_view key) {
    return std::ranges::any_of(kStepFields.readers, [key](const auto& f) { return f.key == key; });
}

// Receives the keys that match no step field. A second call with the same key replaces the earlier
// value, so `kept` holds one value per key.
void keep_step_key(TodoStep& step, const std::string& key, const Json& value) {
    step.kept.insert_or_assign(key, value);
}

// Steps must be objects because an array carries no key names, and the keep hook needs them. The
// blank step has an empty id: no id is generated for a step that lacks one.
const RecordShape<TodoStep> kStepShape{
    .expected = "struct TodoStep",
    .fields = kStepFields.readers,
    .make = [] { return TodoStep{}; },
    .accepts_array = false,
    .keep = &keep_step_key,
};

const RecordShape<CompletionTimeChange> kChangeShape{
    .expected = "struct CompletionTimeChange",
    .fields = kChangeFields.readers,
    .make = [] { return CompletionTimeChange{}; },
};

// Of the four shapes, only this one sets required_length. Its text states the number of elements,
// so it must change together with kSourceFields.
const RecordShape<TimelineRecordSource> kSourceShape{
    .expected = "struct TimelineRecordSource",
    .fields = kSourceFields.readers,
    .make = [] { return TimelineRecordSource{}; },
    .required_length = "struct TimelineRecordSource with 2 elements",
};

// Names the members that default_todo_record generates, which differ from record to record. The
// two must stay in step: a further generated member there needs an entry here, under a key that
// exists in kTodoFields.
constexpr std::array kTodoRecordFresh{
    detail::fresh_field<&TodoRecord::id>(kTodoFields, "id"),
    detail::fresh_field<&TodoRecord::created_at>(kTodoFields, "createdAt")};

// Starts from default_todo_record and not from a blank struct, so a to-do without "id" or
// "createdAt" gets a new id and the current time. Reading such input twice therefore gives two
// different records.
const RecordShape<TodoRecord> kTodoShape{
    .expected = "struct TodoRecord",
    .fields = kTodoFields.readers,
    .make = &default_todo_record,
    .fresh = kTodoRecordFresh,
};

}  // namespace

namespace detail {

// The read_field and read_fast pairs below are chosen by the type of `out`. The slower path
// carries a context and returns an Error, while the fast path can only report success or failure.
Error read_field(const Json& value, TodoStep& out, const ReadContext& context) {
    return read_record(value, out, context, kStepShape);
}

bool read_fast(FastValue value, TodoStep& out) {
    return read_record_fast(value, out, kStepFields, kStepShape);
}

Error read_field(const Json& value, CompletionTimeChange& out, const ReadContext& context) {
    return read_record(value, out, context, kChangeShape);
}

bool read_fast(FastValue value, CompletionTimeChange& out) {
    return read_record_fast(value, out, kChangeFields, kChangeShape);
}

Error read_field(const Json& value, TimelineRecordSource& out, const ReadContext& context) {
    return read_record(value, out, context, kSourceShape);
}

bool read_fast(FastValue value, TimelineRecordSource& out) {
    return read_record_fast(value, out, kSourceFields, kSourceShape);
}

Error read_field(const Json& value, TodoRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kTodoShape);
}

bool read_fast(FastValue value, TodoRecord& out) {
    return read_record_fast(value, out, kTodoFields, kTodoShape);
}

template <class Out>
void write_record(const TodoStep& step, Out& out) {
    // The callback adds the kept keys inside the object that write_object opens, ahead of the
    // fields. The map is sorted, so kept keys "zeta" and "alpha" come out as alpha, zeta, then id,
    // whatever order they were read in.
    write_object(step, out, kStepFields, [&] {
        for (const auto& [key, value] : step.kept) {
            // A kept key never names a field when read; one set by code would repeat a key of the object.
            if (is_step_field(key))
                continue;
            out.key(key);
            out.value(value);
        }
    });
}

template <class Out>
void write_record(const CompletionTimeChange& change, Out& out) {
    write_object(change, out, kChangeFields);
}

template <class Out>
void write_record(const TimelineRecordSource& source, Out& out) {
    write_object(source, out, kSourceFields);
}

template <class Out>
void write_record(const TodoRecord& todo, Out& out) {
    write_object(todo, out, kTodoFields);
}

// The write_record templates have their bodies in this source file, so each record type has a line
// here, after its template. A new record type needs one as well.
QUORVELLE_WRITE_RECORD_FOR_BOTH(TodoStep)
QUORVELLE_WRITE_RECORD_FOR_BOTH(CompletionTimeChange)
QUORVELLE_WRITE_RECORD_FOR_BOTH(TimelineRecordSource)
QUORVELLE_WRITE_RECORD_FOR_BOTH(TodoRecord)

}  // namespace detail

// Also serves as the starting point of each to-do read through kTodoShape, so a change here
// affects reading as well as creation.
TodoRecord default_todo_record() {
    TodoRecord todo;
    todo.id = util::new_record_id();
    todo.created_at = now_timestamp();
    return todo;
}

// The first element that fails makes the whole call return an error; the to-dos before it are not
// handed back.
Result<std::vector<TodoRecord>> read_todo_records(const Json& value) {
    return detail::read_as<std::vector<TodoRecord>>(value);
}

Result<TodoRecord> read_todo_record(const Json& value) {
    return detail::read_as<TodoRecord>(value);
}

Result<TodoStep> read_todo_step(const Json& value) {
    return detail::read_as<TodoStep>(value);
}

Result<std::vector<TodoStep>> read_todo_steps(const Json& value) {
    return detail::read_as<std::vector<TodoStep>>(value);
}

Result<std::vector<CompletionTimeChange>> read_completion_changes(const Json& value) {
    return detail::read_as<std::vector<CompletionTimeChange>>(value);
}

Result<TimelineRecordSource> read_timeline_source(const Json& value) {
    return detail::read_as<TimelineRecordSource>(value);
}

void write_todo_record(const TodoRecord& todo, json::TextWriter& out) {
    detail::write_record(todo, out);
}

void write_todo_record(const TodoRecord& todo, std::string_view steps_text, json::TextWriter& out) {
    detail::write_object_replacing<std::vector<TodoStep>>(todo, out, kTodoFields, [&] { out.written(steps_text); });
}

void write_todo_step(const TodoStep& step, json::TextWriter& out) {
    detail::write_record(step, out);
}

// Writes the bare array, without a surrounding object or key. This is the form that the steps_text
// overload above expects.
void write_todo_steps(const std::vector<TodoStep>& steps, json::TextWriter& out) {
    detail::write_value(out, steps);
}

void write_completion_changes(const std::vector<CompletionTimeChange>& changes, json::TextWriter& out) {
    detail::write_value(out, changes);
}

void write_timeline_source(const TimelineRecordSource& source, json::TextWriter& out) {
    detail::write_record(source, out);
}

// Goes through to_tree and not a TextWriter, so the result can be changed or merged before it is
// turned into text.
Json todo_record_to_json_value(const TodoRecord& todo) {
    return detail::to_tree(todo);
}

Json todo_step_to_json_value(const TodoStep& step) {
    return detail::to_tree(step);
}

}  // namespace quorvelle::model
