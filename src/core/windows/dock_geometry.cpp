/*
 * Measures and moves windows that dock against the edges of a monitor's work area. Window sizes,
 * cursor and monitor data are read through the window system, turned into target rectangles by the
 * pure helpers, and applied by the docking and restoring functions, which pick the monitor again
 * from the window's current position on each call. Rectangles are physical pixels, while rail and
 * tab sizes start as logical ones and are multiplied by the DPI scale. Since a window's frame can
 * be wider than its client area, alignment computes an outer x that puts the client edge on the
 * work edge, and right-hand placements are corrected once more after the move. The shared dock
 * state supplies what geometry can't tell, such as whether a window is a collapsed tab or is being
 * dragged.
 */
#include "windows/dock_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/core.h>

#include "commands/command_catalogue.h"
#include "json/writer.h"
#include "windows/presentation.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

namespace {

using platform::PixelPoint;
using platform::PixelRect;

// Rectangles that don't overlap give one whose left lies beyond its right, or top beyond its
// bottom, so callers test empty() before using its sides or size.
PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Squared gap between two rectangles, 0 when they touch or overlap. On each axis at most one
// difference is positive for well-formed rectangles: a ending at 1920 and b starting at 2000 on
// the same rows give dx 80, dy 0 and 6400. The casts widen before the subtraction, which could
// overflow an int.
long long distance_sq(const PixelRect& a, const PixelRect& b) {
    const long long dx = std::max({0LL, (long long)b.left - a.right, (long long)a.left - b.right});
    const long long dy = std::max({0LL, (long long)b.top - a.bottom, (long long)a.top - b.bottom});
    return dx * dx + dy * dy;
}

int round_px(double v) {
    return saturate_to_int(std::round(v));
}

// Moves the rectangle without resizing it; the width has to be read before left is overwritten.
PixelRect with_x(PixelRect r, int x) {
    const int w = r.width();
    r.left = x;
    r.right = x + w;
    return r;
}

// The region's bounding box on screen, none without a region.
std::optional<PixelRect> region_box_on_screen(const platform::WindowSystem& ws, std::string_view label,
                                              const PixelRect& rect) {
    // A failed read, a missing region and an empty one all end as none, so callers can't tell an
    // unshaped window from one that couldn't be read.
    auto region = ws.region(label);
    if (!region || !*region || (*region)->empty())
        return std::nullopt;
    PixelRect box = (**region).front();
    for (const PixelRect& r : **region)
        box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
               std::max(box.bottom, r.bottom)};
    // Region rectangles are relative to the window's outer top left corner; adding that corner
    // makes the box comparable with monitor bounds.
    return PixelRect{box.left + rect.left, box.top + rect.top, box.right + rect.left, box.bottom + rect.top};
}

// Tests the full monitor bounds and not the work area, so a tab lying under a taskbar still counts
// as shown.
bool any_monitor_shows(const std::vector<platform::Monitor>& monitors, const PixelRect& box) {
    return std::ranges::any_of(monitors, [&](const platform::Monitor& m) { return meets(m.bounds, box); });
}

}  // namespace

std::string window_missing(std::string_view label) {
    return fmt::format(fmt::runtime(kWindowMissing), label);
}

// False gives NotAbove and not Keep, so placing a window with this band states its level either
// way.
platform::ZBand band_for(bool on_top) {
    return on_top ? platform::ZBand::AboveAll : platform::ZBand::NotAbove;
}

std::string widget_metrics_json(const WidgetMetrics& m) {
    json::TextWriter w;
    w.begin_object();
    w.key("left"), w.float64(m.left);
    w.key("top"), w.float64(m.top);
    w.key("physicalLeft"), w.integer(m.physical_left);
    w.key("physicalTop"), w.integer(m.physical_top);
    w.key("clientLeftGap"), w.integer(m.client_left_gap);
    w.key("clientRightGap"), w.integer(m.client_right_gap);
    w.key("width"), w.float64(m.width);
    w.key("height"), w.float64(m.height);
    w.key("workLeft"), w.float64(m.work_left);
    w.key("workTop"), w.float64(m.work_top);
    w.key("workWidth"), w.float64(m.work_width);
    w.key("workHeight"), w.float64(m.work_height);
    w.key("scaleFactor"), w.float64(m.scale_factor);
    w.key("cursorInside"), w.boolean(m.cursor_inside);
    w.key("minimized"), w.boolean(m.minimized);
    w.key("cursorInRailGap"), w.boolean(m.cursor_in_rail_gap);
    w.key("leftButtonDown"), w.boolean(m.left_button_down);
    w.key("anyButtonDown"), w.boolean(m.any_button_down);
    w.key("nearRightEdge"), w.boolean(m.near_right_edge);
    w.key("nearLeftEdge"), w.boolean(m.near_left_edge);
    // Stays unset for windows other than the main one and for side rails, hence the optional
    // writer.
    w.key("nativeDockCollapsed"), w.optional_boolean(m.native_dock_collapsed);
    w.end_object();
    return w.take();
}

double scale_of_dpi(unsigned dpi) {
    // Never below 1, even for a DPI of 0, so dividing by the scale is always defined; 120 gives
    // 1.25.
    return dpi < 97 ? 1.0 : dpi / 96.0;
}

int edge_margin(double scale) {
    return round_px(4 * scale);
}

double rail_extent(const WindowPolicy& policy, RailPlacement p) {
    return is_side_rail(p) ? 144.0 : side_rail_width(policy);
}

double collapsed_tab_width(const WindowPolicy& policy, RailPlacement p) {
    // For "rail" this is 12 + 144 + 2 + 2. The final 2 has no counterpart in collapsed_tab_pixels,
    // whose parts add up to 158 at scale 1. Rounding there adds less than 2 physical pixels in
    // total and the scale is at least 1, so a tab of exactly that width still measures as
    // collapsed.
    return (p == RailPlacement::Rail ? 12 : 0) + rail_extent(policy, p) + (p == RailPlacement::LeftRail ? 12 : 2) + 2;
}

// Each part is rounded by itself because tab_region_rect subtracts the same rounded parts from the
// work edge; rounding the sum instead could leave the two a pixel apart. "rail" at 1.25 gives 180
// + 15 + ceil(2.5) = 198.
int collapsed_tab_pixels(const WindowPolicy& policy, RailPlacement p, double s) {
    return round_px(rail_extent(policy, p) * s) + round_px((p == RailPlacement::Rail ? 12 : 0) * s) +
           saturate_to_int(std::ceil(s * (p == RailPlacement::LeftRail ? 12 : 2)));
}

Result<platform::Monitor> nearest_monitor(const platform::WindowSystem& ws, const PixelRect& rect) {
    auto monitors = ws.monitors();
    if (!monitors)
        return std::unexpected(std::move(monitors.error()));
    if (monitors->empty())
        return std::unexpected(std::string(kMonitorUnreadable));
    const platform::Monitor* best = nullptr;
    long long best_area = 0;
    for (const auto& m : *monitors) {
        const PixelRect common = intersection(m.bounds, rect);
        // Widened before multiplying, as the product of two int sides may not fit an int.
        const long long area = common.empty() ? 0 : (long long)common.width() * common.height();
        // Strictly greater, so the monitor listed first wins a tie, and one that shares no area is
        // never chosen here.
        if (area > best_area)
            best = &m, best_area = area;
    }
    // Reached when the rectangle lies outside every monitor. The list is known not to be empty, so
    // the iterator can be dereferenced; the result is copied out before the list goes away.
    if (!best)
        best = &*std::ranges::min_element(*monitors, {}, [&](const platform::Monitor& m) { return distance_sq(m.bounds, rect); });
    return *best;
}

// Shrinks the size to the work area and slides top until the whole height fits: with work rows 0
// to 1040, height 600 and top 700 give y 440. The inner max calls keep the clamp bounds in order
// even for an empty work area, since std::clamp is undefined when low exceeds high. Any placement
// other than the two left ones gets the right edge, so a top placement needs its x replaced by the
// caller.
PixelRect docked_rect(const PixelRect& work, int top, int width, int height, RailPlacement p) {
    const int w = std::clamp(width, 1, std::max(1, work.width()));
    const int h = std::clamp(height, 1, std::max(1, work.height()));
    const int y = std::clamp(top, work.top, std::max(work.bottom - h, work.top));
    const bool left = p == RailPlacement::LeftRail || p == RailPlacement::LeftHidden;
    const int x = left ? work.left : work.right - w;
    return {x, y, x + w, y + h};
}

// Pins the window to the top edge and slides it sideways only as far as needed: in a work area 0
// to 1920 wide, a 400 wide window at left 1700 moves to 1520.
PixelRect top_docked_rect(const PixelRect& work, int left, int width, int height) {
    const int w = std::clamp(width, 1, std::max(1, work.width()));
    const int x = std::clamp(left, work.left, std::max(work.left, work.right - w));
    const int h = std::clamp(height, 1, std::max(1, work.height()));
    return {x, work.top, x + w, work.top + h};
}

Result<ClientFrame> read_client_frame(const platform::WindowSystem& ws, std::string_view label) {
    auto rect = ws.window_rect(label);
    if (!rect)
        return std::unexpected(std::move(rect.error()));
    auto client = ws.client_rect(label);
    if (!client)
        return std::unexpected(std::move(client.error()));
    auto origin = ws.client_origin(label);
    if (!origin)
        return std::unexpected(std::move(origin.error()));
    return ClientFrame{*rect, *client, *origin};
}

Result<int> align_client_left(const platform::WindowSystem& ws, std::string_view label, int edge) {
    auto rect = ws.window_rect(label);
    if (!rect)
        return std::unexpected(std::move(rect.error()));
    auto origin = ws.client_origin(label);
    if (!origin)
        return std::unexpected(std::move(origin.error()));
    // The bracket is minus the left frame width. An outer left of 100 with the client starting at
    // 108 gives -8 for edge 0, so the frame hangs over the edge and the client starts on it.
    return edge + (rect->left - origin->x);
}

Result<int> align_client_right(const platform::WindowSystem& ws, std::string_view label, int edge, int width) {
    auto frame = read_client_frame(ws, label);
    if (!frame)
        return std::unexpected(std::move(frame.error()));
    const auto* rect = &frame->rect;
    const auto* client = &frame->client;
    const auto* origin = &frame->origin;
    // The bracket is the right frame width at the window's current size. With an 8 pixel frame,
    // edge 1920 and outer width 408, x is 1520: the window ends at 1928 and its client area at
    // 1920. If the frame changes with the move, settle_client_right takes up the difference.
    return edge - width + (rect->right - (origin->x + client->width()));
}

// Meant to follow a placement: it measures the frame the window really has now, where
// align_client_right had to rely on the one before the move.
Result<> settle_client_right(platform::WindowSystem& ws, std::string_view label, int edge) {
    auto frame = read_client_frame(ws, label);
    if (!frame)
        return std::unexpected(std::move(frame.error()));
    const auto* rect = &frame->rect;
    const auto* client = &frame->client;
    const auto* origin = &frame->origin;
    const int shift = edge - (origin->x + client->width());
    // Already aligned, so a second placement is avoided.
    if (shift == 0)
        return {};
    return ws.place(label, with_x(*rect, rect->left + shift), platform::ZBand::Keep, false);
}

Result<TabSpan> tab_region_rect(const Docking& d, std::string_view label, int work_left, int work_right,
                                double scale, RailPlacement p) {
    auto frame = read_client_frame(d.ws, label);
    if (!frame)
        return std::unexpected(std::move(frame.error()));
    const auto* rect = &frame->rect;
    const auto* client = &frame->client;
    const auto* origin = &frame->origin;
    // The screen x where the client area has to start. For "rail" at scale 1.25 with the work area
    // ending at 1920 it is 1920 - 180 - 15 = 1725; the 198 pixel tab then ends at 1923, so its
    // trailing 3 pixels lie past the work edge.
    const int edge = p == RailPlacement::LeftRail
                         ? work_left
                         : work_right - round_px(rail_extent(d.policy, p) * scale) -
                               round_px((p == RailPlacement::Rail ? 12 : 0) * scale);
    // Left and right frame together, added so that the client area keeps the full tab width; a
    // negative difference counts as no frame.
    const int border = rect->width() - client->width();
    return TabSpan{rect->left + edge - origin->x, collapsed_tab_pixels(d.policy, p, scale) + std::max(border, 0)};
}

bool top_tab_collapsed(const platform::WindowSystem& ws, std::string_view label, double ui_scale) {
    auto rect = ws.window_rect(label);
    auto dpi = ws.dpi(label);
    if (!rect || !dpi)
        return false;
    auto box = region_box_on_screen(ws, label, *rect);
    // The limit of 40 logical pixels leaves room above the strip that apply_top_rail_region cuts:
    // at UI scale 1 and DPI scale 1.5 the strip is 48 + 3 = 51 pixels against a limit of 60. A
    // window without a region is not collapsed, however low it is.
    return box && box->height() <= std::ceil(ui_scale * 40 * scale_of_dpi(*dpi));
}

Result<> apply_top_rail_region(const Docking& d, std::string_view label) {
    auto frame = read_client_frame(d.ws, label);
    if (!frame)
        return std::unexpected(std::move(frame.error()));
    const auto* rect = &frame->rect;
    const auto* client = &frame->client;
    const auto* origin = &frame->origin;
    auto dpi = d.ws.dpi(label);
    if (!dpi)
        return std::unexpected(std::move(dpi.error()));
    const double s = scale_of_dpi(*dpi);
    // At 100 percent and DPI scale 1.25 this is 40 + 3 = 43 pixels. The strip never exceeds the
    // client height, but stays at least 1 so the region isn't empty in height when the client area
    // is.
    const int strip = std::clamp(saturate_to_int(std::ceil(32 * d.policy.ui_scale_percent / 100.0 * s)) +
                                     saturate_to_int(std::ceil(2 * s)),
                                 1, std::max(1, client->height()));
    // Region coordinates count from the outer corner, so the frame offset is added to reach the
    // client area.
    const int ox = origin->x - rect->left;
    const int oy = origin->y - rect->top;
    return d.ws.set_region(label, platform::Region{{ox, oy, ox + client->width(), oy + strip}}, true);
}

// For side rails the dock state's record decides first and the measured client width is the
// fallback. Hidden placements get false here; sample_dock_state takes their state from the
// policy's collapsed flag.
bool is_docked_collapsed(const Docking& d, std::string_view label, RailPlacement p) {
    if (is_side_rail(p)) {
        if (d.dock.is_collapsed_tab_window(label))
            return true;
        auto client = d.ws.client_rect(label);
        auto dpi = d.ws.dpi(label);
        // A zero width would otherwise pass the comparison below as a very narrow tab.
        if (!client || !dpi || client->width() == 0)
            return false;
        return client->width() / scale_of_dpi(*dpi) <= collapsed_tab_width(d.policy, p);
    }
    if (p == RailPlacement::TopRail)
        return top_tab_collapsed(d.ws, label, d.policy.ui_scale_percent / 100.0);
    return false;
}

bool cursor_over_window(const platform::WindowSystem& ws, std::string_view label, PixelPoint point) {
    auto rect = ws.window_rect(label);
    // Being inside the rectangle isn't enough, since another window may lie on top at that point.
    return rect && contains(*rect, point) && ws.window_at(point) == label;
}

bool cursor_in_rail_gap(const Docking& d, std::string_view label, PixelPoint point) {
    if (d.dock.is_collapsed_tab_window(label))
        return false;
    auto rect = d.ws.window_rect(label);
    if (!rect || !contains(*rect, point))
        return false;
    // The lock is held to the end of the function because shapes is a reference into the shared
    // state.
    auto lock = d.dock.lock_rail_tab_shapes();
    const RailTabShapes& shapes = d.dock.rail_tab_shapes(lock);
    // Gaps recorded for another window or another outer size no longer match what is on screen, so
    // they are ignored.
    if (shapes.window != label || shapes.outer_width != rect->width() || shapes.outer_height != rect->height())
        return false;
    const PixelPoint relative{point.x - rect->left, point.y - rect->top};
    return std::ranges::any_of(shapes.hover_gaps, [&](const PixelRect& gap) { return contains(gap, relative); });
}

bool pointer_interaction_active(const Docking& d) {
    const platform::MouseButtons b = d.ws.buttons();
    return d.dock.in_move_size_loop || d.dock.resize_running() || b.left || b.right || b.middle;
}

// The first failed read ends the sample with its error, so a reply is never partly filled. Plain
// sizes and positions are divided by the scale, while the physical and client gap fields stay in
// device pixels.
Result<WidgetMetrics> sample_dock_state(const Docking& d, std::string_view label) {
    auto dpi = d.ws.dpi(label);
    if (!dpi)
        return std::unexpected(std::move(dpi.error()));
    auto rect = d.ws.window_rect(label);
    if (!rect)
        return std::unexpected(std::move(rect.error()));
    auto client = d.ws.client_rect(label);
    if (!client)
        return std::unexpected(std::move(client.error()));
    auto pointer = d.ws.pointer();
    if (!pointer)
        return std::unexpected(std::move(pointer.error()));
    auto monitor = nearest_monitor(d.ws, *rect);
    if (!monitor)
        return std::unexpected(std::move(monitor.error()));
    auto origin = d.ws.client_origin(label);
    if (!origin)
        return std::unexpected(std::move(origin.error()));

    const double s = scale_of_dpi(*dpi);
    const int margin = edge_margin(s);
    const int client_left = origin->x;
    const int client_right = origin->x + client->width();
    const PixelRect& work = monitor->work;
    WidgetMetrics m;
    m.left = rect->left / s;
    m.top = rect->top / s;
    m.physical_left = rect->left;
    m.physical_top = rect->top;
    m.client_left_gap = client_left - work.left;
    m.client_right_gap = work.right - client_right;
    m.width = rect->width() / s;
    m.height = rect->height() / s;
    m.work_left = work.left / s;
    m.work_top = work.top / s;
    m.work_width = work.width() / s;
    m.work_height = work.height() / s;
    m.scale_factor = s;
    m.cursor_inside = cursor_over_window(d.ws, label, *pointer);
    m.minimized = d.ws.minimized(label);
    // Tested only when the cursor is not over the window itself, so the two cursor flags are never
    // both true.
    m.cursor_in_rail_gap = label == kMainLabel && !m.cursor_inside && cursor_in_rail_gap(d, label, *pointer);
    m.left_button_down = d.ws.buttons().left;
    // Wider than its name: it is also true during a move or size loop or a running resize with no
    // button held.
    m.any_button_down = pointer_interaction_active(d);
    // Either the outer or the client edge may be near. The test is one-sided, so a window reaching
    // past the edge counts too: a right side of 1925 against 1920 gives -5, which is within the
    // margin.
    m.near_right_edge = work.right - rect->right <= margin || work.right - client_right <= margin;
    m.near_left_edge = rect->left - work.left <= margin || client_left - work.left <= margin;
    if (label == kMainLabel) {
        const RailPlacement p = placement_of(d.policy);
        // Hidden placements report the policy's flag, the top rail is measured from its region,
        // and side rails leave the value unset.
        if (is_hidden_placement(p))
            m.native_dock_collapsed = d.policy.collapsed.load();
        else if (p == RailPlacement::TopRail)
            m.native_dock_collapsed = top_tab_collapsed(d.ws, label, d.policy.ui_scale_percent / 100.0);
    }
    return m;
}

// Must run after the move, because it compares the old rectangle with where the window is now. If
// that can't be read, nothing is repainted.
void redraw_uncovered_area(platform::WindowSystem& ws, std::string_view label, const PixelRect& old_rect) {
    auto now = ws.window_rect(label);
    if (!now)
        return;
    const PixelRect overlap = intersection(*now, old_rect);
    if (overlap.empty()) {
        ws.redraw_desktop(old_rect);
        return;
    }
    // The top and bottom strips take the full old width and the side strips only the rows of the
    // overlap, so no area is repainted twice. Moving a window from 0–100 to 30–130 on the same
    // rows leaves just the left strip, 0 to 30.
    const PixelRect strips[] = {
        {old_rect.left, old_rect.top, old_rect.right, overlap.top},
        {old_rect.left, overlap.bottom, old_rect.right, old_rect.bottom},
        {old_rect.left, overlap.top, overlap.left, overlap.bottom},
        {overlap.right, overlap.top, old_rect.right, overlap.bottom},
    };
    for (const PixelRect& strip : strips)
        if (!strip.empty())
            ws.redraw_desktop(strip);
}

// Failed reads count as on screen, so a window is not moved on missing information.
bool is_window_offscreen(const Docking& d, std::string_view label) {
    if (d.ws.minimized(label))
        return false;
    auto rect = d.ws.window_rect(label);
    if (!rect)
        return false;
    // Only the region of a collapsed tab is visible; its outer rectangle may still touch a monitor
    // when the tab itself does not.
    if (d.dock.is_collapsed_tab_window(label)) {
        auto box = region_box_on_screen(d.ws, label, *rect);
        auto monitors = d.ws.monitors();
        return box && monitors && !any_monitor_shows(*monitors, *box);
    }
    auto monitor = nearest_monitor(d.ws, *rect);
    return monitor && !meets(monitor->bounds, *rect);
}

void restore_offscreen_tab(const Docking& d, std::string_view label, RailPlacement p, bool on_top, bool show) {
    // The window is being dragged or sized; moving it now would work against the user.
    if (d.dock.in_move_size_loop)
        return;
    auto rect = d.ws.window_rect(label);
    if (!rect)
        return;
    auto monitor = nearest_monitor(d.ws, *rect);
    if (!monitor)
        return;
    const PixelRect& work = monitor->work;
    if (d.dock.is_collapsed_tab_window(label) && is_side_rail(p)) {
        auto box = region_box_on_screen(d.ws, label, *rect);
        auto monitors = d.ws.monitors();
        if (!box || !monitors || any_monitor_shows(*monitors, *box))
            return;
        // Measured from the visible box and not the outer rectangle, so the tab itself ends flush
        // with the edge: a box ending at 2158 with the work area ending at 1920 moves by -238.
        const int dx = p == RailPlacement::LeftRail ? work.left - box->left : work.right - box->right;
        const int top = std::clamp(box->top, work.top, std::max(work.bottom - box->height(), work.top));
        PixelRect target = with_x(*rect, rect->left + dx);
        // Both sides shift by the same amount, which keeps the window's height while the box is
        // brought into the work area.
        target.top += top - box->top;
        target.bottom += top - box->top;
        if (auto moved = d.ws.place(label, target, platform::ZBand::Keep, false); !moved) {
            std::fprintf(stderr, "恢复离屏页签位置失败：%s\n", moved.error().c_str());
            return;
        }
        redraw_uncovered_area(d.ws, label, *rect);
        return;
    }
    if (meets(*rect, monitor->bounds))
        return;
    const int width = std::min(work.width(), rect->width());
    const int height = std::min(work.height(), rect->height());
    PixelRect target;
    if (p == RailPlacement::TopRail) {
        target = top_docked_rect(work, rect->left, width, height);
    } else {
        target = docked_rect(work, rect->top, width, height, p);
        // Starts as an error so that a placement without alignment, or a failed one, keeps the x
        // from docked_rect.
        Result<int> x = std::unexpected(std::string());
        if (p == RailPlacement::Rail || p == RailPlacement::RightHidden)
            x = align_client_right(d.ws, label, work.right, target.width());
        else if (p == RailPlacement::LeftRail || p == RailPlacement::LeftHidden)
            x = align_client_left(d.ws, label, work.left);
        if (x)
            target = with_x(target, *x);
    }
    if (auto placed = d.ws.place(label, target, band_for(on_top), show); !placed)
        return;
    // Best effort: the window is already back on screen, so a failed correction is dropped.
    if (p == RailPlacement::Rail || p == RailPlacement::RightHidden)
        (void)settle_client_right(d.ws, label, work.right);
}

Result<WidgetMetrics> dock_window_to_edge(const Docking& d, std::string_view label, RailPlacement p, double width,
                                          double height, bool on_top, bool show) {
    // The tab's shape has to go first, or the expanded window would stay clipped to it.
    if (auto removed = d.ws.set_region(label, std::nullopt, false); !removed)
        return std::unexpected(std::move(removed.error()));
    if (label == kMainLabel)
        lift_tab_capture_exclusion(label);
    auto old = d.ws.window_rect(label);
    if (!old)
        return std::unexpected(std::move(old.error()));
    auto monitor = nearest_monitor(d.ws, *old);
    if (!monitor)
        return std::unexpected(std::string(kMonitorUnreadable));
    auto dpi = d.ws.dpi(label);
    if (!dpi)
        return std::unexpected(std::move(dpi.error()));
    const double s = scale_of_dpi(*dpi);
    const PixelRect& work = monitor->work;
    // The requested size is logical; it becomes physical here, before it is limited to the work
    // area.
    PixelRect target = docked_rect(work, old->top, round_px(width * s), round_px(height * s), p);
    if (p == RailPlacement::RightHidden) {
        auto x = align_client_right(d.ws, label, work.right, target.width());
        if (!x)
            return std::unexpected(std::move(x.error()));
        target = with_x(target, *x);
    } else if (p == RailPlacement::TopHidden) {
        // Replaces the right edge that docked_rect chose with the window's old left, kept within
        // the work area, and then pins the top.
        target = with_x(target, std::clamp(old->left, work.left, std::max(work.left, work.right - target.width())));
        const int h = target.height();
        target.top = work.top;
        target.bottom = work.top + h;
    } else if (p == RailPlacement::LeftHidden) {
        auto x = align_client_left(d.ws, label, work.left);
        if (!x)
            return std::unexpected(std::move(x.error()));
        target = with_x(target, *x);
    }
    if (auto placed = d.ws.place(label, target, band_for(on_top), show); !placed)
        return std::unexpected(std::move(placed.error()));
    // The x above used the frame measured before the move, so the right edge is checked again;
    // here, unlike in restore_offscreen_tab, a failure is reported.
    if (p == RailPlacement::RightHidden)
        if (auto settled = settle_client_right(d.ws, label, work.right); !settled)
            return std::unexpected(std::move(settled.error()));
    redraw_uncovered_area(d.ws, label, *old);
    // Sampled last, so the reply describes the window after every move.
    return sample_dock_state(d, label);
}

commands::Command widget_metrics_command() {
    return commands::command_for("widget_metrics")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            const Docking d{*context.state<platform::WindowSystem>(), *context.state<WindowPolicy>(),
                            *context.state<DockState>()};
            const auto& label = context.get<std::string>("label");
            // Checked first so that an unknown label gets its own message instead of whichever
            // read would fail.
            if (!d.ws.exists(label))
                return std::unexpected(commands::Json(window_missing(label)));
            auto metrics = sample_dock_state(d, label);
            if (!metrics)
                return std::unexpected(commands::Json(std::move(metrics.error())));
            return commands::Reply::ready(widget_metrics_json(*metrics));
        });
}

}  // namespace quorvelle::windows
