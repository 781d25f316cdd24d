#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvelle::platform {

// Physical (virtual-screen) pixels; right and bottom exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The point lies in the rectangle, its right and bottom edges excluded.
[[nodiscard]] inline bool contains(const PixelRect& r, PixelPoint p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
// The rectangles share an area, not only an edge.
[[nodiscard]] inline bool meets(const PixelRect& a, const PixelRect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// A window region: the union of these rectangles, relative to the window's top-left corner. An empty
// list is the empty region (nothing drawn, nothing hit).
using Region = std::vector<PixelRect>;

struct Monitor {
    PixelRect bounds;
    PixelRect work;  // the monitor less panels and docks
};

struct MouseButtons {
    bool left = false;
    bool right = false;
    bool middle = false;
};

// One top-level window in the stacking order.
struct StackedWindow {
    std::uint64_t id = 0;
    std::string label;     // ours; empty for another program's window
    bool desktop = false;  // the desktop host (the window showing the desktop's icons and background)
    bool topmost = false;
};

// What the docking code needs to know of any top-level window, ours or another program's.
struct WindowFacts {
    PixelRect rect;
    std::string label;  // ours; empty for another program's window
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;  // asked for full screen; covering the monitor is judged by the caller
    bool shell = false;       // the desktop host or a panel of the desktop shell
};

// Where a placed window goes in the stacking order.
enum class ZBand { Keep, AboveAll, NotAbove };

// The desktop as the docking code sees it: the program's windows by label, in physical pixels. Every
// call runs on the main thread. Failures are the window system's own texts.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    [[nodiscard]] virtual bool exists(std::string_view label) const = 0;
    // Dots per inch of the window's monitor (96 at 100 %).
    [[nodiscard]] virtual Result<unsigned> dpi(std::string_view label) const = 0;
    // The outer rectangle, frame included, on the virtual screen.
    [[nodiscard]] virtual Result<PixelRect> window_rect(std::string_view label) const = 0;
    // The client area's size as (0, 0, width, height).
    [[nodiscard]] virtual Result<PixelRect> client_rect(std::string_view label) const = 0;
    // The client area's top-left corner on the virtual screen.
    [[nodiscard]] virtual Result<PixelPoint> client_origin(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<std::vector<Monitor>> monitors() const = 0;
    [[nodiscard]] virtual Result<PixelPoint> pointer() const = 0;
    [[nodiscard]] virtual MouseButtons buttons() const = 0;
    // The label of our top-level window under the point; empty for another program's window or none.
    [[nodiscard]] virtual std::string window_at(PixelPoint point) const = 0;
    [[nodiscard]] virtual bool visible(std::string_view label) const = 0;
    [[nodiscard]] virtual bool minimized(std::string_view label) const = 0;

    // None when the window has no region (it is its whole rectangle).
    [[nodiscard]] virtual Result<std::optional<Region>> region(std::string_view label) const = 0;
    // None removes the region. `redraw` asks for the window to be repainted at once.
    virtual Result<> set_region(std::string_view label, std::optional<Region> region, bool redraw) = 0;

    // Moves and sizes the window (a missing target keeps position and size) into `band`, showing it
    // when `show`; never activates it.
    virtual Result<> place(std::string_view label, std::optional<PixelRect> target, ZBand band, bool show) = 0;
    virtual Result<> hide(std::string_view label) = 0;
    // Brings a minimized window back without activating it.
    virtual Result<> restore(std::string_view label) = 0;
    // Asks the desktop to repaint what a moved window left uncovered (nothing where the server does).
    virtual void redraw_desktop(const PixelRect& area) = 0;

    // The top-level windows from bottom to top.
    [[nodiscard]] virtual Result<std::vector<StackedWindow>> stacking() const = 0;
    // The window that has the keyboard focus, none when unknown.
    [[nodiscard]] virtual std::optional<std::uint64_t> foreground() const = 0;
    [[nodiscard]] virtual Result<WindowFacts> window_facts(std::uint64_t id) const = 0;
    // Puts our window directly below `sibling`, or at the top of the normal band when none; without
    // moving, sizing or activating it.
    virtual Result<> restack_below(std::string_view label, std::optional<std::uint64_t> sibling) = 0;

    // Per-window timers by id; arming an armed id restarts it. `fire` runs on the main thread.
    virtual Result<> set_timer(std::string_view label, unsigned id, unsigned period_ms,
                               std::function<void()> fire) = 0;
    virtual void kill_timer(std::string_view label, unsigned id) = 0;

    // Milliseconds since the Unix epoch, none when the clock cannot be read.
    [[nodiscard]] virtual std::optional<std::uint64_t> now_ms() const = 0;
};

}  // namespace quorvelle::platform
