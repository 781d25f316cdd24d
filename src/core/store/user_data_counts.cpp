/*
 * Counts what the user has made in a store, by running fixed COUNT queries one after another
 * through one helper. The first query that fails ends the work with its error, so a caller gets
 * complete counts or none. The totals are set only once the queries have all succeeded.
 */
#include "store/user_data_counts.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace quorvelle::store {

namespace {

// A query without a value gives 0. The floor at 0 also keeps the subtraction in the notes total
// from overflowing.
std::expected<std::int64_t, StoreError> count(Store& store, std::string_view sql) {
    auto value = store.connection().query_int64(sql);
    if (!value)
        return std::unexpected(StoreError::database(std::move(value.error())));
    return std::max<std::int64_t>(value->value_or(0), 0);
}

}  // namespace

std::expected<UserDataCounts, StoreError> count_user_data(Store& store) {
    UserDataCounts counts;
    auto todos = count(store, "SELECT COUNT(*) FROM todos");
    if (!todos)
        return std::unexpected(std::move(todos.error()));
    auto notes =
        count(store,
              "SELECT COUNT(*) FROM categories WHERE kind=0 AND (trim(content)<>'' OR title<>'便签' OR "
              "is_archived=1)");
    if (!notes)
        return std::unexpected(std::move(notes.error()));
    auto legacy =
        count(store, "SELECT COUNT(*) FROM legacy_notes WHERE trim(title)<>'' OR trim(content)<>''");
    if (!legacy)
        return std::unexpected(std::move(legacy.error()));
    auto attachments = count(store, "SELECT COUNT(*) FROM note_attachments");
    if (!attachments)
        return std::unexpected(std::move(attachments.error()));
    auto other = count(store,
                       "SELECT (SELECT COUNT(*) FROM tags) + (SELECT COUNT(*) FROM todo_templates) + (SELECT "
                       "COUNT(*) FROM advanced_reminders)");
    if (!other)
        return std::unexpected(std::move(other.error()));
    counts.todos = *todos;
    // Comparing with the maximum minus the legacy count avoids computing a sum that could
    // overflow; 3 notes and 2 legacy notes give 5.
    counts.notes = *notes > std::numeric_limits<std::int64_t>::max() - *legacy
                       ? std::numeric_limits<std::int64_t>::max()
                       : *notes + *legacy;
    counts.attachments = *attachments;
    counts.other = *other;
    return counts;
}

}  // namespace quorvelle::store
