/*
 * Sizes and places auxiliary windows within a monitor's work area, and supplies the specs some of
 * them are built from. Placement beside an anchor takes the anchor's monitor, converts the
 * window's size to that monitor's scale, applies limits, position and size, then positions again
 * from the size the window really took. Centring only moves the window. Pixel arithmetic uses long
 * long so that adding 32-bit coordinates and sizes does not overflow. The first failing step ends
 * the work, and steps already applied are not undone.
 */
#include "windows/auxiliary_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quorvelle::windows {

namespace {

constexpr long long kMaxUnsigned = 4294967295LL;
constexpr long long kMaxSigned = 2147483647LL;

long long clamp_pixels(long long value) {
    return std::clamp<long long>(value, 1, kMaxUnsigned);
}

long long round_clamped(double value) {
    // Positive infinity becomes the largest size, so an infinite maximum leaves only the work area
    // as the bound. NaN and negative infinity become 1.
    if (!std::isfinite(value))
        return value > 0 ? kMaxUnsigned : 1;
    // Large values are caught before rounding because converting a double that does not fit a long
    // long is undefined.
    if (value >= double(kMaxUnsigned))
        return kMaxUnsigned;
    if (value <= 1)
        return 1;
    return clamp_pixels(round_half_away(value));
}

bool positive_finite(double v) {
    return std::isfinite(v) && v > 0;
}

// The monitor `label` is on, else the one holding the desktop's origin.
Result<platform::ScaledMonitor> monitor_of(const platform::AuxiliaryWindows& windows,
                                           std::string_view label) {
    auto current = windows.current_monitor(label);
    if (!current)
        return std::unexpected(current.error());
    // Only a window that is on no monitor gets the fallback; a failed query is returned as an
    // error above.
    if (*current)
        return **current;
    if (auto fallback = fallback_monitor(windows))
        return *fallback;
    return std::unexpected(std::string(kNoTargetMonitor));
}

}  // namespace

long long round_half_away(double value) {
    // Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. The value must be finite and fit
    // a long long.
    return static_cast<long long>(std::round(value));
}

std::optional<platform::ScaledMonitor> fallback_monitor(const platform::AuxiliaryWindows& windows) {
    auto monitors = windows.monitors();
    // A failure to list the monitors counts the same as finding none.
    if (!monitors)
        return std::nullopt;
    for (const platform::ScaledMonitor& m : *monitors) {
        if (platform::contains(m.bounds, {0, 0}))
            return m;
    }
    return std::nullopt;
}

Result<platform::PixelPoint> position_beside_anchor(const AnchorRect& anchor, const platform::PixelRect& work,
                                                    long long a, long long b, unsigned gap) {
    const long long ww = work.width();
    const long long wh = work.height();
    // `a` and `b` are the full width and height of the window to place. Refusing a window larger
    // than the work area also keeps the clamp bounds below in order.
    if (ww < a || wh < b || ww <= 0 || wh <= 0)
        return std::unexpected(fmt::format("窗口 {}×{} 超出屏幕可用区域 {}×{}", a, b, std::max(ww, 0LL),
                                           std::max(wh, 0LL)));
    // The left side is preferred. With a work area from 0 to 1000, an anchor at 200 that is 600
    // wide, a = 300 and a gap of 8, the left gives -108, so the right is tried at 808 and the
    // clamp pulls it back to 700, over the anchor.
    long long x = anchor.x - a - gap;
    if (x < work.left)
        x = anchor.x + anchor.width + gap;
    x = std::clamp<long long>(x, work.left, work.left + ww - a);
    const long long y = std::clamp<long long>(anchor.y, work.top, work.top + wh - b);
    return platform::PixelPoint{int(std::min(x, kMaxSigned)), int(std::min(y, kMaxSigned))};
}

Result<> place_auxiliary_window(platform::AuxiliaryWindows& windows, std::string_view anchor,
                                std::string_view label, const SizeLimits& limits, unsigned gap) {
    // The monitor comes from the anchor, not from the window, so the window follows the anchor to
    // its screen.
    auto monitor = monitor_of(windows, anchor);
    if (!monitor)
        return std::unexpected(monitor.error());
    const double S = monitor->scale;
    const platform::PixelRect W = monitor->work;

    // The steps sit in a lambda so that each of their errors gets the same prefix with the label
    // at the end. A failed monitor lookup returns without it.
    auto steps = [&]() -> Result<> {
        auto at = windows.outer_position(anchor);
        if (!at)
            return std::unexpected(at.error());
        auto anchor_size = windows.outer_size(anchor);
        if (!anchor_size)
            return std::unexpected(anchor_size.error());
        const AnchorRect rect{at->x, at->y, anchor_size->width, anchor_size->height};
        // `s` is the scale the window has now and S that of the target monitor; size / s * S
        // carries a size from one to the other.
        auto s = windows.scale_factor(label);
        if (!s)
            return std::unexpected(s.error());
        auto inner = windows.inner_size(label);
        if (!inner)
            return std::unexpected(inner.error());
        auto outer = windows.outer_size(label);
        if (!outer)
            return std::unexpected(outer.error());
        // This guards the divisions by both scales and also refuses a window whose inner width or
        // height is 0.
        if (!positive_finite(S) || !positive_finite(*s) || !positive_finite(double(inner->width) / *s) ||
            !positive_finite(double(inner->height) / *s))
            return std::unexpected(std::string(kInvalidWindowScale));
        // The frame is what the outer size adds to the inner one, rescaled: 516 against 500 at s =
        // 1 gives 24 at S = 1.5. A negative difference counts as 0.
        auto frame = [&](long long o, long long i) {
            const double v = double(std::max(o - i, 0LL)) * S / *s;
            return std::clamp<long long>(round_half_away(v), 0, kMaxUnsigned);
        };
        const long long fw = frame(outer->width, inner->width);
        const long long fh = frame(outer->height, inner->height);
        const long long aw = W.width() - fw;
        const long long ah = W.height() - fh;
        if (aw <= 0 || ah <= 0)
            return std::unexpected(std::string(kWorkAreaTooSmall));
        // Limits are scaled and cut to the room left inside the frame, and each maximum is raised
        // to at least its minimum so the clamps stay valid. With aw = 600, S = 1.5 and limits of
        // 480 and 720, both 720 and 1080 become 600, so the width is 600.
        const long long min_w = clamp_pixels(std::min(aw, round_clamped(limits.min_width * S)));
        const long long min_h = clamp_pixels(std::min(ah, round_clamped(limits.min_height * S)));
        const long long max_w = clamp_pixels(std::max(min_w, std::min(aw, round_clamped(limits.max_width * S))));
        const long long max_h = clamp_pixels(std::max(min_h, std::min(ah, round_clamped(limits.max_height * S))));
        const long long w = std::clamp(round_clamped(double(inner->width) / *s * S), min_w, max_w);
        const long long h = std::clamp(round_clamped(double(inner->height) / *s * S), min_h, max_h);
        // This is worked out before the window is touched. w is at most aw, so w + fw fits the
        // work area.
        auto first = position_beside_anchor(rect, W, w + fw, h + fh, gap);
        if (!first)
            return std::unexpected(first.error());
        // The constraints are passed in scaled units, hence the division by S. They go first so
        // that limits from an earlier placement do not restrict the new size.
        if (auto r = windows.set_size_constraints(label, double(min_w) / S, double(min_h) / S, double(max_w) / S,
                                                  double(max_h) / S);
            !r)
            return r;
        // Moving before sizing means that a resize caused by crossing to a monitor of another
        // scale is overridden by the size set next.
        if (auto r = windows.set_position(label, first->x, first->y); !r)
            return r;
        if (auto r = windows.set_inner_size(label, w, h); !r)
            return r;
        // The window may not have taken exactly w + fw by h + fh, so its real outer size decides
        // the final position. If that exceeds the work area, the error comes after the window has
        // been moved and sized.
        auto adjusted = windows.outer_size(label);
        if (!adjusted)
            return std::unexpected(adjusted.error());
        auto second = position_beside_anchor(rect, W, adjusted->width, adjusted->height, gap);
        if (!second)
            return std::unexpected(second.error());
        return windows.set_position(label, second->x, second->y);
    };
    if (auto placed = steps(); !placed)
        return std::unexpected(fmt::format("{}窗口定位失败：{}", label, placed.error()));
    return {};
}

Result<> centre_auxiliary_window(platform::AuxiliaryWindows& windows, std::string_view label) {
    auto monitor = monitor_of(windows, label);
    if (!monitor)
        return std::unexpected(monitor.error());
    auto size = windows.outer_size(label);
    if (!size)
        return std::unexpected(size.error());
    const platform::PixelRect& W = monitor->work;
    // A room of 1080 and a length of 680 give an offset of 200. A window longer than the room
    // starts at the edge of the work area, not before it.
    auto middle = [](long long start, long long room, long long length) {
        return start + std::max(room - length, 0LL) / 2;
    };
    return windows.set_position(label, middle(W.left, W.width(), size->width),
                                middle(W.top, W.height(), size->height));
}

Result<> ensure_auxiliary_window(platform::AuxiliaryWindows& windows, const platform::AuxiliaryWindowSpec& spec) {
    // An existing window is left as it is; the spec is not applied to it again.
    if (windows.exists(spec.label))
        return {};
    return windows.build(spec);
}

// The four specs here load the same index.html and differ in the query string. Their labels also
// appear in the list that HostAccountWindows destroys, so a renamed label must change there too.
platform::AuxiliaryWindowSpec export_window_spec() {
    return {.label = "export",
            .url = "index.html?export=1",
            .title = "导出",
            .width = 480,
            .height = 680,
            .min_width = 440,
            .min_height = 520,
            .max_width = 1120,
            .max_height = 900,
            .minimisable = true};
}

platform::AuxiliaryWindowSpec settings_window_spec(std::string_view page, std::string_view attempt) {
    // No maximum size is given, so the defaults of the spec type stand.
    return {.label = "settings",
            .url = fmt::format("index.html?settings=1&page={}&attempt={}", page, attempt),
            .title = "设置 - Quorvelle",
            .width = 520,
            .height = 600,
            .min_width = 480,
            .min_height = 460};
}

// The starting height of 218 is also the minimum, which leaves room to grow up to 820 but not to
// shrink.
platform::AuxiliaryWindowSpec quick_add_window_spec() {
    // The page sets its own height, so the user does not resize it.
    return {.label = "quick-add",
            .url = "index.html?quick-add=1",
            .title = "快速添加待办",
            .width = 460,
            .height = 218,
            .min_width = 400,
            .min_height = 218,
            .max_width = 560,
            .max_height = 820,
            .taskbar = false,
            .always_on_top = true,
            .resizable = false,
            .minimisable = false,
            .maximisable = false,
            .card_inset = 0,
            .card_radius = 12};
}

// place_auxiliary_window takes its limits from its caller, not from this spec, and replaces the
// constraints the window was built with.
platform::AuxiliaryWindowSpec todo_editor_window_spec() {
    // Placed beside the main panel at every show, so not centred when made.
    return {.label = "todo-editor",
            .url = "index.html?todo-editor=1",
            .title = "编辑待办",
            .width = 500,
            .height = 650,
            .min_width = 420,
            .min_height = 520,
            .max_width = 720,
            .max_height = 860,
            .taskbar = false,
            .centred = false,
            .card_inset = 6,
            .card_radius = 14};
}

}  // namespace quorvelle::windows
