/*
 * Docks a window to a screen edge as either an expanded panel or a collapsed tab. The two command
 * handlers read the policy and arguments, then pass rail placements to apply_collapsed_tab_region,
 * which computes a target rectangle in physical pixels, moves the window and returns freshly
 * sampled metrics. A side rail that shrinks may go through swap_region_and_move, which leaves the
 * window with an empty region until on_tab_timer fills in the tab shapes. The recorded shapes live
 * in DockState and are read under its lock, while the policy supplies the placement and the on-top
 * flag.
 */
#include "windows/edge_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/command_catalogue.h"
#include "windows/presentation.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

namespace {

using platform::PixelRect;

// Passed to hold_panel_expanded when dock_window expands the panel, except during a side rail
// resize.
constexpr std::uint64_t kExpandHoldMs = 350;

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3; saturation then covers values
// that an int cannot hold.
int round_px(double v) {
    return saturate_to_int(std::round(v));
}

// Each side has its own timer id because on_tab_timer works out the placement from the id alone.
unsigned tab_timer_of(RailPlacement p) {
    return p == RailPlacement::LeftRail ? kLeftRailTabTimer : kRailTabTimer;
}

// The rail tab shapes when they were recorded for this window and this side of it.
std::optional<std::vector<TabShape>> matching_shapes(const Docking& d, std::string_view label, RailPlacement p) {
    auto lock = d.dock.lock_rail_tab_shapes();
    const RailTabShapes& shapes = d.dock.rail_tab_shapes(lock);
    // The side matches when rail_on_right is true for LeftRail and false for any other placement.
    // Shapes recorded for the other side would be shifted from the wrong edge.
    if (!shapes.shapes || shapes.window != label || shapes.rail_on_right != (p == RailPlacement::LeftRail))
        return std::nullopt;
    // Returns a copy, so the caller can shift the shapes after the lock is gone without altering
    // the record.
    return shapes.shapes;
}

// Collapses a side rail behind an empty region; the tab timer applies the tab region afterwards.
Result<> swap_region_and_move(const Docking& d, std::string_view label, const PixelRect& target, RailPlacement p,
                              bool on_top, bool reveal) {
    auto present = d.ws.region(label);
    // Kept for the undo below. It is empty both when the window has no region and when the query
    // fails.
    const std::optional<platform::Region> old = present ? *present : std::nullopt;
    const unsigned timer = tab_timer_of(p);
    // The callback runs after this call has returned, so it captures an owned string instead of
    // the caller's view.
    const std::string window(label);
    const Docking owner = d;
    // The timer is set before the region is emptied. If it cannot be set, the region is left
    // alone, so the window is not hidden with nothing scheduled to bring the tab back.
    bool applied = static_cast<bool>(
        d.ws.set_timer(label, timer, kTabTimerPeriodMs, [owner, window, timer] { on_tab_timer(owner, window, timer); }));
    if (applied && !d.ws.set_region(label, platform::Region{}, true))
        applied = false;
    // Reached when either step failed; a timer left over from a failed set_region must not fire.
    if (!applied)
        d.ws.kill_timer(label, timer);
    // The move happens while the region is empty. If it is refused, the timer is stopped before
    // the old region returns, and the caller gets the move's error.
    if (auto moved = d.ws.place(label, target, band_for(on_top), reveal); !moved) {
        if (applied) {
            d.ws.kill_timer(label, timer);
            (void)d.ws.set_region(label, old, true);
        }
        return moved;
    }
    // With no empty region in place, no timer will follow, so the tab region is applied right
    // after the move. The window is already in position by then, so a failure is logged and the
    // collapse still succeeds.
    if (!applied)
        if (auto region = apply_rail_tab_region(d, label, p); !region)
            std::fprintf(stderr, "收起时应用页签区域失败：%s\n", region.error().c_str());
    return {};
}

}  // namespace

// Stops both sides' timers, so a caller need not know which side the pending collapse was on.
void stop_tab_timers(platform::WindowSystem& ws, std::string_view label) {
    ws.kill_timer(label, kRailTabTimer);
    ws.kill_timer(label, kLeftRailTabTimer);
}

// Reads the client frame and DPI afresh, so it has to run after the move that gives the window its
// collapsed size. Other placements, and windows without matching shapes, succeed with their region
// unchanged.
Result<> apply_rail_tab_region(const Docking& d, std::string_view label, RailPlacement p) {
    if (!is_side_rail(p))
        return {};
    auto shapes = matching_shapes(d, label, p);
    if (!shapes)
        return {};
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
    if (!shapes->empty()) {
        const TabShape& first = shapes->front();
        // Guards the indexing below: first[0] and first[2] are read, and element 0 of each shape
        // is written.
        if (std::ranges::any_of(*shapes, [](const TabShape& shape) { return shape.empty(); }) || first.size() < 3)
            return std::unexpected(std::string(kTabShapesInvalid));
        // A horizontal shift in logical units, taken from the first shape and applied to all of
        // them, so their spacing is kept. For LeftRail the first shape starts at 0. Otherwise its
        // right end lands ceil(2 * s) pixels inside the client width: at s = 1.5 and a client
        // width of 60, (60 - 3) / 1.5 is 38, so a shape with first[0] = 10 and first[2] = 20 moves
        // by 8.
        const double c = p == RailPlacement::LeftRail
                             ? -first[0]
                             : (client->width() - std::ceil(2 * s)) / s - (first[0] + first[2]);
        for (TabShape& shape : *shapes)
            shape[0] += c;
    }
    // The shapes are relative to the client area but a window region is relative to the window's
    // corner, so the distance between the two origins is passed along.
    auto region = build_rail_tab_shapes(*shapes, s, s, origin->x - rect->left, origin->y - rect->top, 2);
    if (!region)
        return std::unexpected(std::move(region.error()));
    return d.ws.set_region(label, std::move(*region), true);
}

void on_tab_timer(const Docking& d, std::string_view label, unsigned timer_id) {
    // The timer is periodic; killing it first makes this a single shot whichever way the checks
    // below go.
    d.ws.kill_timer(label, timer_id);
    const RailPlacement p = timer_id == kLeftRailTabTimer ? RailPlacement::LeftRail : RailPlacement::Rail;
    // The window may have been expanded or docked elsewhere during the wait.
    if (!is_docked_collapsed(d, label, p))
        return;
    auto region = d.ws.region(label);
    // Only a region that is still empty is replaced. No region, or one with content, means
    // something else has set it since the collapse, and that choice stands.
    if (!region || !*region || !(*region)->empty())
        return;
    if (auto applied = apply_rail_tab_region(d, label, p); !applied)
        std::fprintf(stderr, "收起时恢复页签区域失败：%s\n", applied.error().c_str());
}

// The region goes first; if that fails, the collapsed tab mark and the hover gaps stay as they
// were.
Result<> remove_panel_region(const Docking& d, std::string_view label) {
    if (auto removed = d.ws.set_region(label, std::nullopt, true); !removed)
        return removed;
    d.dock.clear_collapsed_tab_window(label);
    if (label == kMainLabel)
        lift_tab_capture_exclusion(label);
    auto lock = d.dock.lock_rail_tab_shapes();
    RailTabShapes& shapes = d.dock.rail_tab_shapes(lock);
    // The record may belong to another window, whose gaps must survive. The recorded shapes
    // themselves are kept for a later collapse.
    if (shapes.window == label)
        shapes.hover_gaps.clear();
    return {};
}

Result<WidgetMetrics> apply_collapsed_tab_region(const Docking& d, std::string_view label,
                                                 const TabRegionRequest& r) {
    // A collapse that arrives during a resize moves nothing and answers with the current state. An
    // expansion goes ahead.
    if (!r.expanded && d.dock.resize_running())
        return sample_dock_state(d, label);
    const RailPlacement p = r.placement;
    if (r.expanded) {
        // A pending collapse must not shape the window once it expands. The region is removed
        // before the move so that it does not clip the larger panel, and the collapsed mark is
        // cleared only if the removal worked.
        stop_tab_timers(d.ws, label);
        if (d.ws.set_region(label, std::nullopt, false))
            d.dock.clear_collapsed_tab_window(label);
    }
    // The rectangle before any move; the target, the shrink test and the final redraw all depend
    // on it.
    auto old = d.ws.window_rect(label);
    if (!old)
        return std::unexpected(std::move(old.error()));
    auto monitor = nearest_monitor(d.ws, *old);
    if (!monitor)
        return std::unexpected(std::move(monitor.error()));
    auto dpi = d.ws.dpi(label);
    if (!dpi)
        return std::unexpected(std::move(dpi.error()));
    const double s = scale_of_dpi(*dpi);
    const PixelRect& work = monitor->work;
    // The height stays between 1 and the work area's height: 800 logical at scale 1.5 gives 1200,
    // cut to 1040 on a work area that high. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    const int height_px = std::clamp(round_px(r.height * s), 1, std::max(1, work.height()));
    const double width_px = r.width * s;
    const bool side_resize = r.resize_side_rail && is_side_rail(p);

    PixelRect target;
    if (!side_resize) {
        if (p == RailPlacement::TopRail) {
            // The requested left is already in physical pixels, so it is not scaled. Without one
            // the window keeps its current left.
            const int left = r.top_rail_left ? saturate_to_int(double(*r.top_rail_left)) : old->left;
            target = top_docked_rect(work, left, round_px(width_px), height_px);
        } else if (!r.expanded) {
            auto tab = tab_region_rect(d, label, work.left, work.right, s, p);
            if (!tab)
                return std::unexpected(std::move(tab.error()));
            // Keeps the old top where it fits. With a work area from 0 to 1040, a height of 200
            // and an old top of 900, y becomes 840. If the tab is taller than the room available,
            // the work area's top wins.
            const int y = std::clamp(old->top, work.top, std::max(work.bottom - height_px, work.top));
            target = {tab->x, y, tab->x + tab->width, y + height_px};
        } else {
            target = docked_rect(work, old->top, round_px(width_px), height_px, p);
            // Placements that match neither branch below keep the left that docked_rect chose.
            Result<int> x = target.left;
            if (p == RailPlacement::Rail || p == RailPlacement::RightHidden)
                x = align_client_right(d.ws, label, work.right, target.width());
            else if (p == RailPlacement::LeftRail)
                x = align_client_left(d.ws, label, work.left);
            if (!x)
                return std::unexpected(std::move(x.error()));
            // The width is saved before left changes, because both edges are rewritten from it.
            const int w = target.width();
            target.left = *x;
            target.right = *x + w;
        }
    } else if (!r.expanded) {
        auto tab = tab_region_rect(d, label, work.left, work.right, s, p);
        if (!tab)
            return std::unexpected(std::move(tab.error()));
        // A side rail resize keeps the old top and bottom, so the requested height plays no part
        // here.
        target = {tab->x, old->top, tab->x + tab->width, old->bottom};
    } else {
        const int w = round_px(width_px);
        // The docked edge stays fixed and the other one moves. On the right, a window from 1500 to
        // 1920 resized to 300 becomes 1620 to 1920.
        const int x = p == RailPlacement::LeftRail ? old->left : old->right - w;
        target = {x, old->top, x + w, old->bottom};
    }

    // The empty region is used only when the window really shrinks and there are shapes to show
    // afterwards. Widths are compared in logical units, so 480 pixels at scale 1.5 count as 320.
    // In other cases the window is simply placed.
    const bool swap = !r.expanded && is_side_rail(p) && old->width() / s > collapsed_tab_width(d.policy, p) &&
                      matching_shapes(d, label, p).has_value();
    if (swap) {
        if (auto moved = swap_region_and_move(d, label, target, p, r.on_top, r.reveal); !moved)
            return std::unexpected(std::move(moved.error()));
    } else if (auto moved = d.ws.place(label, target, band_for(r.on_top), r.reveal); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    if (!r.expanded && p == RailPlacement::TopRail)
        if (auto strip = apply_top_rail_region(d, label); !strip)
            return std::unexpected(std::move(strip.error()));
    if (r.expanded) {
        // Runs after the move because it adjusts the placed window. A side rail resize skips it,
        // since its right edge was carried over from the old rectangle.
        if ((p == RailPlacement::Rail || p == RailPlacement::RightHidden) && !side_resize)
            if (auto settled = settle_client_right(d.ws, label, work.right); !settled)
                return std::unexpected(std::move(settled.error()));
        lift_tab_capture_exclusion(label);
    } else if (r.reveal && (is_side_rail(p) || p == RailPlacement::TopRail)) {
        restore_docked_z_order(d.ws, label, r.on_top);
    }
    redraw_uncovered_area(d.ws, label, *old);
    return sample_dock_state(d, label);
}

namespace {

Docking docking_of(const commands::CommandContext& context) {
    return {*context.state<platform::WindowSystem>(), *context.state<WindowPolicy>(), *context.state<DockState>()};
}

commands::CommandResult metrics_reply(Result<WidgetMetrics> metrics) {
    if (!metrics)
        return std::unexpected(commands::Json(std::move(metrics.error())));
    return commands::Reply::ready(widget_metrics_json(*metrics));
}

commands::CommandResult dock_window(commands::CommandContext& context) {
    const Docking d = docking_of(context);
    const auto& label = context.get<std::string>("label");
    const bool expanded = context.get<bool>("expanded");
    const bool* reveal_arg = context.get_if<bool>("revealWindow");
    const bool* resize_arg = context.get_if<bool>("resizeSideRail");
    const bool resize_side_rail = resize_arg && *resize_arg;
    // A missing revealWindow counts as true. Only an explicit false, or a surface that is not
    // ready, keeps the window from being revealed.
    const bool reveal = !(reveal_arg && !*reveal_arg) && surface_ready(d.policy);
    // The hold is taken before the checks below, so it applies even when the command then fails.
    if (expanded && !resize_side_rail)
        hold_panel_expanded(d.policy, kExpandHoldMs, d.ws.now_ms());
    // A side rail resize is refused with an error while another runs, whereas a plain collapse in
    // the same situation gets the current metrics.
    if (resize_side_rail && d.dock.resize_running())
        return std::unexpected(commands::Json(std::string(kPanelResizing)));
    if (!d.ws.exists(label))
        return std::unexpected(commands::Json(window_missing(label)));
    if (!expanded && d.dock.resize_running())
        return metrics_reply(sample_dock_state(d, label));

    const RailPlacement p = placement_of(d.policy);
    const double width = context.get<double>("width");
    const double height = context.get<double>("height");
    // Hidden placements have no tab: expanding docks the whole window to the edge, and collapsing
    // hides it.
    if (is_hidden_placement(p)) {
        if (expanded) {
            auto metrics = dock_window_to_edge(d, label, p, width, height, d.policy.always_on_top, reveal);
            if (metrics)
                d.policy.collapsed = false;
            return metrics_reply(std::move(metrics));
        }
        // Sampled before hiding, so the reply describes the window as it was while shown.
        auto sample = sample_dock_state(d, label);
        // The resize state is checked again after sampling; if one has begun, the window is not
        // hidden and a new sample is returned.
        if (!sample || d.dock.resize_running())
            return metrics_reply(d.dock.resize_running() ? sample_dock_state(d, label) : std::move(sample));
        d.policy.collapsed = true;
        if (auto hidden = hide_main_native(d.ws, label); !hidden)
            return std::unexpected(commands::Json(std::move(hidden.error())));
        return metrics_reply(std::move(sample));
    }
    TabRegionRequest request{.expanded = expanded,
                             .width = width,
                             .height = height,
                             .placement = p,
                             .on_top = d.policy.always_on_top,
                             .reveal = reveal,
                             .resize_side_rail = resize_side_rail};
    if (const auto* left = context.get_if<std::int64_t>("topRailLeft"))
        request.top_rail_left = *left;
    return metrics_reply(apply_collapsed_tab_region(d, label, request));
}

// Puts a collapsed window back at its edge and replies null. The top rail takes the full collapse
// path with its sampled size; other placements change only their horizontal position.
commands::CommandResult snap_collapsed_window(commands::CommandContext& context) {
    const Docking d = docking_of(context);
    const auto& label = context.get<std::string>("label");
    if (!d.ws.exists(label))
        return std::unexpected(commands::Json(window_missing(label)));
    const RailPlacement p = placement_of(d.policy);
    const bool on_top = d.policy.always_on_top;
    auto fail = [](std::string text) -> commands::CommandResult { return std::unexpected(commands::Json(std::move(text))); };
    if (p == RailPlacement::TopRail) {
        auto sample = sample_dock_state(d, label);
        if (!sample)
            return fail(std::move(sample.error()));
        auto done = apply_collapsed_tab_region(
            d, label,
            {.expanded = false, .width = sample->width, .height = sample->height, .placement = p, .on_top = on_top});
        if (!done)
            return fail(std::move(done.error()));
        return commands::Json(nullptr);
    }
    // A side rail already marked as the collapsed tab needs no move.
    if (is_side_rail(p) && d.dock.is_collapsed_tab_window(label))
        return commands::Json(nullptr);
    auto rect = d.ws.window_rect(label);
    if (!rect)
        return fail(std::move(rect.error()));
    auto monitor = nearest_monitor(d.ws, *rect);
    if (!monitor)
        return fail(std::move(monitor.error()));
    auto dpi = d.ws.dpi(label);
    if (!dpi)
        return fail(std::move(dpi.error()));
    auto tab = tab_region_rect(d, label, monitor->work.left, monitor->work.right, scale_of_dpi(*dpi), p);
    if (!tab)
        return fail(std::move(tab.error()));
    // The window is not moved under an active pointer interaction; the command still succeeds.
    if (!pointer_interaction_active(d)) {
        const PixelRect target{tab->x, rect->top, tab->x + tab->width, rect->bottom};
        if (auto moved = d.ws.place(label, target, band_for(on_top), false); !moved)
            return fail(std::move(moved.error()));
        redraw_uncovered_area(d.ws, label, *rect);
    }
    return commands::Json(nullptr);
}

}  // namespace

// docking_of dereferences these three states, so both command declarations must keep listing them.
commands::Command dock_window_command() {
    return commands::command_for("dock_window")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(dock_window);
}

commands::Command snap_collapsed_window_command() {
    return commands::command_for("snap_collapsed_window")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(snap_collapsed_window);
}

}  // namespace quorvelle::windows
