#pragma once

#include "commands/dispatcher.h"

namespace quorvelle::shell {

// `set_tray_attention` {active: boolean}: starts or stops the tray icon's blinking through the
// `TrayControl` shared state; does nothing while no tray icon is registered. Answers null.
[[nodiscard]] commands::Command set_tray_attention_command();

}  // namespace quorvelle::shell
