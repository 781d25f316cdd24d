#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvelle::platform {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The program's windows as core code sees them, addressed by label. The desktop framework implements
// it; every call runs on the main thread (the framework posts and waits when called from elsewhere).
// Sizes and positions are logical pixels unless a name says physical.
class WindowHost {
  public:
    virtual ~WindowHost() = default;

    [[nodiscard]] virtual bool exists(std::string_view label) const = 0;
    [[nodiscard]] virtual std::vector<std::string> labels() const = 0;
    // Asks the event loop to close the window; a missing window is no failure.
    virtual void close(std::string_view label) = 0;
    // Closes the window for good, without a close request its page or the router could refuse.
    virtual void destroy(std::string_view label) = 0;
    virtual Result<> show(std::string_view label) = 0;
    virtual Result<> hide(std::string_view label) = 0;
    virtual Result<> minimize(std::string_view label) = 0;
    // Raises the window and gives it the keyboard focus.
    virtual Result<> set_focus(std::string_view label) = 0;
    virtual Result<> set_size(std::string_view label, int width, int height) = 0;
    virtual Result<> set_min_size(std::string_view label, int width, int height) = 0;
    virtual Result<> set_position(std::string_view label, int x, int y) = 0;
    virtual Result<> set_always_on_top(std::string_view label, bool on_top) = 0;
    virtual Result<> set_resizable(std::string_view label, bool resizable) = 0;
    virtual Result<> set_skip_taskbar(std::string_view label, bool skip) = 0;
    // The work area (logical pixels) of the monitor under the pointer.
    [[nodiscard]] virtual Result<Rect> cursor_monitor_work_area() const = 0;
    // The browser engine version of the window's page ("120.0.6099.291"); a host without web views
    // has none to give.
    [[nodiscard]] virtual Result<std::string> web_engine_version(std::string_view label) const {
        (void)label;
        return std::unexpected(std::string("no web view hosts this window"));
    }
};

}  // namespace quorvelle::platform
