/*
 * Limits a window to the parts its page draws: the rail or its tabs, the panel column and the
 * floating note layer. The page sends measurements in its own units; they are scaled to physical
 * pixels, shifted from client to window coordinates and set as the window's region. Other commands
 * remove the region, or log the rail's geometry beside the native one without changing it.
 * `WindowPolicy` supplies the placement, while `DockState` tells of a running resize and keeps the
 * tab shapes of the last visible panel.
 */
#include "windows/interactive_region.h"

#include <algorithm>
#include <cmath>

#include "commands/command_catalogue.h"
#include "commands/diagnostics.h"
#include "json/reader.h"
#include "windows/dock_geometry.h"
#include "windows/edge_placement.h"
#include "windows/presentation.h"
#include "windows/rail_tab_shapes.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

namespace {

using platform::PixelRect;
using Numbers = std::vector<double>;

// Left and top edges are rounded down and right and bottom edges up, so a partly covered pixel
// stays inside the region. The saturating step matters because converting an out-of-range double
// to int is undefined in C++.
int floor_px(double v) {
    return saturate_to_int(std::floor(v));
}

int ceil_px(double v) {
    return saturate_to_int(std::ceil(v));
}

// Lets an absent argument and a NaN or infinite one take the same fallback.
bool finite(const double* v) {
    return v && std::isfinite(*v);
}

// Stops at the first element that isn't a number and returns that element's error; no partial list
// gets out.
Result<Numbers> read_numbers(const commands::Json& value) {
    if (!value.is_array())
        return std::unexpected(json::invalid_type(value, json::kExpectSequence));
    Numbers numbers;
    for (const auto& element : value) {
        auto number = json::read_f64(element);
        if (!number)
            return std::unexpected(std::move(number.error()));
        numbers.push_back(*number);
    }
    return numbers;
}

// When `length` is given, each inner list must have exactly that many numbers. The error text
// names 4, the only length in use here, so another length needs another text.
Result<std::vector<Numbers>> read_number_lists(const commands::Json& value, std::optional<std::size_t> length) {
    if (!value.is_array())
        return std::unexpected(json::invalid_type(value, json::kExpectSequence));
    std::vector<Numbers> lists;
    for (const auto& element : value) {
        auto numbers = read_numbers(element);
        if (!numbers)
            return std::unexpected(std::move(numbers.error()));
        if (length && numbers->size() != *length)
            return std::unexpected(json::invalid_length(numbers->size(), "4 numbers"));
        lists.push_back(std::move(*numbers));
    }
    return lists;
}

// Wraps a typed reader for the command's argument table, which takes `std::any`. The handler must
// ask for the same type that was stored: `Numbers` for `floatingBounds`, a vector of `Numbers` for
// the other two.
template <class T>
commands::RecordReader reader_of(Result<T> (*read)(const commands::Json&)) {
    return [read](const commands::Json& value) -> Result<std::any> {
        auto read_value = read(value);
        if (!read_value)
            return std::unexpected(std::move(read_value.error()));
        return std::any(std::move(*read_value));
    };
}

// Lists of any length pass here, unlike the gaps, which need four numbers each.
Result<std::vector<Numbers>> read_shapes(const commands::Json& value) {
    return read_number_lists(value, std::nullopt);
}

Result<std::vector<Numbers>> read_gaps(const commands::Json& value) {
    return read_number_lists(value, 4);
}

PixelRect moved(PixelRect r, int ox, int oy) {
    return {r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
}

commands::CommandResult refuse(std::string_view text) {
    return std::unexpected(commands::Json(std::string(text)));
}

// `rect` is the outer window on the screen, `ox` and `oy` the client area's offset inside it,
// `width` and `height` the client size. Regions are measured from the outer corner, so client
// rectangles need that offset added.
struct Frame {
    PixelRect rect;
    int ox = 0;
    int oy = 0;
    int width = 0;
    int height = 0;
    unsigned dpi = 96;
};

Result<Frame> read_frame(const platform::WindowSystem& ws, std::string_view label) {
    auto frame = read_client_frame(ws, label);
    if (!frame)
        return std::unexpected(std::move(frame.error()));
    const auto* rect = &frame->rect;
    const auto* client = &frame->client;
    const auto* origin = &frame->origin;
    auto dpi = ws.dpi(label);
    if (!dpi)
        return std::unexpected(std::move(dpi.error()));
    // A window at (100, 50) whose client area starts at (108, 81) on the screen gets the offset
    // (8, 31).
    return Frame{*rect, origin->x - rect->left, origin->y - rect->top, client->width(), client->height(), *dpi};
}

// Answers true when the region was set, and false when the moment or the page's measurements don't
// fit the window, in which case the present region stays. Bad arguments and failed window calls
// are errors.
commands::CommandResult set_window_interactive_region(commands::CommandContext& c) {
    const Docking d{*c.state<platform::WindowSystem>(), *c.state<WindowPolicy>(), *c.state<DockState>()};
    const auto& label = c.get<std::string>("label");
    const double rail_top = c.get<double>("railTop");
    const double rail_height = c.get<double>("railHeight");
    const double rail_width = c.get<double>("railWidth");
    const bool panel_visible = c.get<bool>("panelVisible");
    const bool rail_on_right = c.get<bool>("railOnRight");
    const double* rail_left = c.get_if<double>("railLeft");
    const double* viewport_width = c.get_if<double>("viewportWidth");
    const double* viewport_height = c.get_if<double>("viewportHeight");
    const double* viewport_scale = c.get_if<double>("viewportScale");
    const bool horizontal = c.get_if<bool>("railHorizontal") && *c.get_if<bool>("railHorizontal");
    const Numbers* floating = c.get_if<Numbers>("floatingBounds");
    static const std::vector<Numbers> kNone;
    const std::vector<Numbers>& shapes =
        c.get_if<std::vector<Numbers>>("railShapes") ? *c.get_if<std::vector<Numbers>>("railShapes") : kNone;
    const std::vector<Numbers>& gaps =
        c.get_if<std::vector<Numbers>>("railHoverGaps") ? *c.get_if<std::vector<Numbers>>("railHoverGaps") : kNone;
    const bool retain = c.get_if<bool>("retainSideRailViewport") && *c.get_if<bool>("retainSideRailViewport");

    // Only the main window goes through these transitions, so other labels are not held up by
    // them.
    if (label == kMainLabel && policy_transition_active(d.policy, d.ws.now_ms()))
        return commands::Json(false);
    if (!d.ws.exists(label))
        return refuse(window_missing(label));
    const RailPlacement p = placement_of(d.policy);
    const bool tab_mode = retain && label == kMainLabel;
    // Keeping the side rail's viewport makes sense only for bare tabs: a vertical rail at a side,
    // no panel, no floating layer, at least one shape, and the collapse switched on in the policy.
    // Anything else is refused before the window is touched.
    if (tab_mode && (horizontal || panel_visible || floating || shapes.empty() || !d.policy.webview_side_rail_collapse ||
                     !is_side_rail(p)))
        return refuse(kTabRegionMissing);
    if (d.dock.resize_running())
        return commands::Json(false);
    // Zero is accepted for the top but not for the width or height. Finiteness is tested as well
    // because comparisons with NaN are false and would let it through.
    if (!std::isfinite(rail_top) || !std::isfinite(rail_height) || !std::isfinite(rail_width) || rail_width <= 0 ||
        rail_height <= 0 || rail_top < 0)
        return refuse(kRegionArgumentsInvalid);

    // The web view fills the window's client area by its layout: nothing to fit here.
    auto frame = read_frame(d.ws, label);
    if (!frame)
        return refuse(frame.error());
    const int W = frame->width;
    const int H = frame->height;
    // The clamps further down use `W - 1` and `H - 1` as upper bounds, which requires at least one
    // pixel each way.
    if (W < 1 || H < 1)
        return commands::Json(false);
    // Detects measurements taken at another window size. At scale 1.5 a viewport 800 wide means
    // 1200 pixels: a client width of 1202 is accepted, 1203 answers false. Without a usable scale
    // the comparison is skipped.
    if (finite(viewport_scale) && *viewport_scale > 0) {
        if (viewport_width && (!std::isfinite(*viewport_width) || std::abs(*viewport_scale * *viewport_width - W) > 2))
            return commands::Json(false);
        if (viewport_height &&
            (!std::isfinite(*viewport_height) || std::abs(*viewport_scale * *viewport_height - H) > 2))
            return commands::Json(false);
    }
    // Pixels per page unit, taken from the real client size where the page gave its viewport: 1200
    // pixels over 800 units is 1.5. The window's DPI serves otherwise. The two axes are worked out
    // separately and may differ slightly.
    auto scale = [&](const double* viewport, int pixels) {
        if (finite(viewport) && *viewport > 0) {
            const double q = pixels / *viewport;
            if (std::isfinite(q) && q > 0)
                return q;
        }
        return scale_of_dpi(frame->dpi);
    };
    const double sx = scale(viewport_width, W);
    const double sy = scale(viewport_height, H);
    const int ox = frame->ox;
    const int oy = frame->oy;

    auto shapes_region = [&]() { return build_rail_tab_shapes(shapes, sx, sy, ox, oy, 2); };
    // Runs only after the region has been set, so a failed call doesn't change which window is
    // recorded as collapsed to tabs. Other windows than the main one have no such record.
    auto finish = [&]() -> commands::CommandResult {
        if (label == kMainLabel) {
            if (tab_mode) {
                d.dock.set_collapsed_tab_window(label);
                restore_docked_z_order(d.ws, label, d.policy.always_on_top);
            } else {
                d.dock.clear_collapsed_tab_window(label);
            }
        }
        return commands::Json(true);
    };
    // A rectangle from the client's top: the horizontal rails, with the floating note layer.
    auto rectangle_region = [&](int left, int right, int height) -> commands::CommandResult {
        Numbers overlay;
        if (floating) {
            // The layer is given as left, top, width, height, and is checked before the region is
            // touched, so bad bounds leave the window as it was.
            if (floating->size() != 4 || !std::ranges::all_of(*floating, [](double v) { return std::isfinite(v); }) ||
                (*floating)[2] <= 0 || (*floating)[3] <= 0)
                return refuse(kFloatingBoundsInvalid);
            overlay = *floating;
        }
        // The right edge is at least one pixel past the left, so even a rail reported outside the
        // client leaves a region that isn't empty.
        const int l = std::clamp(left, 0, W - 1);
        const int r = std::clamp(right, l + 1, W);
        platform::Region region{moved({l, 0, r, std::clamp(height, 1, H)}, ox, oy)};
        if (!overlay.empty()) {
            // With both scales 1.5, bounds of {10, 20, 100, 50} become left 15, top 30, right 165,
            // bottom 105. A layer lying wholly outside the client comes out empty and is left out.
            const PixelRect layer{std::clamp(floor_px(overlay[0] * sx), 0, W), std::clamp(floor_px(overlay[1] * sy), 0, H),
                                  std::min(ceil_px((overlay[0] + overlay[2]) * sx), W),
                                  std::min(ceil_px((overlay[1] + overlay[3]) * sy), H)};
            if (!layer.empty())
                region.push_back(moved(layer, ox, oy));
        }
        if (auto set = d.ws.set_region(label, std::move(region), true); !set)
            return refuse(set.error());
        return finish();
    };

    // A panel on a horizontal rail takes the full client area, so the rail's measurements don't
    // matter here.
    if (panel_visible && horizontal)
        return rectangle_region(0, W, H);
    // Tabs alone, for vertical and horizontal rails alike. A floating layer rules this branch out,
    // since the region built here holds only the shapes.
    if (!panel_visible && !floating && !shapes.empty()) {
        auto region = shapes_region();
        if (!region)
            return refuse(region.error());
        if (auto set = d.ws.set_region(label, std::move(*region), true); !set)
            return refuse(set.error());
        // Only after the new region is in place; on failure the timers keep running.
        stop_tab_timers(d.ws, label);
        return finish();
    }
    if (!panel_visible && horizontal) {
        // A rail without a reported left edge starts at 0. The height runs from the client's top
        // to the rail's bottom plus 2 units: top 4, height 36 and scale 1.5 give 60 + 3 = 63
        // pixels.
        const double from = finite(rail_left) ? *rail_left : 0;
        return rectangle_region(floor_px(from * sx), ceil_px(sx * (from + rail_width)),
                                ceil_px((rail_top + rail_height) * sy) + ceil_px(2 * sy));
    }

    // A vertical rail: the rail, and the panel column beside it while the panel shows.
    const int r = std::clamp(ceil_px(rail_width * sx), 1, W);
    // While the panel shows, a rail that fills the client or is much wider than the policy's side
    // rail can't be a matching measurement. With a policy width of 48 and scale 1.5 the limit is
    // 84 pixels; anything wider answers false.
    if (panel_visible && (r >= W || ceil_px(sx * (side_rail_width(d.policy) + 8)) < r))
        return commands::Json(false);
    const int top = std::clamp(floor_px(rail_top * sy), 0, H - 1);
    // Counted from the rounded top: top 10.5 and height 100 at scale 1.5 give 15 and 165. At least
    // one row is kept.
    const int bottom = std::clamp(ceil_px(top + rail_height * sy), top + 1, H);
    // The page's own left edge wins; without it the rail is put against the side it belongs to.
    const int left = std::clamp(finite(rail_left) ? floor_px(*rail_left * sx) : rail_on_right ? W - r : 0, 0, W - 1);
    // Widens a right-hand rail by 12 units while the panel is hidden. It only has an effect when
    // the reported left edge leaves room, as the right edge stops at the client's width.
    const int extension = rail_on_right && !panel_visible ? ceil_px(12 * sx) : 0;
    const int right = std::min(W, left + r + extension);
    const bool with_shapes = !shapes.empty();
    platform::Region region;
    if (!with_shapes) {
        region.push_back(moved({left, top, right, bottom}, ox, oy));
    } else {
        if (panel_visible) {
            // The strip between the rail and the window edge on its side. It may be 12 units at
            // interface scales up to 100 percent and 15 at 150 percent; a wider one means the
            // shapes don't sit where the open panel needs them, so the call answers false.
            const int free = rail_on_right ? W - (left + r) : left;
            const double border = std::max(6.0 * d.policy.ui_scale_percent / 100.0, 6.0) + 6;
            if (free > ceil_px(sx * border))
                return commands::Json(false);
        }
        auto built = shapes_region();
        if (!built)
            return refuse(built.error());
        region = std::move(*built);
    }
    if (panel_visible && r < W) {
        // The column reaches 6 units into the rail so that no gap opens between the two. With a
        // client 1200 wide, a rail 72 wide and scale 1.5, a left rail gives a column from 63 to
        // 1200, a right rail one from 0 to 1137.
        const int overlap = ceil_px(6 * sx);
        const int edge = with_shapes ? left : rail_on_right ? W - r : 0;
        const PixelRect column = rail_on_right ? PixelRect{0, 0, std::min(W, edge + std::min(r, overlap)), H}
                                               : PixelRect{std::min(W, std::max(edge + r - overlap, 0)), 0, W, H};
        if (!column.empty())
            region.push_back(moved(column, ox, oy));
    }
    // Asked a second time, right before the region is set, in case a resize began while it was
    // being worked out.
    if (d.dock.resize_running())
        return commands::Json(false);
    if (auto set = d.ws.set_region(label, std::move(region), true); !set)
        return refuse(set.error());
    if (panel_visible) {
        // Done after the region is set, so the stored shapes describe what is really in force. The
        // record is emptied first: a panel with a plain rail leaves none behind, while calls with
        // the panel hidden don't touch it.
        auto lock = d.dock.lock_rail_tab_shapes();
        RailTabShapes& stored = d.dock.rail_tab_shapes(lock);
        stored = RailTabShapes{};
        if (with_shapes) {
            // Shapes are kept in page units, the gaps already in window pixels. The outer size is
            // stored beside them, as those pixel values hold only for a window of that size.
            stored.shapes = shapes;
            stored.window = label;
            stored.hover_gaps = interactive_region_rects(gaps, sx, sy, ox, oy, W, H);
            stored.outer_width = frame->rect.width();
            stored.outer_height = frame->rect.height();
            stored.rail_on_right = rail_on_right;
        }
    }
    return finish();
}

commands::CommandResult clear_window_interactive_region(commands::CommandContext& c) {
    const Docking d{*c.state<platform::WindowSystem>(), *c.state<WindowPolicy>(), *c.state<DockState>()};
    const auto& label = c.get<std::string>("label");
    if (!d.ws.exists(label))
        return refuse(window_missing(label));
    if (auto removed = remove_panel_region(d, label); !removed)
        return refuse(removed.error());
    return commands::Json(nullptr);
}

// Logs what the page measured next to what the system reports, and changes nothing on the window.
// It accepts only the main window and finite numbers, with all but the left edge above zero.
commands::CommandResult record_rail_geometry(commands::CommandContext& c) {
    platform::WindowSystem& ws = *c.state<platform::WindowSystem>();
    const auto& label = c.get<std::string>("label");
    const double rail_left = c.get<double>("railLeft");
    const double rail_width = c.get<double>("railWidth");
    const double viewport_width = c.get<double>("viewportWidth");
    const double viewport_height = c.get<double>("viewportHeight");
    const double viewport_scale = c.get<double>("viewportScale");
    const double numbers[] = {rail_left, rail_width, viewport_width, viewport_height, viewport_scale};
    if (label != kMainLabel || !std::ranges::all_of(numbers, [](double v) { return std::isfinite(v); }) ||
        rail_width <= 0 || viewport_width <= 0 || viewport_height <= 0 || viewport_scale <= 0)
        return refuse(kRailGeometryInvalid);
    if (!ws.exists(label))
        return refuse(window_missing(label));
    auto frame = read_frame(ws, label);
    if (!frame)
        return refuse(frame.error());
    auto monitor = nearest_monitor(ws, frame->rect);
    if (!monitor)
        return refuse(monitor.error());
    auto region = ws.region(label);
    if (!region)
        return refuse(region.error());
    // A window without a region counts as its whole outer rectangle. With one, the box is the
    // smallest rectangle around all its parts, and stays all zero when the region has none.
    PixelRect box{0, 0, frame->rect.width(), frame->rect.height()};
    if (*region) {
        box = {};
        for (const PixelRect& r : **region)
            box = box.empty() ? r
                              : PixelRect{std::min(box.left, r.left), std::min(box.top, r.top),
                                          std::max(box.right, r.right), std::max(box.bottom, r.bottom)};
    }
    const PixelRect& o = frame->rect;
    const PixelRect& w = monitor->work;
    // The overflow flag allows half a unit on either side, so rounding in the page's layout
    // doesn't raise it.
    const nlohmann::json context = {
        {"viewport", {viewport_width, viewport_height, viewport_scale}},
        {"rail", {rail_left, rail_width}},
        {"railOverflowsViewport", rail_left + rail_width > viewport_width + 0.5 || rail_left < -0.5},
        {"native",
         {{"dpi", frame->dpi},
          {"outer", {o.left, o.top, o.right, o.bottom}},
          {"clientOrigin", {o.left + frame->ox, o.top + frame->oy}},
          {"clientSize", {frame->width, frame->height}},
          {"workArea", {w.left, w.top, w.right, w.bottom}},
          {"regionType", region_type(*region)},
          {"regionBox", {box.left, box.top, box.right, box.bottom}}}},
    };
    // Logging is optional: without the diagnostics state the command still succeeds.
    if (auto diagnostics = c.state<commands::Diagnostics>())
        diagnostics->log_event("window.left_rail_geometry", context);
    return commands::Json(nullptr);
}

}  // namespace

// Turns gaps given as left, top, right, bottom into window pixels. With both scales 1.5 and an
// offset of (8, 31), {10, 20, 30, 40} becomes {23, 61, 53, 91}.
std::vector<PixelRect> interactive_region_rects(const std::vector<std::vector<double>>& gaps, double sx, double sy,
                                                int ox, int oy, int client_width, int client_height) {
    std::vector<PixelRect> rects;
    // The limit counts positions in the list, so a malformed gap that is skipped still uses one
    // up.
    for (std::size_t i = 0; i < gaps.size() && i < kMaxHoverGaps; ++i) {
        const Numbers& g = gaps[i];
        if (g.size() != 4 || !std::ranges::all_of(g, [](double v) { return std::isfinite(v); }) || g[0] >= g[2] ||
            g[1] >= g[3])
            continue;
        // The edges are capped at the client size before the offset is added. A gap beyond the
        // right or bottom edge is kept with no width or height, not dropped.
        rects.push_back({ox + std::min(floor_px(g[0] * sx), client_width), oy + std::min(floor_px(g[1] * sy), client_height),
                         ox + std::min(ceil_px(g[2] * sx), client_width), oy + std::min(ceil_px(g[3] * sy), client_height)});
    }
    return rects;
}

// 1 is an empty region, 2 a single rectangle, 3 several, the same numbers Windows uses for region
// kinds. No region at all counts as 2, since the window is then one whole rectangle.
int region_type(const std::optional<platform::Region>& region) {
    if (!region)
        return 2;
    return region->empty() ? 1 : region->size() == 1 ? 2 : 3;
}

// The three list arguments get their own readers, matched by argument name, so malformed lists are
// turned down before the handler runs.
commands::Command set_window_interactive_region_command() {
    return commands::command_for("set_window_interactive_region",
                                 {{"floatingBounds", reader_of(&read_numbers)},
                                  {"railShapes", reader_of(&read_shapes)},
                                  {"railHoverGaps", reader_of(&read_gaps)}})
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(set_window_interactive_region);
}

commands::Command clear_window_interactive_region_command() {
    return commands::command_for("clear_window_interactive_region")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(clear_window_interactive_region);
}

// Declares only the window system, as the handler uses neither policy nor dock and looks for the
// diagnostics itself.
commands::Command record_rail_geometry_command() {
    return commands::command_for("record_rail_geometry")
        .state<platform::WindowSystem>("windowSystem")
        .run(record_rail_geometry);
}

}  // namespace quorvelle::windows
