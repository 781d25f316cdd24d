/*
 * Collects four commands from the shell, snapshot and window code into one list, in the order
 * their names have in the catalogue; only the uninstaller command takes a service.
 */
#include "commands/catalogue.h"

#include "shell/tray_commands.h"
#include "shell/uninstaller.h"
#include "snapshot/load_snapshot.h"
#include "windows/presentation.h"

namespace quorvelle::commands {

std::vector<Command> command_table(const CatalogueServices& services) {
    std::vector<Command> table;
    table.push_back(shell::launch_installed_uninstaller_command(services.processes));
    table.push_back(shell::set_tray_attention_command());
    table.push_back(snapshot::load_snapshot_command());
    table.push_back(windows::show_main_window_command());
    return table;
}

}  // namespace quorvelle::commands
