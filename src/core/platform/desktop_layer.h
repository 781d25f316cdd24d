#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/window_system.h"
#include "util/result.h"

namespace quorvelle::platform {

// The window-manager states that pinning the calendar changes; read before the first pin, put back after.
struct PinStates {
    bool below = false;
    bool skip_taskbar = false;
    bool skip_pager = false;
    bool minimisable = true;
    friend bool operator==(const PinStates&, const PinStates&) = default;
};

// A finished grab of the calendar's page, in physical pixels.
struct FrameSize {
    int width = 0;
    int height = 0;
};

// What the layer reports to its user, on the main thread.
struct DesktopLayerWatch {
    // Whether an iconify or hide of the window is to be undone.
    std::function<bool()> guarded;
    // The window moved, was resized, or can or cannot be presented now.
    std::function<void()> changed;
    // The desktop host the window joined is gone; the text says why.
    std::function<void(std::string)> host_lost;
    // Pointer motion over the window (client coordinates, physical pixels) while it is in the desktop.
    std::function<void(PixelPoint)> motion;
};

// The calendar window in the desktop: pinned below the other windows, or joined to the desktop layer
// itself. Every call but `now_ms` and `sleep_ms` runs on the main thread; failures are user texts.
class DesktopLayer {
  public:
    virtual ~DesktopLayer() = default;

    virtual void watch(DesktopLayerWatch watch) = 0;
    // The calendar's native window; a new window gets a new id. None while there is none.
    [[nodiscard]] virtual std::optional<std::uint64_t> window() const = 0;
    [[nodiscard]] virtual Result<PinStates> pin_states() const = 0;
    virtual Result<> set_pin_states(const PinStates& states) = 0;

    // The client area on the virtual screen.
    [[nodiscard]] virtual Result<PixelRect> client_rect() const = 0;
    // Device pixels per logical pixel of the page.
    [[nodiscard]] virtual double scale() const = 0;
    // Visible, not minimised, the session neither locked nor going to sleep.
    [[nodiscard]] virtual bool presentable() const = 0;
    // Fails when the desktop has no place for the window at `client` (another program's desktop covers it).
    virtual Result<> check_host(const PixelRect& client) = 0;
    // Puts the window into the desktop layer at its place, or back among the normal windows; leaving
    // always maps it again.
    virtual Result<> join_desktop() = 0;
    virtual Result<> leave_desktop() = 0;
    // Starts a grab of the page; `done` runs later on the main thread, once per successful start.
    virtual Result<> grab(std::function<void(Result<FrameSize>)> done) = 0;

    // Our own pointer grab for moving the window, which window managers do not do for desktop windows:
    // `moved` gets each pointer position (screen), `released` the button's release.
    virtual Result<> grab_pointer(std::function<void(PixelPoint)> moved, std::function<void()> released) = 0;
    virtual void release_pointer() = 0;
    [[nodiscard]] virtual Result<PixelPoint> pointer() const = 0;
    [[nodiscard]] virtual bool maximized() const = 0;
    virtual Result<> unmaximize() = 0;
    virtual Result<PixelRect> window_rect() const = 0;
    virtual Result<> move_to(PixelPoint top_left) = 0;
    // Dots per inch of the window's screen (96 at 100 %).
    [[nodiscard]] virtual unsigned dpi() const = 0;

    // Per-id timers on the main thread; arming an armed id restarts it.
    virtual Result<> set_timer(unsigned id, unsigned ms, std::function<void()> fire) = 0;
    virtual void kill_timer(unsigned id) = 0;
    // Milliseconds of a steady clock; `sleep_ms` waits on it from a task thread.
    [[nodiscard]] virtual std::uint64_t now_ms() const = 0;
    virtual void sleep_ms(unsigned ms) = 0;
};

}  // namespace quorvelle::platform
