#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/window_host.h"
#include "util/result.h"

namespace quorvelle::windows {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kMainWindowMissing = "主窗口不存在";

// Where a window of `width` × `height` goes in `work_area`: each side clamped to the work area less a
// margin of 2 × min(⌊min(work width, work height) ÷ 8⌋, 12), but at least 1; then centred in the work
// area. All values in the same pixel unit as the work area.
[[nodiscard]] platform::Rect fit_into_work_area(const platform::Rect& work_area, int width, int height);

// Shows the main window as a `width`-wide panel: minimum size 240 × 240, size width × 680, fitted into
// the work area of the monitor under the pointer and centred, put into the topmost or normal band,
// shown and focused. The error is the first failing window operation's text.
[[nodiscard]] Result<> show_main_window(platform::WindowHost& host, int width, bool topmost);

// Sizes the main window to `width` × `height` (fitted into the work area) and centres it on the monitor
// under the pointer, without showing it.
[[nodiscard]] Result<> prepare_main_after_login(platform::WindowHost& host, int width, int height);

// `show_main_window`: makes "main" not resizable and shows it 480 wide and topmost. Answers null,
// "主窗口不存在" when there is no main window, or a window operation's error text.
[[nodiscard]] commands::Command show_main_window_command();

}  // namespace quorvelle::windows
