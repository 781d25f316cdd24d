#pragma once

#include <cstdint>
#include <string_view>

#include "commands/app_handle.h"
#include "windows/shared_window_states.h"
#include "windows/window_events.h"

namespace quorvelle::windows {

inline constexpr unsigned kPreviewFocusCheckMs = 80;

// While a preview is open, whether one of this program's windows holds the focus: a gain says so at
// once; a loss is judged 80 ms later from the foreground window, when the same preview is still open
// (the focus may only be passing between two of our windows). Main thread.
void track_preview_focus(commands::AppHandle& app, WindowPolicy& policy, WindowEventKind event);
// The delayed step of a loss: nothing when the generation moved on or the foreground is unknown.
void check_preview_focus(commands::AppHandle& app, WindowPolicy& policy, std::uint64_t generation);

}  // namespace quorvelle::windows
