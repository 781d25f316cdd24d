#include "store/replace_all_import.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"
#include "model/column_texts.h"
#include "store/bound_statement.h"

namespace quorvelle::store {

namespace {

constexpr std::string_view kCreateIncomingIds =
    "CREATE TEMP TABLE IF NOT EXISTS incoming_ids (kind TEXT NOT NULL, id TEXT NOT NULL, "
    "PRIMARY KEY(kind, id)) WITHOUT ROWID;";

constexpr std::string_view kRecordId = "INSERT OR IGNORE INTO incoming_ids(kind,id) VALUES (?1,?2)";

constexpr std::string_view kUpsertCategory =
    "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_left,"
    "float_top,float_width,float_height,is_float_pinned,is_archived,archived_at,archived_from_index,"
    "rail_pin_order,deleted_at,tag_ids_json,title_references_json) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20) ON CONFLICT(id) DO UPDATE SET "
    "title=excluded.title,kind=excluded.kind,sort_order=excluded.sort_order,content=excluded.content,"
    "created_at=excluded.created_at,updated_at=excluded.updated_at,is_floating=excluded.is_floating,"
    "float_left=excluded.float_left,float_top=excluded.float_top,float_width=excluded.float_width,"
    "float_height=excluded.float_height,is_float_pinned=excluded.is_float_pinned,"
    "is_archived=excluded.is_archived,archived_at=excluded.archived_at,"
    "archived_from_index=excluded.archived_from_index,rail_pin_order=excluded.rail_pin_order,"
    "deleted_at=excluded.deleted_at,tag_ids_json=excluded.tag_ids_json,"
    "title_references_json=excluded.title_references_json";

constexpr std::string_view kDeleteRemovedTags =
    "DELETE FROM tags WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='tag')";

constexpr std::string_view kUpsertTag =
    "INSERT INTO tags(id,name,color,sort_order) VALUES (?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET "
    "name=excluded.name,color=excluded.color,sort_order=excluded.sort_order";

constexpr std::string_view kUpsertTodo =
    "INSERT INTO todos(id,title,is_done,created_at,completed_at,due_date,due_end_date,remind_at,"
    "reminder_fired,notes,sort_order,priority,category_id,repeat_rule,repeat_series_id,repeat_parent_id,"
    "steps_json,deleted_at,is_pinned,pin_order,repeat_occurrence_date,reminder_acknowledged_at,"
    "completion_time_changes_json,updated_at,schedule_has_time,list_id,repeat_ahead_count,"
    "repeat_content_version,repeat_occurrence_edited,progress_percent,title_references_json,"
    "source_timeline_record_json,title_formats_json,progress_visible,progress_mode,repeat_until) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,"
    "?28,?29,?30,?31,?32,?33,?34,?35,?36) ON CONFLICT(id) DO UPDATE SET "
    "title=excluded.title,is_done=excluded.is_done,created_at=excluded.created_at,"
    "completed_at=excluded.completed_at,due_date=excluded.due_date,due_end_date=excluded.due_end_date,"
    "remind_at=excluded.remind_at,reminder_fired=excluded.reminder_fired,notes=excluded.notes,"
    "sort_order=excluded.sort_order,priority=excluded.priority,category_id=excluded.category_id,"
    "repeat_rule=excluded.repeat_rule,repeat_series_id=excluded.repeat_series_id,"
    "repeat_parent_id=excluded.repeat_parent_id,steps_json=excluded.steps_json,"
    "deleted_at=excluded.deleted_at,is_pinned=excluded.is_pinned,pin_order=excluded.pin_order,"
    "repeat_occurrence_date=excluded.repeat_occurrence_date,"
    "reminder_acknowledged_at=excluded.reminder_acknowledged_at,"
    "completion_time_changes_json=excluded.completion_time_changes_json,updated_at=excluded.updated_at,"
    "schedule_has_time=excluded.schedule_has_time,list_id=excluded.list_id,"
    "repeat_ahead_count=excluded.repeat_ahead_count,repeat_content_version=excluded.repeat_content_version,"
    "repeat_occurrence_edited=excluded.repeat_occurrence_edited,progress_percent=excluded.progress_percent,"
    "title_references_json=excluded.title_references_json,"
    "source_timeline_record_json=excluded.source_timeline_record_json,"
    "title_formats_json=excluded.title_formats_json,progress_visible=excluded.progress_visible,"
    "progress_mode=excluded.progress_mode,repeat_until=excluded.repeat_until";

constexpr std::string_view kLinkTag = "INSERT OR IGNORE INTO todo_tags(todo_id,tag_id) VALUES (?1,?2)";

constexpr std::string_view kUpsertLegacyNote =
    "INSERT INTO legacy_notes VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT(id) DO UPDATE SET "
    "title=excluded.title,content=excluded.content,created_at=excluded.created_at,"
    "updated_at=excluded.updated_at,sort_order=excluded.sort_order";

constexpr std::string_view kUpsertTemplate =
    "INSERT INTO todo_templates(id,name,title,notes,priority,tag_ids_json,steps_json,due_offset_days,"
    "created_at,updated_at,sort_order) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) ON CONFLICT(id) DO "
    "UPDATE SET name=excluded.name,title=excluded.title,notes=excluded.notes,priority=excluded.priority,"
    "tag_ids_json=excluded.tag_ids_json,steps_json=excluded.steps_json,"
    "due_offset_days=excluded.due_offset_days,created_at=excluded.created_at,"
    "updated_at=excluded.updated_at,sort_order=excluded.sort_order";

constexpr std::string_view kUpsertPreset =
    "INSERT INTO quick_add_presets(id,name,due_offset_days,reminder_time,priority,tag_ids_json,repeat_rule,"
    "created_at,updated_at,sort_order) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(id) DO UPDATE "
    "SET name=excluded.name,due_offset_days=excluded.due_offset_days,"
    "reminder_time=excluded.reminder_time,priority=excluded.priority,tag_ids_json=excluded.tag_ids_json,"
    "repeat_rule=excluded.repeat_rule,created_at=excluded.created_at,updated_at=excluded.updated_at,"
    "sort_order=excluded.sort_order";

constexpr std::string_view kUpsertFilter =
    "INSERT INTO saved_filters(id,name,scope,list_filter,tag_ids_json,priorities_json,reminder,created_at,"
    "updated_at,sort_order) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(id) DO UPDATE SET "
    "name=excluded.name,scope=excluded.scope,list_filter=excluded.list_filter,"
    "tag_ids_json=excluded.tag_ids_json,priorities_json=excluded.priorities_json,"
    "reminder=excluded.reminder,created_at=excluded.created_at,updated_at=excluded.updated_at,"
    "sort_order=excluded.sort_order";

constexpr std::string_view kUpsertReminder =
    "INSERT INTO advanced_reminders(id,todo_id,remind_at,kind,label,offset_minutes,repeat_interval_minutes,"
    "repeat_remaining,status,fired_at,dismissed_at,created_at,updated_at,source_plan_id,repeat_until_done,"
    "cycle_mode,calendar_rule) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17) "
    "ON CONFLICT(id) DO UPDATE SET todo_id=excluded.todo_id,remind_at=excluded.remind_at,"
    "kind=excluded.kind,label=excluded.label,offset_minutes=excluded.offset_minutes,"
    "repeat_interval_minutes=excluded.repeat_interval_minutes,repeat_remaining=excluded.repeat_remaining,"
    "status=excluded.status,fired_at=excluded.fired_at,dismissed_at=excluded.dismissed_at,"
    "created_at=excluded.created_at,updated_at=excluded.updated_at,source_plan_id=excluded.source_plan_id,"
    "repeat_until_done=excluded.repeat_until_done,cycle_mode=excluded.cycle_mode,"
    "calendar_rule=excluded.calendar_rule";

constexpr std::string_view kDeleteMissing =
    "DELETE FROM todos WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='todo');"
    "DELETE FROM tags WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='tag');"
    "DELETE FROM categories WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='category');"
    "DELETE FROM legacy_notes WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='note');"
    "DELETE FROM todo_templates WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='template');"
    "DELETE FROM quick_add_presets WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='quick_preset');"
    "DELETE FROM saved_filters WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='saved_filter');"
    "DELETE FROM advanced_reminders WHERE id NOT IN (SELECT id FROM incoming_ids WHERE "
    "kind='advanced_reminder');";

constexpr std::string_view kWriteSettings =
    "INSERT INTO app_settings(id,json) VALUES (1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json";

using Result = std::expected<void, StoreError>;

Result remember_id(Statement& record_id, std::string_view kind, const std::string& id) {
    return BoundStatement(record_id).text(kind).text(id).run();
}

// In list order, records each id under `kind` and runs the upsert `sql` with the parameters `bind`
// gives in column order.
template <class Record, class Bind>
Result upsert_each(Connection& connection, Statement& record_id, std::string_view kind, std::string_view sql,
                   const std::vector<Record>& records, Bind bind) {
    QUORVELLE_PREPARE(upsert, sql);
    for (const Record& record : records) {
        QUORVELLE_TRY(remember_id(record_id, kind, record.id));
        BoundStatement row(upsert);
        bind(row, record);
        QUORVELLE_TRY(row.run());
    }
    return {};
}

}  // namespace

Result import_snapshot_rows(Connection& connection, const model::AppSnapshot& snapshot) {
    QUORVELLE_TRY(execute_batch(connection, kCreateIncomingIds));
    QUORVELLE_TRY(execute_batch(connection, "DELETE FROM incoming_ids;DELETE FROM todo_tags;"));
    QUORVELLE_PREPARE(record_id, kRecordId);

    QUORVELLE_TRY(upsert_each(connection, record_id, "category", kUpsertCategory, snapshot.categories,
                              [](BoundStatement& row, const model::CategoryRecord& category) {
                                  row.text(category.id)
                                      .text(category.title)
                                      .integer(category.kind)
                                      .integer(category.sort_order)
                                      .text(category.content)
                                      .text(category.created_at)
                                      .text(category.updated_at)
                                      .flag(category.is_floating)
                                      .real(category.float_left)
                                      .real(category.float_top)
                                      .real(category.float_width)
                                      .real(category.float_height)
                                      .flag(category.is_float_pinned)
                                      .flag(category.is_archived)
                                      .text(category.archived_at)
                                      .integer(category.archived_from_index)
                                      .integer(category.rail_pin_order)
                                      .text(category.deleted_at)
                                      .text(model::tag_ids_to_text(category.tag_ids))
                                      .text(model::json_list_to_text(category.title_references));
                              }));

    // Removed tags go before any tag is written, so that a kept or new tag may take a removed one's name.
    for (const model::TagRecord& tag : snapshot.tags)
        QUORVELLE_TRY(remember_id(record_id, "tag", tag.id));
    QUORVELLE_TRY(execute_batch(connection, kDeleteRemovedTags));
    QUORVELLE_TRY(upsert_each(connection, record_id, "tag", kUpsertTag, snapshot.tags,
                              [](BoundStatement& row, const model::TagRecord& tag) {
                                  row.text(tag.id).text(tag.name).text(tag.color).integer(tag.sort_order);
                              }));

    QUORVELLE_PREPARE(todo_upsert, kUpsertTodo);
    QUORVELLE_PREPARE(tag_link, kLinkTag);
    for (const model::TodoRecord& todo : snapshot.todos) {
        QUORVELLE_TRY(remember_id(record_id, "todo", todo.id));
        std::optional<std::string> source;
        if (todo.source_timeline_record)
            source = model::write_timeline_source(*todo.source_timeline_record);
        QUORVELLE_TRY(BoundStatement(todo_upsert)
                          .text(todo.id)
                          .text(todo.title)
                          .flag(todo.is_done)
                          .text(todo.created_at)
                          .text(todo.completed_at)
                          .text(todo.due_date)
                          .text(todo.due_end_date)
                          .text(todo.remind_at)
                          .flag(todo.reminder_fired)
                          .text(todo.notes)
                          .integer(todo.sort_order)
                          .integer(todo.priority)
                          .text(todo.category_id)
                          .text(todo.repeat_rule)
                          .text(todo.repeat_series_id)
                          .text(todo.repeat_parent_id)
                          .text(model::write_todo_steps(todo.steps))
                          .text(todo.deleted_at)
                          .flag(todo.is_pinned)
                          .integer(todo.pin_order)
                          .text(todo.repeat_occurrence_date)
                          .text(todo.reminder_acknowledged_at)
                          .text(model::write_completion_changes(todo.completion_time_changes))
                          .text(todo.updated_at)
                          .flag(todo.schedule_has_time)
                          .text(todo.list_id)
                          .integer(todo.repeat_ahead_count)
                          .text(todo.repeat_content_version)
                          .flag(todo.repeat_occurrence_edited)
                          // Completion is `is_done`; a stored progress stays below 100.
                          .integer(std::min<int>(todo.progress_percent, 99))
                          .text(model::json_list_to_text(todo.title_references))
                          .text(source)
                          .text(model::json_list_to_text(todo.title_formats))
                          .flag(todo.progress_visible)
                          .text(todo.progress_mode)
                          .text(todo.repeat_until)
                          .run());
        for (const std::string& tag_id : todo.tag_ids)
            QUORVELLE_TRY(BoundStatement(tag_link).text(todo.id).text(tag_id).run());
    }

    QUORVELLE_TRY(upsert_each(connection, record_id, "note", kUpsertLegacyNote, snapshot.notes,
                              [](BoundStatement& row, const model::NoteRecord& note) {
                                  row.text(note.id)
                                      .text(note.title)
                                      .text(note.content)
                                      .text(note.created_at)
                                      .text(note.updated_at)
                                      .integer(note.sort_order);
                              }));

    QUORVELLE_TRY(upsert_each(connection, record_id, "template", kUpsertTemplate, snapshot.templates,
                              [](BoundStatement& row, const model::TodoTemplate& item) {
                                  row.text(item.id)
                                      .text(item.name)
                                      .text(item.title)
                                      .text(item.notes)
                                      .integer(item.priority)
                                      .text(model::tag_ids_to_text(item.tag_ids))
                                      .text(model::write_todo_steps(item.steps))
                                      .integer(item.due_offset_days)
                                      .text(item.created_at)
                                      .text(item.updated_at)
                                      .integer(item.sort_order);
                              }));

    QUORVELLE_TRY(upsert_each(connection, record_id, "quick_preset", kUpsertPreset,
                              snapshot.quick_add_presets,
                              [](BoundStatement& row, const model::QuickAddPreset& preset) {
                                  row.text(preset.id)
                                      .text(preset.name)
                                      .integer(preset.due_offset_days)
                                      .text(preset.reminder_time)
                                      .integer(preset.priority)
                                      .text(model::tag_ids_to_text(preset.tag_ids))
                                      .text(preset.repeat_rule)
                                      .text(preset.created_at)
                                      .text(preset.updated_at)
                                      .integer(preset.sort_order);
                              }));

    QUORVELLE_TRY(upsert_each(connection, record_id, "saved_filter", kUpsertFilter, snapshot.saved_filters,
                              [](BoundStatement& row, const model::SavedFilter& filter) {
                                  row.text(filter.id)
                                      .text(filter.name)
                                      .text(filter.scope)
                                      .text(filter.list_filter)
                                      .text(model::tag_ids_to_text(filter.tag_ids))
                                      .text(model::priorities_to_text(filter.priorities))
                                      .text(filter.reminder)
                                      .text(filter.created_at)
                                      .text(filter.updated_at)
                                      .integer(filter.sort_order);
                              }));

    QUORVELLE_TRY(upsert_each(connection, record_id, "advanced_reminder", kUpsertReminder,
                              snapshot.advanced_reminders,
                              [](BoundStatement& row, const model::AdvancedReminder& reminder) {
                                  row.text(reminder.id)
                                      .text(reminder.todo_id)
                                      .text(reminder.remind_at)
                                      .text(reminder.kind)
                                      .text(reminder.label)
                                      .integer(reminder.offset_minutes)
                                      .integer(reminder.repeat_interval_minutes)
                                      .integer(reminder.repeat_remaining)
                                      .text(reminder.status)
                                      .text(reminder.fired_at)
                                      .text(reminder.dismissed_at)
                                      .text(reminder.created_at)
                                      .text(reminder.updated_at)
                                      .text(reminder.source_plan_id)
                                      .flag(reminder.repeat_until_done)
                                      .text(reminder.cycle_mode)
                                      .text(model::calendar_rule_to_text(reminder.calendar_rule));
                              }));

    QUORVELLE_TRY(execute_batch(connection, kDeleteMissing));

    QUORVELLE_PREPARE(settings_write, kWriteSettings);
    return BoundStatement(settings_write).text(json::value_to_text(snapshot.settings)).run();
}

}  // namespace quorvelle::store
