/*
 * Builds two commands over states shared through the registry: one reports the start-up health as
 * JSON text written by hand, the other hands out the force-reveal flag and clears it.
 */
#include "commands/startup_state_commands.h"

#include <fmt/core.h>

#include "commands/command_catalogue.h"

#include "json/writer.h"

namespace quorvelle::commands {

namespace {

std::string optional_text(const std::optional<std::string>& text) {
    return text ? json::value_to_text(Json(*text)) : std::string("null");
}

}  // namespace

std::string startup_health_to_json_text(const StartupHealth& health) {
    // Doubled braces are fmt's escape for literal ones. Texts go through the JSON writer for
    // quotes and escapes, while an absent optional becomes a bare null.
    return fmt::format(
        R"({{"previousExitUnclean":{},"databaseStatus":{},"recoveredBackup":{},"quarantinedDatabase":{}}})",
        health.previous_exit_unclean ? "true" : "false", json::value_to_text(Json(health.database_status)),
        optional_text(health.recovered_backup), optional_text(health.quarantined_database));
}

Command get_startup_health_command() {
    return command_for("get_startup_health")
        .state<StartupHealthState>("health")
        .run([](CommandContext& context) -> CommandResult {
            return Reply::ready(startup_health_to_json_text(context.state<StartupHealthState>()->health));
        });
}

Command consume_startup_force_reveal_command() {
    return command_for("consume_startup_force_reveal")
        .state<StartupRevealState>("reveal")
        .run([](CommandContext& context) -> CommandResult {
            // Asking changes the state: after a first reply of true, later calls get false.
            return Json(context.state<StartupRevealState>()->consume());
        });
}

}  // namespace quorvelle::commands
