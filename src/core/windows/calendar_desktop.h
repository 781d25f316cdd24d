#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "platform/auxiliary_windows.h"
#include "platform/desktop_layer.h"
#include "util/result.h"

namespace quorvelle::windows {

struct CalendarWindowState;

inline constexpr unsigned kFrameTimer = 51766;
inline constexpr unsigned kHoverTimer = 51767;
inline constexpr unsigned kDragTimer = 51768;
inline constexpr unsigned kRestoreTimer = 51769;
inline constexpr unsigned kFrameIntervalMs = 33;
inline constexpr unsigned kFirstFrameDeadlineMs = 5000;
inline constexpr unsigned kFirstFramePollMs = 25;

// The calendar's pinned and desktop-bottom modes over a desktop layer: the pin with its saved states,
// the bottom-mode switch with its generation and first-frame wait, the frame cycle, the restore of a
// lost host and the fall-back to window mode. Main-thread steps are marked; the rest may run anywhere.
class CalendarDesktop {
  public:
    CalendarDesktop(commands::AppHandle& app, std::shared_ptr<platform::DesktopLayer> layer,
                    std::shared_ptr<CalendarWindowState> state, std::function<std::optional<std::filesystem::path>()> folder);

    // "enable", "disable", "restore", "minimize", "close" or "status"; `activation` only from the show. Main thread.
    [[nodiscard]] Result<bool> fixed_action(std::string_view action, std::optional<bool> activation = {});
    // "status", "enable", "disable" or "restore"; waits for the first frame, so never on the main thread.
    [[nodiscard]] Result<bool> bottom_action(std::string_view action);
    // "begin" or "cancel" of a title-bar drag in the desktop. Main thread.
    [[nodiscard]] Result<> drag(std::string_view action);
    // A new frame is wanted. Main thread.
    void schedule_frame();
    // Leaves the desktop layer and stops holding the window (close, account switch, restore). Main thread.
    void exit_desktop_layer();
    // The window is gone: leaves the layer, forgets its saved states, tells "main" when it was presented.
    void window_destroyed();

    // The steps of a bottom-mode switch under generation `generation`. Main thread.
    [[nodiscard]] Result<bool> apply_bottom(std::string_view action, std::uint64_t generation);
    [[nodiscard]] Result<> bottom_ui_step(std::uint64_t generation);
    void fall_back_job(std::uint64_t generation, const std::string& reason);
    [[nodiscard]] std::uint64_t advance_generation();

    [[nodiscard]] bool pinned() const { return pinned_; }
    [[nodiscard]] bool guard() const { return guard_; }
    [[nodiscard]] bool bottom() const;
    [[nodiscard]] bool presenting() const { return !stopped_ && first_frame_shown_; }
    [[nodiscard]] bool dragging() const { return drag_.has_value(); }

  private:
    struct PinRecord {
        std::uint64_t window = 0;
        platform::PinStates saved;
    };
    struct Restore {
        std::string first;
        std::string last;
        std::uint64_t start = 0;
        unsigned attempts = 0;
        bool armed = false;
    };
    struct Capture {
        std::uint64_t layer = 0;
        std::uint64_t frame = 0;
        int width = 0;
        int height = 0;
        double scale = 1;
    };
    struct Drag {
        platform::PixelRect start;
        platform::PixelPoint press;
        platform::PixelPoint current;
        bool was_maximized = false;
        bool released = false;
    };

    Result<> enable_fixed(bool on);
    Result<> leave_bottom(bool write_file);
    void set_bottom(bool on);
    void detach();
    void fall_back(const std::string& reason);
    void hide_picture();
    Result<> attach();
    void restore_or_fall_back(const std::string& reason);
    void restore_tick();
    void frame_tick();
    void complete_frame(const Capture& capture, const Result<platform::FrameSize>& frame);
    void frame_failed(const std::string& reason);
    void drag_step();
    void hover(platform::PixelPoint point);
    [[nodiscard]] bool current(const Capture& capture) const;
    [[nodiscard]] std::optional<std::string> fallback_reason() const;

    commands::AppHandle& app_;
    std::shared_ptr<platform::DesktopLayer> layer_;
    std::shared_ptr<CalendarWindowState> state_;
    std::function<std::optional<std::filesystem::path>()> folder_;

    std::atomic<bool> pinned_{false};
    std::atomic<bool> guard_{false};
    std::atomic<bool> minimize_requested_{false};
    std::optional<PinRecord> record_;  // main thread

    // The desktop layer: atomics the first-frame wait reads from its task.
    std::atomic<bool> stopped_{true};
    std::atomic<std::uint64_t> source_{0};
    std::atomic<std::uint64_t> layer_counter_{0};
    std::atomic<std::uint64_t> frame_counter_{0};
    std::atomic<bool> first_frame_shown_{false};
    bool joined_ = false;  // main thread, as the rest below
    bool dirty_ = false;
    bool frame_timer_armed_ = false;
    bool capture_in_flight_ = false;
    unsigned failures_ = 0;
    std::optional<Restore> restore_;
    std::optional<Drag> drag_;
    bool drag_step_armed_ = false;
    std::optional<platform::PixelPoint> hover_point_;
    bool hover_inside_ = false;
    bool hover_armed_ = false;

    mutable std::mutex fallback_mutex_;
    std::optional<std::string> fallback_reason_;  // guarded by fallback_mutex_
};

}  // namespace quorvelle::windows
