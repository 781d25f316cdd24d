/*
 * Turns a whole account snapshot into JSON and back. One field table drives the fast reader, the
 * general reader and the text writer, so the three agree on the keys. Text goes through the fast
 * reader first and falls back to the general one, while a value that simdjson has already parsed
 * gets only the fast attempt. Writing estimates the size of the text first so that the buffer
 * rarely has to grow.
 */
#include "model/app_snapshot.h"

#include "model/fast_record_read.h"
#include "model/record_io.h"
#include "util/result.h"

namespace quorvelle::model {

using detail::field;
using detail::Omit;
using detail::ReadContext;
using detail::RecordShape;

namespace {

// The order of the entries is the order of the keys in the written text. A member without an entry
// here would be neither read nor written.
constexpr auto kSnapshotFields = detail::field_table(
    field<&AppSnapshot::privacy, Omit::when_empty>("privacy"),
    field<&AppSnapshot::schema_version>("schemaVersion"),
    field<&AppSnapshot::todos>("todos"),
    field<&AppSnapshot::notes>("notes"),
    field<&AppSnapshot::categories>("categories"),
    field<&AppSnapshot::tags>("tags"),
    field<&AppSnapshot::templates>("templates"),
    field<&AppSnapshot::quick_add_presets>("quickAddPresets"),
    field<&AppSnapshot::saved_filters>("savedFilters"),
    field<&AppSnapshot::advanced_reminders>("advancedReminders"),
    field<&AppSnapshot::settings>("settings"),
    field<&AppSnapshot::migration>("migration"));

const RecordShape<AppSnapshot> kSnapshotShape{
    .expected = "struct AppSnapshot",
    .fields = kSnapshotFields.readers,
    .make = [] { return AppSnapshot{}; },
};

}  // namespace

namespace detail {

Error read_field(const Json& value, AppSnapshot& out, const ReadContext& context) {
    return read_record(value, out, context, kSnapshotShape);
}

bool read_fast(FastValue value, AppSnapshot& out) {
    return read_record_fast(value, out, kSnapshotFields, kSnapshotShape);
}

template <class Out>
void write_record(const AppSnapshot& record, Out& out) {
    write_object(record, out, kSnapshotFields);
}

QUORVELLE_WRITE_RECORD_FOR_BOTH(AppSnapshot)

}  // namespace detail

const TodoRecord* find_live_todo(const AppSnapshot& snapshot, std::string_view id) {
    for (const TodoRecord& todo : snapshot.todos) {
        if (todo.id == id && !todo.deleted_at)
            return &todo;
    }
    return nullptr;
}

Result<AppSnapshot> read_app_snapshot(const Json& value) {
    return detail::read_as<AppSnapshot>(value);
}

Result<AppSnapshot> read_app_snapshot_text(std::string_view text) {
    // Payloads are almost always well formed: read them fast, and leave anything else to the full reader.
    if (auto fast = detail::read_text_fast<AppSnapshot>(text))
        return std::move(*fast);
    // The general reader starts again from the beginning of the text, and its error is the one the
    // caller sees.
    return detail::read_text_as<AppSnapshot>(text);
}

std::optional<AppSnapshot> read_app_snapshot_parsed(const simdjson::dom::element& value) {
    AppSnapshot snapshot;
    // On a refusal the local snapshot is dropped with whatever it already holds, so no half-read
    // data gets out.
    if (!detail::read_fast(value, snapshot))
        return std::nullopt;
    return snapshot;
}

std::optional<std::vector<TimelineRemarkDraft>> read_timeline_remark_drafts_parsed(
    const simdjson::dom::element& value) {
    std::vector<TimelineRemarkDraft> drafts;
    if (!detail::read_fast(value, drafts))
        return std::nullopt;
    return drafts;
}

void write_app_snapshot(const AppSnapshot& snapshot, json::TextWriter& out) {
    detail::write_record(snapshot, out);
}

namespace {

// Room for the whole text: the bytes of the long texts plus an allowance for the keys and the short
// values around them. An estimate on the generous side: room a large buffer never touches costs no
// memory, while a buffer that has to grow copies everything written so far.
std::size_t text_room(const AppSnapshot& snapshot) {
    constexpr std::size_t kPerTodo = 900;
    constexpr std::size_t kPerStep = 220;
    constexpr std::size_t kPerCategory = 520;
    constexpr std::size_t kPerRecord = 400;
    // One to-do with two steps and no text at all gives 4096 + 900 + 2 * 220 = 5436 bytes; the
    // eighth added at the end brings it to 6115.
    std::size_t bytes = 4096;
    for (const TodoRecord& todo : snapshot.todos) {
        bytes += kPerTodo + todo.id.size() + todo.title.size() + todo.notes.size() + todo.category_id.size() +
                 todo.steps.size() * kPerStep;
        for (const TodoStep& step : todo.steps)
            bytes += step.id.size() + step.title.size() + step.notes.size();
    }
    for (const CategoryRecord& category : snapshot.categories)
        bytes += kPerCategory + category.id.size() + category.title.size() + category.content.size();
    for (const NoteRecord& note : snapshot.notes)
        bytes += kPerRecord + note.title.size() + note.content.size();
    bytes += kPerRecord * (snapshot.tags.size() + snapshot.templates.size() + snapshot.quick_add_presets.size() +
                           snapshot.saved_filters.size() + snapshot.advanced_reminders.size());
    // Escapes and the open values.
    return bytes + bytes / 8;
}

}  // namespace

std::string snapshot_to_json(const AppSnapshot& snapshot) {
    json::TextWriter out(text_room(snapshot));
    detail::write_record(snapshot, out);
    return out.take();
}

Result<std::string> snapshot_to_json(const AppSnapshot& snapshot, std::size_t todo_room,
                                     const TodoListWriter& todos) {
    json::TextWriter out(text_room(snapshot) + todo_room);
    Result<> written;
    detail::write_object_replacing<std::vector<TodoRecord>>(snapshot, out, kSnapshotFields, [&] {
        out.begin_array();
        // The lambda returns nothing, so a failure is kept in `written` and looked at after the
        // object is finished; the incomplete text is then thrown away.
        written = todos(out);
        out.end_array();
    });
    if (!written)
        return std::unexpected(std::move(written.error()));
    return out.take();
}

Json snapshot_to_json_value(const AppSnapshot& snapshot) {
    return detail::to_tree(snapshot);
}

}  // namespace quorvelle::model
