#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "util/result.h"
#include "windows/calendar_bounds.h"

namespace quorvelle::windows {

inline constexpr std::string_view kCalendarWindowLabel = "calendar";
inline constexpr std::string_view kCalendarNotReady = "日历界面尚未就绪，请重新打开日历";
inline constexpr std::chrono::milliseconds kCalendarReadyTimeout{12000};

// Whether the calendar page has said it is ready; cleared when a new window is built. The flag is
// checked again under the mutex before every wait, so a report between check and wait is not lost.
class CalendarReadySignal {
  public:
    void set();
    void clear();
    [[nodiscard]] bool ready() const;
    // Waits until set or `timeout` passed on `now`'s clock; `wait_until` is the sleep (virtual in tests).
    using Clock = std::chrono::steady_clock;
    [[nodiscard]] bool wait(std::chrono::milliseconds timeout);

    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::function<void(std::unique_lock<std::mutex>&, std::condition_variable&, Clock::time_point)> wait_until =
        [](std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Clock::time_point deadline) {
            wake.wait_until(lock, deadline);
        };

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool ready_ = false;  // guarded by mutex_
};

// The calendar window's process-wide state, registered at set-up: one open at a time, the ready
// signal, and the bottom-mode record the desktop modes will drive (off until they exist).
struct CalendarWindowState {
    std::mutex open_lock;
    CalendarReadySignal ready;
    std::atomic<std::uint64_t> bottom_generation{0};
    std::atomic<bool> bottom{false};
    std::atomic<bool> pinned{false};
};

// Reads the `bounds` argument: a `CalendarBounds`, or none for null.
[[nodiscard]] commands::RecordReader calendar_bounds_argument_reader();

// Onto a monitor at a usable size, with the minimum size set (physical pixels).
[[nodiscard]] Result<> clamp_calendar_bounds(platform::AuxiliaryWindows& windows, const CalendarRect& bounds);
// Only "calendar"; a minimized or maximized window stays as it is. Main thread.
[[nodiscard]] Result<> revalidate_calendar_bounds(platform::AuxiliaryWindows& windows, std::string_view label);

struct ShowCalendarRequest {
    std::optional<CalendarBounds> bounds;
    bool activate = true;
    std::optional<double> default_height;
};

// Builds or brings back the window and waits for its page; from a task thread, never the main one.
[[nodiscard]] Result<> show_calendar_window(commands::AppHandle& app, const ShowCalendarRequest& request);

[[nodiscard]] commands::Command show_calendar_window_command();
[[nodiscard]] commands::Command remember_calendar_bounds_command();
[[nodiscard]] commands::Command revalidate_calendar_bounds_command();
[[nodiscard]] commands::Command calendar_window_ready_command();
[[nodiscard]] commands::Command request_calendar_desktop_frame_command();
[[nodiscard]] commands::Command calendar_desktop_drag_command();
[[nodiscard]] commands::Command record_calendar_open_diagnostic_command();
[[nodiscard]] commands::Command calendar_fixed_preference_command();
[[nodiscard]] commands::Command calendar_fixed_action_command();
[[nodiscard]] commands::Command calendar_bottom_action_command();

}  // namespace quorvelle::windows
