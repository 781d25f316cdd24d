#pragma once

#include "commands/dispatcher.h"
#include "platform/autostart_registration.h"
#include "shell/autostart.h"

namespace quorvelle::shell {

// What the start-with-the-desktop commands work on; both outlive the command table.
struct AutostartServices {
    platform::AutostartRegistration& registration;
    AutostartLock& lock = autostart_lock();
};

// `autostart_enabled`: whether this program's entry is in effect; the check's error texts.
[[nodiscard]] commands::Command autostart_enabled_command(AutostartServices services);
// `set_autostart` {enabled}: registration, then preference; a failure is appended to the current data
// home's diagnostics log as "startup.registration_failed" {error, enabled}.
[[nodiscard]] commands::Command set_autostart_command(AutostartServices services);
// `initialize_autostart` {legacyEnabled}: only from "main"; applies and records the older choice once.
[[nodiscard]] commands::Command initialize_autostart_command(AutostartServices services);

}  // namespace quorvelle::shell
