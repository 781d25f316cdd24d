#pragma once

#include "commands/dispatcher.h"

namespace quorvelle::backup {

// `cancel_migration_backup` (only from "main"): drops the held backup, removing its working folder, and
// answers null; "备份预览暂不可用" when the record's lock is poisoned.
[[nodiscard]] commands::Command cancel_migration_backup_command();

}  // namespace quorvelle::backup
