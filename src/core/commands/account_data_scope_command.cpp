/*
 * Answers with the space id held in the store slot; lock_store_for_command has by then refused an
 * absent id, so the dereference is sound.
 */
#include "commands/account_data_scope_command.h"

#include "commands/app_state.h"
#include "commands/command_catalogue.h"

namespace quorvelle::commands {

Command account_data_scope_command() {
    return command_for("account_data_scope").state<AppState>("state").run([](CommandContext& context) -> CommandResult {
        auto guard = lock_store_for_command(*context.state<AppState>());
        if (!guard)
            return std::unexpected(Json(std::move(guard.error())));
        return Json(*guard->slot().space_id);
    });
}

}  // namespace quorvelle::commands
