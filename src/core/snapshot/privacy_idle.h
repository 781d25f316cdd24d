#pragma once

#include <cstdint>
#include <optional>

#include "commands/app_handle.h"
#include "commands/app_state.h"
#include "privacy/privacy_state.h"

namespace quorvelle::snapshot {

// One check of the idle lock over the open account's store with the system's last-input `tick`. When
// the rule relocks, the main panel's surface token is bumped, the private windows are hidden and
// "privacy-changed" goes out with the status and the token; a lock forced by the session
// (`announce_force`) sends "privacy-force-lock" with the token before it. Without an open account data
// space nothing happens. True when it relocked.
bool check_privacy_idle(commands::AppHandle& app, commands::AppState& state, std::optional<std::uint32_t> tick,
                        privacy::MonotonicInstant now, bool announce_force = false);

// The session was locked, left or suspended: every open note locks now, and again at the next check
// for an account opened in between.
void engage_privacy_on_session_change(commands::AppHandle& app, commands::AppState& state,
                                      std::optional<std::uint32_t> tick, privacy::MonotonicInstant now);

}  // namespace quorvelle::snapshot
