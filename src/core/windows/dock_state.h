#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_system.h"
#include "util/result.h"
#include "windows/rail_tab_shapes.h"

namespace quorvelle::windows {

inline constexpr std::string_view kMainNotHidden = "Windows 未能隐藏主窗口";

// The rail tab shapes last applied while the panel was expanded.
struct RailTabShapes {
    std::optional<std::vector<TabShape>> shapes;  // CSS pixels; none when the region was a rectangle
    std::string window;
    std::vector<platform::PixelRect> hover_gaps;  // relative to the window's top-left corner, at most 256
    int outer_width = 0;
    int outer_height = 0;
    bool rail_on_right = false;  // the tab rail is on the panel's right side (docked at the left edge)
};

enum class MainResizeState : std::uint8_t { Idle = 0, Prepared = 1, Sizing = 2, Finishing = 3 };

// The docking state every native docking operation shares, one per process.
class DockState {
  public:
    // The window shaped as a collapsed side-rail tab, or empty.
    [[nodiscard]] std::string collapsed_tab_window() const;
    void set_collapsed_tab_window(std::string label);
    // Clears it only while it still names `label`, so a window set meanwhile stays.
    void clear_collapsed_tab_window(std::string_view label);
    [[nodiscard]] bool is_collapsed_tab_window(std::string_view label) const;

    [[nodiscard]] MainResizeState main_resize_state() const { return MainResizeState(resize_.load()); }
    // Moves along 0→1→2→3→0 and 1→3 only; false when the state was not `from`.
    bool advance_main_resize(MainResizeState from, MainResizeState to);
    [[nodiscard]] bool resize_running() const { return resize_.load() != 0; }
    // The watcher's final store, and the way back when preparing the resize failed.
    void end_main_resize() { resize_.store(0); }
    // The window went away: a running resize is over.
    void finish_main_resize() {
        if (resize_.load() != 0)
            resize_.store(3);
    }

    std::atomic<bool> in_move_size_loop{false};

    // The rail tab shapes under their lock.
    [[nodiscard]] std::unique_lock<std::mutex> lock_rail_tab_shapes() { return std::unique_lock(shapes_mutex_); }
    RailTabShapes& rail_tab_shapes(const std::unique_lock<std::mutex>&) { return shapes_; }

  private:
    mutable std::mutex tab_mutex_;
    std::string collapsed_tab_;
    std::atomic<std::uint8_t> resize_{0};
    std::mutex shapes_mutex_;
    RailTabShapes shapes_;
};

// Hides the window and checks that it is no longer visible ("Windows 未能隐藏主窗口").
[[nodiscard]] Result<> hide_main_native(platform::WindowSystem& ws, std::string_view label);

// Capture exclusion of the collapsed tab: the desktop offers none here, so nothing is applied and
// nothing written.
inline void lift_tab_capture_exclusion(std::string_view) {}

// Moves the panel directly above the desktop host when the host (the window `reference`) has come above
// it: only a visible, not minimized panel outside the topmost band, and a host outside it too. A refusal
// is written to the standard error stream.
void reorder_docked_window(platform::WindowSystem& ws, std::string_view panel, std::uint64_t reference);
// A panel that is not on top is kept above the desktop when the desktop took the focus.
void restore_docked_z_order(platform::WindowSystem& ws, std::string_view panel, bool on_top);

}  // namespace quorvelle::windows
