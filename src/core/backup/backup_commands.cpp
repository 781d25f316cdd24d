#include "backup/backup_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "backup/pending_backup.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;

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

commands::CommandResult prepare_migration_backup(const BackupOpener& open, commands::CommandContext& context) {
    std::string owner;
    fs::path data_folder;
    {
        // Only long enough to learn whose data is open and where: saves go on while the file is opened.
        auto guard = commands::lock_store_for_command(*context.state<commands::AppState>());
        if (!guard)
            return std::unexpected(commands::Json(std::move(guard.error())));
        if (!guard->slot().space_id)
            return std::unexpected(commands::Json(std::string(commands::kAccountDataLockedText)));
        owner = *guard->slot().space_id;
        data_folder = guard->store().folder();
    }
    auto opened = open(context.get<std::string>("path"), context.get<std::string>("password"), owner, data_folder);
    if (!opened)
        return std::unexpected(commands::Json(std::move(opened.error())));
    std::string preview = preview_json(*opened);

    auto pending = context.app().states().get<Pending>();
    if (!pending)
        return std::unexpected(commands::Json(std::string(kPreviewUnavailableText)));
    std::optional<PreparedBackup> replaced;
    {
        auto guard = pending->lock.acquire();
        if (!guard)
            return std::unexpected(commands::Json(std::move(guard.error())));
        replaced = std::exchange(pending->held, std::move(*opened));
    }
    // The earlier record's folder is removed here, outside the lock.
    replaced.reset();
    return commands::Reply::ready(std::move(preview));
}

}  // namespace

commands::Command prepare_migration_backup_command(BackupOpener open) {
    return commands::command_for("prepare_migration_backup")
        .state<commands::AppState>("state")
        .run([open = std::move(open)](commands::CommandContext& context) {
            return prepare_migration_backup(open, context);
        });
}

commands::Command cancel_migration_backup_command() {
    return commands::command_for("cancel_migration_backup").run(cancel_migration_backup);
}

}  // namespace quorvelle::backup
