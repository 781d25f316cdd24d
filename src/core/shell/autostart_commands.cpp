#include "shell/autostart_commands.h"

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "shell/diagnostics_log.h"

namespace quorvelle::shell {
namespace {

commands::CommandResult null_or_error(const Result<>& done) {
    if (!done)
        return std::unexpected(commands::Json(done.error()));
    return commands::Json(nullptr);
}

}  // namespace

commands::Command autostart_enabled_command(AutostartServices services) {
    return commands::command_for("autostart_enabled")
        .run([services](commands::CommandContext&) -> commands::CommandResult {
            auto enabled = services.registration.autostart_enabled();
            if (!enabled)
                return std::unexpected(commands::Json(enabled.error()));
            return commands::Json(*enabled);
        });
}

commands::Command set_autostart_command(AutostartServices services) {
    return commands::command_for("set_autostart")
        .state<commands::AppDataFolder>("appData")
        .run([services](commands::CommandContext& context) -> commands::CommandResult {
            const bool enabled = context.get<bool>("enabled");
            auto done = set_autostart_guarded(context.state<commands::AppDataFolder>()->path, enabled,
                                              services.registration, services.lock);
            if (!done) {
                if (auto state = context.app().states().get<commands::AppState>())
                    append_diagnostic_event(state->current_data_dir(), "startup.registration_failed",
                                            {{"error", done.error()}, {"enabled", enabled}});
            }
            return null_or_error(done);
        });
}

commands::Command initialize_autostart_command(AutostartServices services) {
    return commands::command_for("initialize_autostart")
        .state<commands::AppDataFolder>("appData")
        .run([services](commands::CommandContext& context) -> commands::CommandResult {
            return null_or_error(initialize_autostart(context.state<commands::AppDataFolder>()->path,
                                                      context.get<bool>("legacyEnabled"),
                                                      services.registration, services.lock));
        });
}

}  // namespace quorvelle::shell
