#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_system.h"
#include "util/result.h"

namespace quorvelle::platform {

// A monitor with its scale factor (1.0 at 96 dpi), physical pixels.
struct ScaledMonitor {
    PixelRect bounds;
    PixelRect work;
    double scale = 1.0;
};

struct PixelSize {
    long long width = 0;
    long long height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// How an auxiliary window is made: its page, title, logical sizes and attributes.
struct AuxiliaryWindowSpec {
    std::string label;
    std::string url;  // "index.html?..." of the embedded front end
    std::string title;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool frame = false;
    bool transparent = true;
    bool shadow = false;
    bool taskbar = true;
    bool always_on_top = false;
    bool resizable = true;
    bool centred = true;
    bool minimisable = true;
    bool maximisable = true;
    // Shown without taking the focus; a separate focus brings it forward.
    bool show_without_activating = false;
    // Where a transparent page draws its rounded card (logical pixels from the window's edge, and the
    // corner radius): without a compositing manager the window is cut to it, so its corners do not
    // show black.
    std::optional<double> card_inset;
    double card_radius = 0;
    // The label of the window this one belongs to (kept above it, no taskbar button of its own where
    // the desktop groups them); none for a window of its own.
    std::optional<std::string> owner;
};

// The program's auxiliary windows by label, as the window commands operate them. Main thread only;
// failures are the framework's own texts.
class AuxiliaryWindows {
  public:
    virtual ~AuxiliaryWindows() = default;

    [[nodiscard]] virtual bool exists(std::string_view label) const = 0;
    // Makes the window hidden. The build yields to the event loop, so other main-thread work may run
    // before it returns.
    virtual Result<> build(const AuxiliaryWindowSpec& spec) = 0;
    // Closes the window for good, without a close request.
    virtual Result<> destroy(std::string_view label) = 0;

    // None when the window lies on no monitor.
    [[nodiscard]] virtual Result<std::optional<ScaledMonitor>> current_monitor(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<std::vector<ScaledMonitor>> monitors() const = 0;
    [[nodiscard]] virtual Result<PixelPoint> outer_position(std::string_view label) const = 0;
    // The screen position of the client area's top-left corner.
    [[nodiscard]] virtual Result<PixelPoint> inner_position(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<PixelSize> outer_size(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<PixelSize> inner_size(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<double> scale_factor(std::string_view label) const = 0;
    // Logical pixels.
    virtual Result<> set_size_constraints(std::string_view label, double min_width, double min_height,
                                          double max_width, double max_height) = 0;
    virtual Result<> set_position(std::string_view label, long long x, long long y) = 0;
    virtual Result<> set_inner_size(std::string_view label, long long width, long long height) = 0;

    [[nodiscard]] virtual Result<bool> visible(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<bool> minimized(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<bool> maximized(std::string_view label) const = 0;
    virtual Result<> show(std::string_view label) = 0;
    virtual Result<> hide(std::string_view label) = 0;
    virtual Result<> focus(std::string_view label) = 0;
    virtual Result<> minimize(std::string_view label) = 0;
    virtual Result<> unminimize(std::string_view label) = 0;
    virtual Result<> set_always_on_top(std::string_view label, bool on_top) = 0;
    virtual Result<> set_skip_taskbar(std::string_view label, bool skip) = 0;
};

}  // namespace quorvelle::platform
