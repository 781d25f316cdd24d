#pragma once

#include <filesystem>
#include <string>

#include "commands/dispatcher.h"
#include "platform/processes.h"
#include "updates/release_commands.h"
#include "util/result.h"

namespace quorvelle::shell {

// Starts "pkexec apt-get install -y --reinstall {installer}" (pkexec found on PATH), detached and not
// waited for; one more try when the system answered "access denied". The error is the system's text.
[[nodiscard]] Result<> launch_update_installer(platform::Processes& processes, const std::filesystem::path& installer);

// `install_downloaded_update`: checks this run's verified download against the saved release once more,
// checkpoints the store, starts the installer and hands the desktop over to it (windows and tray
// hidden, the planned-upgrade markers written). Nothing changes on any refusal.
[[nodiscard]] commands::Command install_downloaded_update_command(platform::Processes& processes,
                                                                  updates::ReleaseTrust trust);

}  // namespace quorvelle::shell
