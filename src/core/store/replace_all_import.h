#pragma once

#include <expected>
#include <span>

#include "model/app_snapshot.h"
#include "store/database.h"
#include "store/store_error.h"

namespace quorvelle::store {

// The record lists and the settings an import writes, borrowed: from a snapshot, or in part from the
// copies a save prepared, so that nothing else of the snapshot is copied on the way to the rows.
struct SnapshotRows {
    std::span<const model::TodoRecord> todos;
    std::span<const model::NoteRecord> notes;
    std::span<const model::CategoryRecord> categories;
    std::span<const model::TagRecord> tags;
    std::span<const model::TodoTemplate> templates;
    std::span<const model::QuickAddPreset> quick_add_presets;
    std::span<const model::SavedFilter> saved_filters;
    std::span<const model::AdvancedReminder> advanced_reminders;
    const model::Json* settings = nullptr;
};
[[nodiscard]] SnapshotRows rows_of(const model::AppSnapshot& snapshot);

// Makes every record table hold exactly the snapshot's records: rows whose id the snapshot carries are
// inserted or updated in place (so rows that refer to them stay), the others are deleted (with their
// cascades), `todo_tags` holds exactly the snapshot's links and `app_settings` row 1 its settings.
// Only what differs is written: a row whose stored columns already equal the record's stored form is
// left alone, links are added and removed one by one. Opens no transaction: the caller's savepoint or
// transaction undoes a failure. The first failed statement ends it with the database error; a to-do
// tag id that no tag has is such a failure (the link's foreign key).
[[nodiscard]] std::expected<void, StoreError> import_snapshot_rows(Connection& connection,
                                                                   const SnapshotRows& rows);
[[nodiscard]] std::expected<void, StoreError> import_snapshot_rows(Connection& connection,
                                                                   const model::AppSnapshot& snapshot);

}  // namespace quorvelle::store
