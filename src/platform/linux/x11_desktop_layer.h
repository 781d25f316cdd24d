#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_layer.h"

class QTimer;

namespace quorvelle::platform::linux_x11 {

class LogindSessionWatcher;

// The calendar window as the framework knows it.
class CalendarSurface {
  public:
    virtual ~CalendarSurface() = default;
    [[nodiscard]] virtual std::optional<std::uint32_t> window_id() const = 0;
    [[nodiscard]] virtual unsigned dpi() const = 0;
    [[nodiscard]] virtual double scale() const = 0;
    // Shown by the framework (it may be unmapped for a moment while it changes layers).
    [[nodiscard]] virtual bool visible() const = 0;
    // A picture of the page; `done` runs later on the main thread.
    virtual Result<> grab(std::function<void(Result<FrameSize>)> done) = 0;
    // The framework holds the pointer from the press that starts a drag; it lets go for ours.
    virtual void release_framework_pointer() = 0;
};

// The calendar in the X11 desktop over a connection of its own, polled on the main thread.
// Pinned: _NET_WM_STATE_BELOW, _SKIP_TASKBAR and _SKIP_PAGER, no minimise function in _MOTIF_WM_HINTS;
// while guarded an iconify (WM_STATE Iconic) is undone by withdrawing and mapping the window again with
// a user time of 0 (not activated), and _NET_SHOWING_DESKTOP is ended; a new window manager or desktop
// window re-asserts the states; activation lifts BELOW until the calendar loses the focus.
// Bottom: the window is withdrawn, typed _NET_WM_WINDOW_TYPE_DESKTOP (BELOW and lowered where the
// window manager does not support that type) and mapped at its place. The host is another program's
// desktop window, else the root; one that covers the calendar has no place for it below its icons.
class X11DesktopLayer final : public DesktopLayer {
  public:
    static Result<std::unique_ptr<X11DesktopLayer>> open(CalendarSurface& surface,
                                                         const std::optional<std::string>& display = {});
    ~X11DesktopLayer() override;

    void watch(DesktopLayerWatch watch) override;
    [[nodiscard]] std::optional<std::uint64_t> window() const override;
    [[nodiscard]] Result<PinStates> pin_states() const override;
    Result<> set_pin_states(const PinStates& states) override;
    [[nodiscard]] Result<PixelRect> client_rect() const override;
    [[nodiscard]] double scale() const override;
    [[nodiscard]] bool presentable() const override;
    Result<> check_host(const PixelRect& client) override;
    Result<> join_desktop() override;
    Result<> leave_desktop() override;
    Result<> grab(std::function<void(Result<FrameSize>)> done) override;
    Result<> grab_pointer(std::function<void(PixelPoint)> moved, std::function<void()> released) override;
    void release_pointer() override;
    [[nodiscard]] Result<PixelPoint> pointer() const override;
    [[nodiscard]] bool maximized() const override;
    Result<> unmaximize() override;
    Result<PixelRect> window_rect() const override;
    Result<> move_to(PixelPoint top_left) override;
    [[nodiscard]] unsigned dpi() const override;
    Result<> set_timer(unsigned id, unsigned ms, std::function<void()> fire) override;
    void kill_timer(unsigned id) override;
    [[nodiscard]] std::uint64_t now_ms() const override;
    void sleep_ms(unsigned ms) override;

    struct Connection;

  private:
    X11DesktopLayer(CalendarSurface& surface, std::unique_ptr<Connection> connection);
    void poll();
    void follow(std::uint32_t window) const;
    void reassert();
    // Asks for the pinned states again a little later, for a window manager still taking the window over.
    void reassert_later();
    Result<> remap(bool desktop_type);

    CalendarSurface& surface_;
    std::unique_ptr<Connection> x_;
    DesktopLayerWatch watch_;
    std::unique_ptr<QTimer> poll_;
    // Read by the poll, so no timer outlives the layer or needs an event loop to be freed.
    std::vector<std::chrono::steady_clock::time_point> reassert_at_;
    std::map<unsigned, std::unique_ptr<QTimer>> timers_;
    std::unique_ptr<LogindSessionWatcher> session_;
    bool locked_ = false;
    bool sleeping_ = false;
};

}  // namespace quorvelle::platform::linux_x11
