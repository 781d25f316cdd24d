#include "model/app_snapshot.h"

#include <array>

#include "model/record_io.h"

namespace quorvelle::model {

using detail::field;
using detail::Field;
using detail::ReadContext;
using detail::RecordShape;

namespace {

constexpr std::array<Field<AppSnapshot>, 12> kSnapshotFields{
    field<&AppSnapshot::privacy>("privacy"),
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
    field<&AppSnapshot::migration>("migration"),
};

const RecordShape<AppSnapshot> kSnapshotShape{
    .expected = "struct AppSnapshot",
    .fields = kSnapshotFields,
    .make = [] { return AppSnapshot{}; },
};

template <class Out, class Record, class Write>
void emit_list(Out& out, std::string_view key, const std::vector<Record>& records, Write write) {
    out.key(key);
    out.begin_array();
    for (const auto& record : records)
        write(record, out);
    out.end_array();
}

template <class Out>
void emit_snapshot(const AppSnapshot& snapshot, Out& out) {
    out.begin_object();
    // A held null would read back as absent, so it is left out like an absent value.
    if (snapshot.privacy && !snapshot.privacy->is_null()) {
        out.key("privacy");
        out.value(*snapshot.privacy);
    }
    out.key("schemaVersion");
    out.integer(snapshot.schema_version);
    emit_list(out, "todos", snapshot.todos, [](const auto& r, Out& o) { write_todo_record(r, o); });
    emit_list(out, "notes", snapshot.notes, [](const auto& r, Out& o) { write_note_record(r, o); });
    emit_list(out, "categories", snapshot.categories,
              [](const auto& r, Out& o) { write_category_record(r, o); });
    emit_list(out, "tags", snapshot.tags, [](const auto& r, Out& o) { write_tag_record(r, o); });
    emit_list(out, "templates", snapshot.templates, [](const auto& r, Out& o) { write_todo_template(r, o); });
    emit_list(out, "quickAddPresets", snapshot.quick_add_presets,
              [](const auto& r, Out& o) { write_quick_add_preset(r, o); });
    emit_list(out, "savedFilters", snapshot.saved_filters,
              [](const auto& r, Out& o) { write_saved_filter(r, o); });
    emit_list(out, "advancedReminders", snapshot.advanced_reminders,
              [](const auto& r, Out& o) { write_advanced_reminder(r, o); });
    out.key("settings");
    out.value(snapshot.settings);
    out.key("migration");
    write_migration_info(snapshot.migration, out);
    out.end_object();
}

}  // namespace

namespace detail {

Error read_field(const Json& value, AppSnapshot& out, const ReadContext& context) {
    return read_record(value, out, context, kSnapshotShape);
}

}  // namespace detail

const TodoRecord* find_live_todo(const AppSnapshot& snapshot, std::string_view id) {
    for (const TodoRecord& todo : snapshot.todos) {
        if (todo.id == id && !todo.deleted_at)
            return &todo;
    }
    return nullptr;
}

std::expected<AppSnapshot, std::string> read_app_snapshot(const Json& value) {
    return detail::read_as<AppSnapshot>(value);
}

std::expected<AppSnapshot, std::string> read_app_snapshot_text(std::string_view text) {
    return detail::read_text_as<AppSnapshot>(text);
}

void write_app_snapshot(const AppSnapshot& snapshot, json::TextWriter& out) {
    emit_snapshot(snapshot, out);
}

std::string snapshot_to_json(const AppSnapshot& snapshot) {
    json::TextWriter out;
    emit_snapshot(snapshot, out);
    return out.take();
}

Json snapshot_to_json_value(const AppSnapshot& snapshot) {
    return detail::to_tree(snapshot, &emit_snapshot<detail::TreeWriter>);
}

}  // namespace quorvelle::model
