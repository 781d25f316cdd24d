#include "store/replace_all_import.h"

#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"
#include "store/bound_statement.h"
#include "store/record_columns.h"

namespace quorvelle::store {

namespace {

constexpr std::string_view kCreateIncomingIds =
    "CREATE TEMP TABLE IF NOT EXISTS incoming_ids (kind TEXT NOT NULL, id TEXT NOT NULL, "
    "PRIMARY KEY(kind, id)) WITHOUT ROWID;";

constexpr std::string_view kRecordId = "INSERT OR IGNORE INTO incoming_ids(kind,id) VALUES (?1,?2)";

constexpr std::string_view kDeleteRemovedTags =
    "DELETE FROM tags WHERE id NOT IN (SELECT id FROM incoming_ids WHERE kind='tag')";

constexpr std::string_view kLinkTag = "INSERT OR IGNORE INTO todo_tags(todo_id,tag_id) VALUES (?1,?2)";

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

using StoreResult = std::expected<void, StoreError>;

StoreResult remember_id(Statement& record_id, std::string_view kind, const std::string& id) {
    return BoundStatement(record_id).text(kind).text(id).run();
}

// In list order, records each id under `kind` and upserts every column of the record.
template <class R, class... C>
StoreResult upsert_each(Connection& connection, Statement& record_id, std::string_view kind,
                        const Table<R, C...>& columns, const std::vector<R>& records) {
    QUORVELLE_PREPARE(upsert, upsert_sql(columns));
    for (const R& record : records) {
        QUORVELLE_TRY(remember_id(record_id, kind, record.id));
        BoundStatement row(upsert);
        store_columns(row, record, columns);
        QUORVELLE_TRY(row.run());
    }
    return {};
}

}  // namespace

StoreResult import_snapshot_rows(Connection& connection, const model::AppSnapshot& snapshot) {
    QUORVELLE_TRY(execute_batch(connection, kCreateIncomingIds));
    QUORVELLE_TRY(execute_batch(connection, "DELETE FROM incoming_ids;DELETE FROM todo_tags;"));
    QUORVELLE_PREPARE(record_id, kRecordId);

    QUORVELLE_TRY(upsert_each(connection, record_id, "category", kCategoryColumns, snapshot.categories));

    // Removed tags go before any tag is written, so that a kept or new tag may take a removed one's name.
    for (const model::TagRecord& tag : snapshot.tags)
        QUORVELLE_TRY(remember_id(record_id, "tag", tag.id));
    QUORVELLE_TRY(execute_batch(connection, kDeleteRemovedTags));
    QUORVELLE_TRY(upsert_each(connection, record_id, "tag", kTagColumns, snapshot.tags));

    QUORVELLE_PREPARE(todo_upsert, upsert_sql(kTodoColumns));
    QUORVELLE_PREPARE(tag_link, kLinkTag);
    for (const model::TodoRecord& todo : snapshot.todos) {
        QUORVELLE_TRY(remember_id(record_id, "todo", todo.id));
        BoundStatement row(todo_upsert);
        store_columns(row, todo, kTodoColumns);
        QUORVELLE_TRY(row.run());
        for (const std::string& tag_id : todo.tag_ids)
            QUORVELLE_TRY(BoundStatement(tag_link).text(todo.id).text(tag_id).run());
    }

    QUORVELLE_TRY(upsert_each(connection, record_id, "note", kLegacyNoteColumns, snapshot.notes));
    QUORVELLE_TRY(upsert_each(connection, record_id, "template", kTemplateColumns, snapshot.templates));
    QUORVELLE_TRY(
        upsert_each(connection, record_id, "quick_preset", kPresetColumns, snapshot.quick_add_presets));
    QUORVELLE_TRY(upsert_each(connection, record_id, "saved_filter", kFilterColumns, snapshot.saved_filters));
    QUORVELLE_TRY(upsert_each(connection, record_id, "advanced_reminder", kReminderColumns,
                              snapshot.advanced_reminders));

    QUORVELLE_TRY(execute_batch(connection, kDeleteMissing));

    QUORVELLE_PREPARE(settings_write, kWriteSettings);
    return BoundStatement(settings_write).text(json::value_to_text(snapshot.settings)).run();
}

}  // namespace quorvelle::store
