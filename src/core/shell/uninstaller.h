#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/processes.h"
#include "util/result.h"

namespace quorvelle::shell {

// The uninstaller that the installer places beside the executable; on Linux an executable file without
// an extension.
inline constexpr std::string_view kUninstallerFileName = "uninstall";

// Starts the uninstaller beside the running executable, detached, without arguments, in the executable's
// folder. The error is the user text of the reply.
[[nodiscard]] Result<> launch_installed_uninstaller(platform::Processes& processes);

// `launch_installed_uninstaller`: starts the uninstaller beside the executable (main window only).
[[nodiscard]] commands::Command launch_installed_uninstaller_command(platform::Processes& processes);

}  // namespace quorvelle::shell
