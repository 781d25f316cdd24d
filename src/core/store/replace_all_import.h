#pragma once

#include <expected>

#include "model/app_snapshot.h"
#include "store/database.h"
#include "store/store_error.h"

namespace quorvelle::store {

// Makes every record table hold exactly the snapshot's records: rows whose id the snapshot carries are
// inserted or updated in place (so rows that refer to them stay), the others are deleted (with their
// cascades), `todo_tags` is rebuilt and `app_settings` row 1 replaced. Opens no transaction: the
// caller's savepoint or transaction undoes a failure. The first failed statement ends it with the
// database error; a to-do tag id that no tag has is such a failure (the link's foreign key).
[[nodiscard]] std::expected<void, StoreError> import_snapshot_rows(Connection& connection,
                                                                   const model::AppSnapshot& snapshot);

}  // namespace quorvelle::store
