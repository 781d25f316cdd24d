#include "shell/tray_commands.h"

#include "platform/tray_control.h"
#include "commands/command_catalogue.h"

namespace quorvelle::shell {

commands::Command set_tray_attention_command() {
    return commands::command_for("set_tray_attention")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            // Looked up here rather than as a state parameter: the icon may not exist yet, and then the
            // call simply has nothing to blink.
            if (auto tray = context.app().states().get<platform::TrayControl>()) {
                tray->set_tray_blinking(context.get<bool>("active"));
            }
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::shell
