#include "backup/backup_commands.h"

#include "backup/pending_backup.h"
#include "commands/command_catalogue.h"

namespace quorvelle::backup {

namespace {

commands::CommandResult cancel_migration_backup(commands::CommandContext& context) {
    auto pending = context.app().states().get<Pending>();
    if (!pending)
        return commands::Json(nullptr);
    auto guard = pending->lock.acquire();
    if (!guard)
        return std::unexpected(commands::Json(guard.error()));
    pending->held.reset();
    return commands::Json(nullptr);
}

}  // namespace

commands::Command cancel_migration_backup_command() {
    return commands::command_for("cancel_migration_backup").run(cancel_migration_backup);
}

}  // namespace quorvelle::backup
