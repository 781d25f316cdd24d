/*
 * Shared helpers that prepare, bind and step statements and turn database failures into the
 * store's error text, so callers can pass an error on unchanged.
 */
#include "notes/attachment_rows.h"

#include "store/store_error.h"
#include "store/storage.h"

namespace quorvelle::notes {

std::string database_text(const std::string& message) {
    return store::store_error_text(store::StoreError::database(message));
}

Result<store::Statement> prepare_bound(store::Store& store, std::string_view sql,
                                       std::initializer_list<std::string_view> texts) {
    auto statement = store.connection().prepare(sql);
    if (!statement)
        return std::unexpected(database_text(statement.error()));
    // Parameter numbers start at 1, so the first text fills ?1 and the order of `texts` must
    // follow the numbering in the SQL.
    int index = 1;
    for (std::string_view text : texts)
        if (auto bound = statement->bind_text(index++, text); !bound)
            return std::unexpected(database_text(bound.error()));
    return std::move(*statement);
}

Result<std::optional<store::Statement>> first_row(store::Store& store, std::string_view sql,
                                                  std::initializer_list<std::string_view> texts) {
    auto statement = prepare_bound(store, sql, texts);
    if (!statement)
        return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row)
        return std::unexpected(database_text(row.error()));
    if (!*row)
        return std::optional<store::Statement>();
    // The statement is moved out already stepped: its columns can be read at once, and another
    // `step` would go on to the second row.
    return std::optional<store::Statement>(std::move(*statement));
}

}  // namespace quorvelle::notes
