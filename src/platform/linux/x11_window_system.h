#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/window_system.h"

class QTimer;

namespace quorvelle::platform::linux_x11 {

// The program's own windows as the framework knows them.
class WindowDirectory {
  public:
    virtual ~WindowDirectory() = default;
    // The X window of a label's top-level window, none when there is no such window.
    [[nodiscard]] virtual std::optional<std::uint32_t> window_id(std::string_view label) const = 0;
    // The label whose X window is `id`, empty when it is none of ours.
    [[nodiscard]] virtual std::string label_of(std::uint32_t id) const = 0;
    // The window's scale as dots per inch (96 at 100 %).
    [[nodiscard]] virtual unsigned dpi(std::string_view label) const = 0;
    // Maps the window through the framework, which keeps its own idea of visibility in step.
    virtual Result<> show_without_activating(std::string_view label) = 0;
    virtual Result<> hide(std::string_view label) = 0;
    // Whether the window was ever asked to be shown: only such a window can be mapped by the window
    // manager after it was hidden.
    [[nodiscard]] virtual bool ever_shown(std::string_view label) const = 0;
    // Lowers the framework's minimum size where it is above this client size: the docking code sizes
    // the panel down to its tab, which a window manager would refuse below the size hints.
    virtual void admit_size(std::string_view label, int width, int height) = 0;
};

// The window system over xcb: monitors from RandR, work areas from _NET_WORKAREA cut to each monitor,
// the pointer from QueryPointer, regions as XShape bounding and input shapes, frames from
// _NET_FRAME_EXTENTS, minimized from WM_STATE Iconic or _NET_WM_STATE_HIDDEN, the topmost band as _NET_WM_STATE_ABOVE, the
// stacking from _NET_CLIENT_LIST_STACKING (the root's children without a window manager), the desktop
// host as a window of type _NET_WM_WINDOW_TYPE_DESKTOP.
// Its own connection to the display; timers are Qt timers, so it lives on the main thread.
class X11WindowSystem final : public WindowSystem {
  public:
    // Fails when the display (DISPLAY when none is named) cannot be opened or lacks RandR or SHAPE.
    static Result<std::unique_ptr<X11WindowSystem>> open(WindowDirectory& directory,
                                                         const std::optional<std::string>& display = {});
    ~X11WindowSystem() override;

    [[nodiscard]] bool exists(std::string_view label) const override;
    [[nodiscard]] Result<unsigned> dpi(std::string_view label) const override;
    [[nodiscard]] Result<PixelRect> window_rect(std::string_view label) const override;
    [[nodiscard]] Result<PixelRect> client_rect(std::string_view label) const override;
    [[nodiscard]] Result<PixelPoint> client_origin(std::string_view label) const override;
    [[nodiscard]] Result<std::vector<Monitor>> monitors() const override;
    [[nodiscard]] Result<PixelPoint> pointer() const override;
    [[nodiscard]] MouseButtons buttons() const override;
    [[nodiscard]] std::string window_at(PixelPoint point) const override;
    [[nodiscard]] bool visible(std::string_view label) const override;
    [[nodiscard]] bool minimized(std::string_view label) const override;
    [[nodiscard]] Result<std::optional<Region>> region(std::string_view label) const override;
    Result<> set_region(std::string_view label, std::optional<Region> region, bool redraw) override;
    Result<> place(std::string_view label, std::optional<PixelRect> target, ZBand band, bool show) override;
    Result<> hide(std::string_view label) override;
    Result<> restore(std::string_view label) override;
    [[nodiscard]] Result<WindowFacts> window_facts(std::uint64_t id) const override;
    void redraw_desktop(const PixelRect& area) override;
    Result<> set_timer(std::string_view label, unsigned id, unsigned period_ms, std::function<void()> fire) override;
    void kill_timer(std::string_view label, unsigned id) override;
    [[nodiscard]] std::optional<std::uint64_t> now_ms() const override;
    [[nodiscard]] Result<std::vector<StackedWindow>> stacking() const override;
    [[nodiscard]] std::optional<std::uint64_t> foreground() const override;
    Result<> restack_below(std::string_view label, std::optional<std::uint64_t> sibling) override;

    enum class RootChange { ActiveWindow, Stacking };
    // Reports changes of the focus (_NET_ACTIVE_WINDOW) and of the stacking (_NET_CLIENT_LIST_STACKING,
    // or a top-level window restacked where no window manager publishes it), polled on the main thread.
    void watch_root(std::function<void(RootChange)> changed);

    struct Connection;

  private:
    X11WindowSystem(WindowDirectory& directory, std::unique_ptr<Connection> connection);
    [[nodiscard]] Result<std::uint32_t> id_of(std::string_view label) const;
    [[nodiscard]] PixelRect frame_extents(std::uint32_t id) const;

    WindowDirectory& directory_;
    std::unique_ptr<Connection> x_;
    std::map<std::pair<std::string, unsigned>, std::unique_ptr<QTimer>> timers_;
    std::unique_ptr<QTimer> root_poll_;
};

// The bounding shape of an X window as rectangles relative to it, none when it is not shaped. For tests
// and diagnostics; opens its own connection.
[[nodiscard]] Result<std::optional<Region>> read_bounding_shape(std::uint32_t window,
                                                                const std::optional<std::string>& display = {});

}  // namespace quorvelle::platform::linux_x11
