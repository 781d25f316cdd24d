#pragma once

#include <functional>
#include <span>
#include <string>

#include "platform/processes.h"
#include "shell/entry.h"

namespace quorvelle::app {

// The uninstall clean-up on this machine: XDG autostart files, the desktop entry and notification
// settings of the identity, the Secret Service, and the XDG data and config homes read from the
// environment when it runs. For `EntryServices::uninstall_cleanup`.
[[nodiscard]] std::function<int(std::span<const std::string>)> linux_uninstall_cleanup(
    platform::Console& console, platform::Processes& processes);

}  // namespace quorvelle::app
