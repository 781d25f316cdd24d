#pragma once

#include <expected>
#include <string_view>

#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::store {

// The value "schema_version" holds after every open.
inline constexpr std::string_view kSchemaVersion = "17";

// Creates every base table, index and trigger when missing, makes the one pre-upgrade copy of an older
// layout into "backups", adds missing columns one guarded step at a time and sets "schema_version".
// Beside the record tables the schema holds the store's own change counter, `record_changes` and its
// `count_<table>_{insert,update,delete}` triggers, which a save trusts its digests by; a database
// without them (an older copy, a backup, another program's file) gets them here, counting from 0.
// Statements run one by one without a transaction; what succeeded before a failure stays.
[[nodiscard]] std::expected<void, StoreError> create_schema(Store& store);

// The cloud tables; created after the privacy configuration is loaded. Failures carry SQLite's message.
[[nodiscard]] Result<> create_sync_tables(Connection& connection);

// Whether `categories` / `todos` has the column, compared byte for byte with "PRAGMA table_info".
[[nodiscard]] std::expected<bool, StoreError> has_category_column(Store& store, std::string_view column);
[[nodiscard]] std::expected<bool, StoreError> has_todo_column(Store& store, std::string_view column);

}  // namespace quorvelle::store
