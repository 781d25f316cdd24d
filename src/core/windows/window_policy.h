#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/window_host.h"
#include "util/result.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

// "rail", "right-hidden", "top-hidden", "left-rail", "left-hidden", "top-rail"; any other text is "rail".
[[nodiscard]] RailPlacement rail_placement_from_text(std::string_view text);
[[nodiscard]] std::string_view rail_placement_text(RailPlacement placement);
[[nodiscard]] RailPlacement placement_of(const WindowPolicy& policy);
[[nodiscard]] bool is_hidden_placement(RailPlacement placement);
[[nodiscard]] bool is_side_rail(RailPlacement placement);

// None while the surface is not configured, not acknowledged or a privacy cover is pending; else
// whether the sign-in surface shows. The surface is ready when this is false.
[[nodiscard]] std::optional<bool> main_surface_login_state(const WindowPolicy& policy);
[[nodiscard]] bool surface_ready(const WindowPolicy& policy);

// A placement transition of the web side runs (an unreadable clock counts any deadline as running).
[[nodiscard]] bool policy_transition_active(const WindowPolicy& policy, std::optional<std::uint64_t> now);

// True when automatic collapse must not act; the conditions are checked in a fixed order.
[[nodiscard]] bool auto_collapse_held(const WindowPolicy& policy, std::optional<std::uint64_t> now);

// Raises the expand hold to now + `duration_ms`, never lowering it when holds race; an unreadable
// clock holds until the next write.
void extend_expand_hold(WindowPolicy& policy, std::uint64_t duration_ms, std::optional<std::uint64_t> now);
// `extend_expand_hold`, then the panel counts as expanded.
void hold_panel_expanded(WindowPolicy& policy, std::uint64_t duration_ms, std::optional<std::uint64_t> now);

// Sets the main window's skip-taskbar flag unless that value is the last one applied; records it on
// success only, so a failure is tried again next time.
[[nodiscard]] Result<> apply_main_skip_taskbar(WindowPolicy& policy, platform::WindowHost& host, bool skip);

// The side rail's logical width: the setting when not zero, else ui scale / 100 × 56.
[[nodiscard]] double side_rail_width(const WindowPolicy& policy);

// `configure_window_policy`: stores the web side's docking choices (see the catalogue for arguments).
[[nodiscard]] commands::Command configure_window_policy_command();

}  // namespace quorvelle::windows
