#include "snapshot/account_data_scope.h"

#include <string>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"

namespace quorvelle::snapshot {

commands::Command account_data_scope_command() {
    return commands::command_for("account_data_scope")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto guard = commands::lock_store_for_command(*context.state<commands::AppState>());
            if (!guard)
                return std::unexpected(commands::Json(std::move(guard.error())));
            std::string scope = commands::active_account_id(guard->slot()).value_or(std::string());
            return commands::Json(std::move(scope));
        });
}

}  // namespace quorvelle::snapshot
