#pragma once

#include "shell/lifecycle.h"

namespace quorvelle::shell {

inline constexpr std::uint8_t kTrayRepairs = 4;
inline constexpr std::uint64_t kTrayRepairGapMs = 5000;

// Arms four re-assertions of the tray icon, the first due now ("tray.repair_scheduled").
void schedule_tray_repair(Lifecycle& lifecycle);
// After the icon was made: the four re-assertions, the first 5 s from now.
void tray_icon_created(Lifecycle& lifecycle);
// True while the installer hand-off keeps the icon hidden; a window that has passed is closed and arms
// the repairs.
[[nodiscard]] bool tray_hidden_for_handoff(Lifecycle& lifecycle);
// Takes a due re-assertion: true when one was due, and the next is 5 s away
// ("tray.registration_reasserted").
[[nodiscard]] bool take_due_tray_repair(Lifecycle& lifecycle);
// The tray host came back (the desktop shell restarted): "tray.shell_restart", then the repairs.
void tray_host_restarted(Lifecycle& lifecycle);

}  // namespace quorvelle::shell
