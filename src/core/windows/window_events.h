#pragma once

#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"

namespace quorvelle::windows {

enum class WindowEventKind { CloseRequested, Destroyed, FocusGained, FocusLost };

// Every close request, destruction and focus change of every window, routed by label on the main
// thread. True keeps a window whose close was requested.
[[nodiscard]] bool route_window_event(commands::AppHandle& app, std::string_view label, WindowEventKind event);

// `set_calendar_popup_open` {open}: only from "calendar".
[[nodiscard]] commands::Command set_calendar_popup_open_command();

}  // namespace quorvelle::windows
