#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/window_system.h"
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
[[nodiscard]] Result<> present_main_window(platform::WindowHost& host, int width, bool topmost);

// Sizes the main window to `width` × `height` (fitted into the work area) and centres it on the monitor
// under the pointer, without showing it.
[[nodiscard]] Result<> prepare_main_after_login(platform::WindowHost& host, int width, int height);

// Hides the main window, then sizes and centres it as `prepare_main_after_login` does, in the topmost or
// normal band. It stays hidden.
[[nodiscard]] Result<> place_main_window(platform::WindowHost& host, int width, int height, bool topmost);

// Hands an activation that arrived before the surface was configured to the program's own activation of
// the main window. The shell registers it as a shared state; without one nothing is activated.
class MainActivation {
  public:
    virtual ~MainActivation() = default;
    virtual void activate_main_window() = 0;
};

// Loads the auxiliary windows' web views after the main panel was first shown; the shell registers it.
class WebviewPrewarm {
  public:
    virtual ~WebviewPrewarm() = default;
    // Starts the prewarm the first time it is called in a run; later calls do nothing.
    virtual void start_webview_prewarm_once() = 0;
};

// The presentation commands of "main". Each keeps the policy's presentation flags, answers null (or the
// boolean its catalogue entry names), "主窗口不存在" without a main window, or the first failing step's
// text; the flags written before that step stay written.
// `show_main_window`: the free panel, 480 wide, in the desktop-layer band.
[[nodiscard]] commands::Command show_main_window_command();
// `show_login_window`: the sign-in surface, 460 × 680, centred, in the taskbar, not on top.
[[nodiscard]] commands::Command show_login_window_command();
// `prepare_main_after_login`: the working panel sized and centred but hidden; widths under 360 keep the
// expanded width.
[[nodiscard]] commands::Command prepare_main_after_login_command();
// `show_main_after_login`: shows, restores and focuses the prepared panel.
[[nodiscard]] commands::Command show_main_after_login_command();
// `configure_account_surface`: the web side tells whether sign-in is required; a pending activation is
// handed on once.
[[nodiscard]] commands::Command configure_account_surface_command();
// `hide_main`: sends the panel to the tray ("window.hide_to_tray"); a failed hide leaves it out of the tray.
[[nodiscard]] commands::Command hide_main_command();
// `focus_main`: brings the panel forward for typing, re-docked expanded or without its tab region, and
// tells the page ("focus-draft").
[[nodiscard]] commands::Command focus_main_command();

// `begin_account_transition`: hides the panel while the account changes.
[[nodiscard]] commands::Command begin_account_transition_command();
// `prepare_main_for_startup`: hides the panel for the page's first render; false while it is in the tray
// (a hidden start counts as the tray) unless `forceReveal`.
[[nodiscard]] commands::Command prepare_main_for_startup_command();
// `show_main_after_startup`: shows the rendered panel; the first call after a quiet start (and not on
// top) maps it below other windows without the focus.
[[nodiscard]] commands::Command show_main_after_startup_command();

// `minimize_login_window`: the sign-in surface into the taskbar, minimized.
[[nodiscard]] commands::Command minimize_login_window_command();

// Whether "main" really shows: mapped, not minimized, its rectangle readable, a region (when it has one)
// that is not empty, and at least 8 × 8 pixels of what shows on its monitor.
[[nodiscard]] bool main_window_presented(const platform::WindowSystem& ws);

// `acknowledge_privacy_surface`: confirms the current odd privacy token; true once per token.
[[nodiscard]] commands::Command acknowledge_privacy_surface_command();

}  // namespace quorvelle::windows
