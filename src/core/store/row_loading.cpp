#include "store/row_loading.h"
#include "json/reader.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "model/column_texts.h"
#include "store/cloud_sync_state.h"

namespace quorvelle::store {

namespace {

using model::Json;

std::string_view type_name(ColumnType type) {
    switch (type) {
        case ColumnType::Integer:
            return "Integer";
        case ColumnType::Real:
            return "Real";
        case ColumnType::Text:
            return "Text";
        case ColumnType::Blob:
            return "Blob";
        case ColumnType::Null:
            break;
    }
    return "Null";
}

// The current row of a query, read column by column with the load's conversions. The first value
// that does not convert is kept as the row's error; later reads give defaults.
class Row {
  public:
    explicit Row(const Statement& statement) : statement_(statement) {}

    std::string text(int column) {
        if (!expect(column, ColumnType::Text))
            return {};
        return statement_.column_text(column);
    }
    // Valid until the next row.
    std::string_view text_view(int column) {
        if (!expect(column, ColumnType::Text))
            return {};
        return statement_.column_text_view(column);
    }
    std::optional<std::string> text_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        return text(column);
    }
    std::int64_t integer(int column) {
        if (!expect(column, ColumnType::Integer))
            return 0;
        return statement_.column_int64(column);
    }
    std::optional<std::int64_t> integer_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        return integer(column);
    }
    bool flag(int column) { return integer(column) != 0; }
    std::optional<bool> flag_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        return flag(column);
    }
    double number(int column) {
        const ColumnType type = statement_.column_type(column);
        if (type == ColumnType::Integer)
            return static_cast<double>(statement_.column_int64(column));
        if (type == ColumnType::Blob &&
            std::ranges::equal(statement_.column_blob(column), kNegativeZeroBytes))
            return -0.0;
        if (!expect(column, ColumnType::Real))
            return 0.0;
        return statement_.column_double(column);
    }
    std::optional<double> number_or_null(int column) {
        if (statement_.column_type(column) == ColumnType::Null)
            return std::nullopt;
        return number(column);
    }
    std::optional<std::uint32_t> u32_or_null(int column) {
        const auto value = integer_or_null(column);
        if (!value)
            return std::nullopt;
        if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
            fail(fmt::format("Integer {} out of range at index {}", *value, column));
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(*value);
    }

    // A text column holding JSON that the load may read as empty when it does not parse.
    template <class T>
    T json_or(int column, std::expected<T, std::string> (*read)(std::string_view), T fallback) {
        const std::string_view stored = text_view(column);
        if (error_)
            return fallback;
        auto value = read(stored);
        return value ? std::move(*value) : std::move(fallback);
    }

    void fail(std::string message) {
        if (!error_)
            error_ = std::move(message);
    }
    [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
    [[nodiscard]] const Statement& statement() const { return statement_; }

  private:
    bool expect(int column, ColumnType wanted) {
        const ColumnType found = statement_.column_type(column);
        if (found == wanted)
            return true;
        fail(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), column,
                         statement_.column_name(column)));
        return false;
    }

    const Statement& statement_;
    std::optional<std::string> error_;
};

// Runs `sql` (with `bind` applied) and hands every row to `read`; the first failure is the database error.
std::expected<void, StoreError> for_each_row(
    Connection& connection, std::string_view sql,
    const std::function<std::expected<void, std::string>(Statement&)>& bind,
    const std::function<void(Row&)>& read) {
    auto statement = connection.prepare(sql);
    if (!statement)
        return std::unexpected(StoreError::database(std::move(statement.error())));
    if (bind) {
        if (auto bound = bind(*statement); !bound)
            return std::unexpected(StoreError::database(std::move(bound.error())));
    }
    for (;;) {
        auto more = statement->step();
        if (!more)
            return std::unexpected(StoreError::database(std::move(more.error())));
        if (!*more)
            return {};
        Row row(*statement);
        read(row);
        if (row.error())
            return std::unexpected(StoreError::database(*row.error()));
    }
}

// Every row of `sql` as one record, in row order, filled column by column by `fill`.
template <class Record, class Fill>
std::expected<std::vector<Record>, StoreError> load_records(Store& store, std::string_view sql, Fill fill) {
    std::vector<Record> records;
    auto loaded = for_each_row(store.connection(), sql, nullptr, [&](Row& row) {
        Record record;
        fill(row, record);
        records.push_back(std::move(record));
    });
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    return records;
}

std::optional<model::TimelineRecordSource> timeline_source(Row& row, int column) {
    const auto stored = row.text_or_null(column);
    if (!stored)
        return std::nullopt;
    auto source = model::read_timeline_source_text(*stored);
    if (!source)
        return std::nullopt;
    return std::move(*source);
}

// Fills each to-do's `tag_ids` as `WHERE todo_id = ? ORDER BY tag_id` would, in one pass over the links
// (one statement per to-do would each open a read transaction of its own). A link matches a to-do when
// its `todo_id` is text of the same bytes. A tag id that is not text fails the load only for a loaded
// to-do, with the text of the first such to-do in load order.
std::expected<void, StoreError> load_todo_tags(Store& store, std::vector<model::TodoRecord>& todos) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // `id` is the primary key, yet a repeated id still gets its links, as it did one query per to-do.
    std::unordered_map<std::string_view, std::size_t> first_with_id;
    first_with_id.reserve(todos.size());
    std::vector<std::size_t> next_with_id(todos.size(), kNone);
    for (std::size_t index = todos.size(); index-- > 0;) {
        auto [slot, inserted] = first_with_id.try_emplace(todos[index].id, index);
        if (!inserted)
            next_with_id[index] = std::exchange(slot->second, index);
    }

    std::size_t failed_at = kNone;
    std::string failure;
    auto loaded = for_each_row(
        store.connection(), "SELECT tag_id,todo_id FROM todo_tags ORDER BY todo_id,tag_id", nullptr,
        [&](Row& row) {
            const Statement& statement = row.statement();
            if (statement.column_type(1) != ColumnType::Text)
                return;
            const auto found = first_with_id.find(statement.column_text_view(1));
            if (found == first_with_id.end())
                return;
            Row tag(statement);
            std::string id = tag.text(0);
            if (tag.error()) {
                if (found->second < failed_at) {
                    failed_at = found->second;
                    failure = *tag.error();
                }
                return;
            }
            for (std::size_t index = found->second; index != kNone; index = next_with_id[index]) {
                if (next_with_id[index] == kNone)
                    todos[index].tag_ids.push_back(std::move(id));
                else
                    todos[index].tag_ids.push_back(id);
            }
        });
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    if (failed_at != kNone)
        return std::unexpected(StoreError::database(std::move(failure)));
    return {};
}

std::expected<std::vector<model::TodoRecord>, StoreError> load_todos(Store& store) {
    auto todos = load_records<model::TodoRecord>(
        store,
        "SELECT "
        "id,title,is_done,created_at,completed_at,due_date,due_end_date,remind_at,reminder_fired,notes,"
        "sort_order,priority,category_id,repeat_rule,repeat_series_id,repeat_parent_id,steps_json,deleted_at,"
        "is_pinned,pin_order,repeat_occurrence_date,reminder_acknowledged_at,completion_time_changes_json,"
        "updated_at,schedule_has_time,list_id,repeat_ahead_count,repeat_content_version,repeat_occurrence_"
        "edited,"
        "progress_percent,title_references_json,source_timeline_record_json,title_formats_json,progress_"
        "visible,"
        "progress_mode,repeat_until FROM todos ORDER BY sort_order,created_at",
        [](Row& row, model::TodoRecord& todo) {
            todo.id = row.text(0);
            todo.title = row.text(1);
            todo.is_done = row.flag(2);
            todo.created_at = row.text(3);
            todo.completed_at = row.text_or_null(4);
            todo.due_date = row.text_or_null(5);
            todo.due_end_date = row.text_or_null(6);
            todo.remind_at = row.text_or_null(7);
            todo.reminder_fired = row.flag(8);
            todo.notes = row.text(9);
            todo.sort_order = row.integer(10);
            todo.priority = row.integer(11);
            todo.category_id = row.text(12);
            todo.repeat_rule = row.text_or_null(13);
            todo.repeat_series_id = row.text_or_null(14);
            todo.repeat_parent_id = row.text_or_null(15);
            todo.steps = row.json_or(16, &model::read_todo_steps_text, {});
            todo.deleted_at = row.text_or_null(17);
            todo.is_pinned = row.flag(18);
            todo.pin_order = row.integer(19);
            todo.repeat_occurrence_date = row.text_or_null(20);
            todo.reminder_acknowledged_at = row.text_or_null(21);
            todo.completion_time_changes = row.json_or(22, &model::read_completion_changes_text, {});
            todo.updated_at = row.text_or_null(23);
            todo.schedule_has_time = row.flag(24);
            todo.list_id = row.text_or_null(25);
            todo.repeat_ahead_count = row.u32_or_null(26);
            todo.repeat_content_version = row.text_or_null(27);
            todo.repeat_occurrence_edited = row.flag(28);
            // A finished to-do says so with `is_done`; its progress stays below 100.
            todo.progress_percent =
                static_cast<std::uint8_t>(std::clamp<std::int64_t>(row.integer(29), 0, 99));
            todo.title_references = row.json_or(30, &model::read_json_list_text, {});
            todo.source_timeline_record = timeline_source(row, 31);
            todo.title_formats = row.json_or(32, &model::read_json_list_text, {});
            todo.progress_visible = row.flag_or_null(33);
            todo.progress_mode = row.text_or_null(34);
            todo.repeat_until = row.text_or_null(35);
        });
    if (!todos)
        return std::unexpected(std::move(todos.error()));
    if (auto tagged = load_todo_tags(store, *todos); !tagged)
        return std::unexpected(std::move(tagged.error()));
    return todos;
}

std::expected<std::vector<model::TagRecord>, StoreError> load_tags(Store& store) {
    return load_records<model::TagRecord>(
        store, "SELECT id,name,color,sort_order FROM tags ORDER BY sort_order,name",
        [](Row& row, model::TagRecord& tag) {
            tag.id = row.text(0);
            tag.name = row.text(1);
            tag.color = row.text(2);
            tag.sort_order = row.integer(3);
        });
}

std::expected<std::vector<model::TodoTemplate>, StoreError> load_templates(Store& store) {
    return load_records<model::TodoTemplate>(
        store,
        "SELECT "
        "id,name,title,notes,priority,tag_ids_json,steps_json,due_offset_days,created_"
        "at,updated_at,sort_order "
        "FROM todo_templates ORDER BY sort_order,created_at",
        [](Row& row, model::TodoTemplate& item) {
            item.id = row.text(0);
            item.name = row.text(1);
            item.title = row.text(2);
            item.notes = row.text(3);
            item.priority = row.integer(4);
            item.tag_ids = row.json_or(5, &model::read_tag_ids_text, {});
            item.steps = row.json_or(6, &model::read_todo_steps_text, {});
            item.due_offset_days = row.integer_or_null(7);
            item.created_at = row.text(8);
            item.updated_at = row.text(9);
            item.sort_order = row.integer(10);
        });
}

std::expected<std::vector<model::QuickAddPreset>, StoreError> load_presets(Store& store) {
    return load_records<model::QuickAddPreset>(
        store,
        "SELECT "
        "id,name,due_offset_days,reminder_time,priority,tag_ids_json,repeat_rule,created_at,updated_at,"
        "sort_order FROM quick_add_presets ORDER BY sort_order,created_at",
        [](Row& row, model::QuickAddPreset& preset) {
            preset.id = row.text(0);
            preset.name = row.text(1);
            preset.due_offset_days = row.integer_or_null(2);
            preset.reminder_time = row.text_or_null(3);
            preset.priority = row.integer(4);
            preset.tag_ids = row.json_or(5, &model::read_tag_ids_text, {});
            preset.repeat_rule = row.text_or_null(6);
            preset.created_at = row.text(7);
            preset.updated_at = row.text(8);
            preset.sort_order = row.integer(9);
        });
}

std::expected<std::vector<model::SavedFilter>, StoreError> load_filters(Store& store) {
    return load_records<model::SavedFilter>(
        store,
        "SELECT "
        "id,name,scope,list_filter,tag_ids_json,priorities_json,reminder,created_at,updated_at,sort_order "
        "FROM saved_filters ORDER BY sort_order,created_at",
        [](Row& row, model::SavedFilter& filter) {
            filter.id = row.text(0);
            filter.name = row.text(1);
            filter.scope = row.text(2);
            filter.list_filter = row.text(3);
            filter.tag_ids = row.json_or(4, &model::read_tag_ids_text, {});
            filter.priorities = row.json_or(5, &model::read_priorities_text, {});
            filter.reminder = row.text(6);
            filter.created_at = row.text(7);
            filter.updated_at = row.text(8);
            filter.sort_order = row.integer(9);
        });
}

std::expected<std::vector<model::AdvancedReminder>, StoreError> load_reminders(Store& store) {
    return load_records<model::AdvancedReminder>(
        store,
        "SELECT "
        "id,todo_id,remind_at,kind,label,offset_minutes,repeat_interval_minutes,repeat_remaining,status,"
        "fired_at,dismissed_at,created_at,updated_at,source_plan_id,repeat_until_done,cycle_mode,calendar_"
        "rule FROM "
        "advanced_reminders ORDER BY remind_at,created_at",
        [](Row& row, model::AdvancedReminder& reminder) {
            reminder.id = row.text(0);
            reminder.todo_id = row.text(1);
            reminder.remind_at = row.text(2);
            reminder.kind = row.text(3);
            reminder.label = row.text(4);
            reminder.offset_minutes = row.integer_or_null(5);
            reminder.repeat_interval_minutes = row.integer_or_null(6);
            reminder.repeat_remaining = row.integer(7);
            reminder.status = row.text(8);
            reminder.fired_at = row.text_or_null(9);
            reminder.dismissed_at = row.text_or_null(10);
            reminder.created_at = row.text(11);
            reminder.updated_at = row.text(12);
            reminder.source_plan_id = row.text_or_null(13);
            reminder.repeat_until_done = row.flag(14);
            reminder.cycle_mode = row.text_or_null(15);
            // Unlike the list columns, a rule that is not JSON fails the load: a reminder must not lose it.
            if (const auto rule = row.text_or_null(16)) {
                try {
                    Json value = Json::parse(*rule);
                    if (!value.is_null())
                        reminder.calendar_rule = std::move(value);
                } catch (const Json::exception& error) {
                    row.fail(fmt::format("Conversion error from type Text at index: 16, {}",
                                         json::parser_message(error)));
                }
            }
        });
}

std::expected<Json, StoreError> load_settings(Store& store) {
    std::optional<std::string> stored;
    auto loaded = for_each_row(store.connection(), "SELECT json FROM app_settings WHERE id = 1", nullptr,
                               [&](Row& row) { stored = row.text(0); });
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    if (!stored)
        return Json::object();
    Json settings;
    try {
        settings = Json::parse(*stored);
    } catch (const Json::exception& error) {
        return std::unexpected(StoreError::json(json::parser_message(error)));
    }
    // The load adds keys to an object; anything else the web side could not have written is dropped.
    if (!settings.is_object())
        return Json::object();
    return settings;
}

std::expected<model::MigrationInfo, StoreError> load_migration(Store& store) {
    model::MigrationInfo migration;
    auto imported = get_app_meta(store, "legacy_imported");
    if (!imported)
        return std::unexpected(std::move(imported.error()));
    migration.imported_legacy_data = *imported == std::optional<std::string>("1");
    auto source = get_app_meta(store, "legacy_source");
    if (!source)
        return std::unexpected(std::move(source.error()));
    migration.legacy_source = std::move(*source);
    auto at = get_app_meta(store, "legacy_imported_at");
    if (!at)
        return std::unexpected(std::move(at.error()));
    migration.imported_at = std::move(*at);
    return migration;
}

}  // namespace

std::expected<bool, StoreError> store_is_empty(Store& store) {
    auto count = store.connection().query_int64(
        "SELECT (SELECT COUNT(*) FROM todos) + (SELECT COUNT(*) FROM categories)");
    if (!count)
        return std::unexpected(StoreError::database(std::move(count.error())));
    return count->value_or(0) == 0;
}

model::AppSnapshot default_app_snapshot() {
    model::AppSnapshot snapshot;
    model::CategoryRecord list = model::new_category_record();
    list.title = "待办";
    list.kind = 1;
    list.sort_order = 0;
    model::CategoryRecord note = model::new_category_record();
    note.title = "便签";
    note.kind = 0;
    note.sort_order = 1;

    Json settings = Json::object();
    settings["activeCategoryId"] = list.id;
    settings["cloudSyncPlaceholderNoteId"] = note.id;
    settings["boardScope"] = 0;
    settings["todoDateMode"] = "plan";
    settings["themeId"] = "warm-order";
    settings["completedSectionExpanded"] = true;
    settings["showCompletionToast"] = false;
    settings["confirmClearCompleted"] = true;
    settings["isAutoSideCollapseEnabled"] = true;
    settings["onboardingCompleted"] = false;
    settings["layoutPresetVersion"] = 1;

    snapshot.categories.push_back(std::move(list));
    snapshot.categories.push_back(std::move(note));
    snapshot.notes.push_back(model::new_note_record());
    snapshot.settings = std::move(settings);
    snapshot.schema_version = kDefaultSchemaVersion;
    return snapshot;
}

std::expected<std::vector<model::CategoryRecord>, StoreError> load_categories(Store& store) {
    return load_records<model::CategoryRecord>(
        store,
        "SELECT "
        "id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_left,float_top,float_width,"
        "float_height,is_float_pinned,is_archived,archived_at,archived_from_index,rail_pin_order,deleted_at,"
        "tag_ids_json,title_references_json FROM categories ORDER BY sort_order",
        [](Row& row, model::CategoryRecord& category) {
            category.id = row.text(0);
            category.title = row.text(1);
            category.kind = row.integer(2);
            category.sort_order = row.integer(3);
            category.content = row.text(4);
            category.created_at = row.text(5);
            category.updated_at = row.text(6);
            category.is_floating = row.flag(7);
            category.float_left = row.number_or_null(8);
            category.float_top = row.number_or_null(9);
            category.float_width = row.number(10);
            category.float_height = row.number(11);
            category.is_float_pinned = row.flag(12);
            category.is_archived = row.flag(13);
            category.archived_at = row.text_or_null(14);
            category.archived_from_index = row.integer_or_null(15);
            category.rail_pin_order = row.integer(16);
            category.deleted_at = row.text_or_null(17);
            category.tag_ids = row.json_or(18, &model::read_tag_ids_text, {});
            category.title_references = row.json_or(19, &model::read_json_list_text, {});
        });
}

std::expected<std::vector<model::NoteRecord>, StoreError> load_legacy_notes(Store& store) {
    return load_records<model::NoteRecord>(
        store,
        "SELECT id,title,content,created_at,updated_at,sort_order FROM legacy_notes ORDER BY sort_order",
        [](Row& row, model::NoteRecord& note) {
            note.id = row.text(0);
            note.title = row.text(1);
            note.content = row.text(2);
            note.created_at = row.text(3);
            note.updated_at = row.text(4);
            note.sort_order = row.integer(5);
        });
}

std::expected<model::AppSnapshot, StoreError> load_all_rows(Store& store) {
    auto empty = store_is_empty(store);
    if (!empty)
        return std::unexpected(std::move(empty.error()));
    if (*empty)
        return default_app_snapshot();

    model::AppSnapshot snapshot;
    auto todos = load_todos(store);
    if (!todos)
        return std::unexpected(std::move(todos.error()));
    auto categories = load_categories(store);
    if (!categories)
        return std::unexpected(std::move(categories.error()));
    auto tags = load_tags(store);
    if (!tags)
        return std::unexpected(std::move(tags.error()));
    auto notes = load_legacy_notes(store);
    if (!notes)
        return std::unexpected(std::move(notes.error()));
    auto templates = load_templates(store);
    if (!templates)
        return std::unexpected(std::move(templates.error()));
    auto presets = load_presets(store);
    if (!presets)
        return std::unexpected(std::move(presets.error()));
    auto filters = load_filters(store);
    if (!filters)
        return std::unexpected(std::move(filters.error()));
    auto reminders = load_reminders(store);
    if (!reminders)
        return std::unexpected(std::move(reminders.error()));
    auto settings = load_settings(store);
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    // The sync record only informs; a record that cannot be read must not keep the data from loading.
    auto sync = load_cloud_sync_state(store);
    (*settings)["cloudSyncRevision"] = sync ? sync->revision : 0;
    auto migration = load_migration(store);
    if (!migration)
        return std::unexpected(std::move(migration.error()));

    snapshot.privacy.reset();
    snapshot.schema_version = kLoadedSchemaVersion;
    snapshot.todos = std::move(*todos);
    snapshot.notes = std::move(*notes);
    snapshot.categories = std::move(*categories);
    snapshot.tags = std::move(*tags);
    snapshot.templates = std::move(*templates);
    snapshot.quick_add_presets = std::move(*presets);
    snapshot.saved_filters = std::move(*filters);
    snapshot.advanced_reminders = std::move(*reminders);
    snapshot.settings = std::move(*settings);
    snapshot.migration = std::move(*migration);
    return snapshot;
}

}  // namespace quorvelle::store
