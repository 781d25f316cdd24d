#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "backup/archive_opening.h"
#include "commands/dispatcher.h"

namespace quorvelle::backup {

// How `prepare_migration_backup` opens the chosen file; `open_backup_archive` but in tests.
using BackupOpener = std::function<Result<PreparedBackup>(const std::filesystem::path& path, std::string_view password,
                                                          std::string_view owner, const std::filesystem::path& parent)>;

// `prepare_migration_backup` {`path`, `password`} (only from "main", on the task pool): reads the open
// account's owner and data folder under the store guard and lets it go, opens the file with `open`
// into a working folder of the data folder, then puts the record into `Pending` in place of the one it
// held (whose folder goes). Replies the preview; nothing changes on a failure.
[[nodiscard]] commands::Command prepare_migration_backup_command(BackupOpener open = open_backup_archive);

// `cancel_migration_backup` (only from "main"): drops the held backup, removing its working folder, and
// answers null; "备份预览暂不可用" when the record's lock is poisoned.
[[nodiscard]] commands::Command cancel_migration_backup_command();

}  // namespace quorvelle::backup
