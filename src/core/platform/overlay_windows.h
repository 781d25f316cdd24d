#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auxiliary_windows.h"
#include "platform/window_system.h"
#include "util/result.h"

namespace quorvelle::platform {

// One drawing step of an overlay, in device pixels of the overlay window. Colours are 0x00BBGGRR.
struct OverlayPaint {
    enum class Kind {
        Fill,       // `rect` filled with `colour`
        Line,       // from points[0] to points[1], pen `pen`
        RoundRect,  // outline of `rect` with corner size `corner`
        Rect,       // outline of `rect`
        Polyline,   // open line through `points`
        Ellipse,    // `rect`'s ellipse filled, no outline
        Text,       // `text` in `rect`: one line centred, cut with an ellipsis, or word-wrapped
    };
    Kind kind = Kind::Fill;
    PixelRect rect;
    std::vector<PixelPoint> points;
    int corner = 0;
    int pen = 1;
    std::uint32_t colour = 0;
    std::string text;
    std::string font_family;
    int font_pixels = 0;
    int font_weight = 400;
    bool wrap = false;  // word-wrapped, centred horizontally, from the top
    friend bool operator==(const OverlayPaint&, const OverlayPaint&) = default;
};

// Small click-through windows that never take the focus, drawn by the native side above a window of
// ours (their owner). Main thread only.
class OverlayWindows {
  public:
    virtual ~OverlayWindows() = default;

    [[nodiscard]] virtual bool exists(std::string_view name) const = 0;
    // A tool window transient for `owner`, no taskbar button; `opacity` out of 255 when given.
    virtual Result<> create(std::string_view name, std::string_view owner, std::optional<std::uint8_t> opacity) = 0;
    virtual Result<> set_region(std::string_view name, const Region& region) = 0;
    // Moves and sizes it, on top and shown without activation, with this picture.
    virtual Result<> show(std::string_view name, const PixelRect& rect, std::vector<OverlayPaint> picture) = 0;
    virtual void hide(std::string_view name) = 0;
    [[nodiscard]] virtual bool visible(std::string_view name) const = 0;
    // The size of `text` word-wrapped into `wrap_width` pixels.
    [[nodiscard]] virtual Result<PixelSize> measure_text(std::string_view family, int pixels, int weight,
                                                        std::string_view text, int wrap_width) const = 0;
};

}  // namespace quorvelle::platform
