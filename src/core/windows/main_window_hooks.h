#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/session_events.h"
#include "windows/dock_geometry.h"

namespace quorvelle::windows {

inline constexpr std::string_view kResizeOnlyMain = "只能调整主面板大小";
inline constexpr std::string_view kResizeCancelled = "WINDOW_RESIZE_CANCELLED";
inline constexpr std::string_view kResizeRunning = "正在调整主面板大小";
inline constexpr std::string_view kMainMissing = "主窗口不存在";
// The resize watcher's timers on the main window.
inline constexpr unsigned kResizeWatchTimer = 55842;
inline constexpr unsigned kResizeSettleTimer = 55843;
inline constexpr unsigned kResizeWatchPeriodMs = 15;
inline constexpr std::uint64_t kResizeGiveUpMs = 5000;
inline constexpr unsigned kResizeSettleMs = 120;

using platform::PrivacyEngagement;
using platform::SessionEvent;

// What the main window's hooks do with what the desktop tells: the move or size loop, the foreground
// and the desktop shell restacking, session and power changes. Every call runs on the main thread.
class MainWindowHooks {
  public:
    MainWindowHooks(commands::AppHandle& app, Docking docking, std::shared_ptr<PrivacyEngagement> privacy)
        : app_(app), d_(docking), privacy_(std::move(privacy)) {}

    void move_size_started();
    void moving();
    void move_size_ended();
    // The focus or the stacking changed; `window` is the window it concerns, none to look for the
    // desktop host in the stacking.
    void shell_window_event(std::optional<std::uint64_t> window);
    void session_event(SessionEvent event);
    void destroyed();

  private:
    commands::AppHandle& app_;
    Docking d_;
    std::shared_ptr<PrivacyEngagement> privacy_;
    std::optional<platform::PixelPoint> drag_start_;
    bool moved_ = false;
    bool in_callback_ = false;
};

// Lock, log-off, suspend and resume engage the privacy lock (when there is one); resume, unlock and
// log-on tell every window "reminder-desktop-state-changed".
void react_to_session_event(SessionEvent event, commands::AppHandle& app, PrivacyEngagement* privacy);

// Starts the resize watcher on the main window's timers: it ends a prepared resize that never began
// 5 s after the start once the left button is up, and winds a finished one up 120 ms after making the
// window fixed again, with "main-window-resize-finished".
void start_resize_watcher(commands::AppHandle& app, const Docking& d);

[[nodiscard]] commands::Command prepare_main_window_resize_command();
[[nodiscard]] commands::Command cancel_main_window_resize_command();
[[nodiscard]] commands::Command set_desktop_layer_command();
[[nodiscard]] commands::Command ensure_widget_visible_command();

}  // namespace quorvelle::windows
