/*
 * Polls the pointer and the window geometry to tuck a docked main window away at its screen edge
 * and bring it back. round posts at most one tick at a time; tick, under the mutex, sends hidden
 * placements to hidden_step on every round and rail placements to rail_step on slow rounds. Their
 * outcome goes through report, which updates the policy and emits the events. state_ carries the
 * debounce, the last pointer sample and the reveal time from tick to tick. The command at the end
 * does the rail collapse on request, without the debounce.
 */
#include "windows/edge_docking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/command_catalogue.h"
#include "windows/edge_placement.h"
#include "windows/presentation.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

namespace {

using platform::PixelPoint;
using platform::PixelRect;

// Moves the rectangle sideways and keeps its width: 100..400 moved to 0 becomes 0..300.
PixelRect at_x(PixelRect r, int x) {
    const int w = r.width();
    r.left = x;
    r.right = x + w;
    return r;
}

bool is_left(RailPlacement p) {
    return p == RailPlacement::LeftHidden || p == RailPlacement::LeftRail;
}

// The window tries its own edge and the client area's edge against the work area's.
struct Edges {
    int window_gap = 0;
    int client_gap = 0;
};

// Both gaps are absolute, so overshooting the edge counts like falling short of it. With the work
// area starting at 0, a window at -7 whose client area starts at 0 has a window gap of 7 and a
// client gap of 0. A failed client query is returned as the error.
Result<Edges> edge_gaps(const platform::WindowSystem& ws, std::string_view label, const PixelRect& rect,
                        const PixelRect& work, bool left) {
    auto client = ws.client_rect(label);
    if (!client)
        return std::unexpected(std::move(client.error()));
    auto origin = ws.client_origin(label);
    if (!origin)
        return std::unexpected(std::move(origin.error()));
    if (left)
        return Edges{std::abs(rect.left - work.left), std::abs(origin->x - work.left)};
    return Edges{std::abs(work.right - rect.right), std::abs(work.right - (origin->x + client->width()))};
}

// A foreground window of another program covering the monitor, not a maximized one and not the shell.
bool fullscreen_in_front(const platform::WindowSystem& ws, const PixelRect& monitor) {
    // No foreground window, or one whose facts cannot be read, counts as no fullscreen window, so
    // a failed lookup does not block a reveal.
    auto id = ws.foreground();
    if (!id)
        return false;
    auto facts = ws.window_facts(*id);
    if (!facts || facts->label == kMainLabel || facts->minimized || facts->maximized || facts->shell)
        return false;
    const PixelRect& r = facts->rect;
    return facts->fullscreen ||
           (r.left <= monitor.left && r.top <= monitor.top && r.right >= monitor.right && r.bottom >= monitor.bottom);
}

// Where the segment between two samples crosses the monitor's edge line of p, along that line.
std::optional<double> edge_crossing(RailPlacement p, const PixelRect& monitor, PixelPoint a, PixelPoint b) {
    const bool top = p == RailPlacement::TopHidden;
    const double line = top ? monitor.top : is_left(p) ? monitor.left : monitor.right;
    const double a_across = top ? a.y : a.x;
    const double b_across = top ? b.y : b.x;
    // A positive product means both samples lie on the same side of the line; a sample exactly on
    // it still counts as a crossing. The equality test also keeps the division below from dividing
    // by zero.
    if (a_across == b_across || (a_across - line) * (b_across - line) > 0)
        return std::nullopt;
    // For a right edge at 1920 and samples (1900, 300) and (1940, 340), t is 20 / 40 = 0.5 and the
    // crossing lies at y = 320.
    const double t = (line - a_across) / (b_across - a_across);
    const double a_along = top ? a.x : a.y;
    const double b_along = top ? b.x : b.y;
    return a_along + t * (b_along - a_along);
}

}  // namespace

// A wish first seen at 1000 gives false until 1119 and true from 1120. The pending entry survives
// a true result, so callers reset it themselves before they act.
bool debounce_collapse(EdgeDockState& state, RailPlacement p, bool wish, std::uint64_t now) {
    if (!wish) {
        state.collapse_pending.reset();
        return false;
    }
    // The times are unsigned: without the first comparison, a clock reading earlier than `since`
    // would wrap to a huge span and collapse at once.
    if (state.collapse_pending && state.collapse_pending->placement == p)
        return now >= state.collapse_pending->since && now - state.collapse_pending->since >= kCollapseDebounceMs;
    // A first wish or a changed placement starts the wait from zero, so time gathered for one edge
    // is not spent on another.
    state.collapse_pending = PendingCollapse{p, now};
    return false;
}

// Measured from the monitor's bounds, not the work area, and half open: on a monitor spanning
// 0..1920 the right strip covers x 1916 to 1919. Any placement other than LeftHidden and TopHidden
// is handled as the right edge.
bool in_edge_strip(RailPlacement p, PixelPoint q, const PixelRect& m, const PixelRect& r) {
    if (p == RailPlacement::LeftHidden)
        return q.x >= m.left && q.x < m.left + kEdgeStripPixels && q.y >= r.top && q.y < r.bottom;
    if (p == RailPlacement::TopHidden)
        return q.y >= m.top && q.y < m.top + kEdgeStripPixels && q.x >= r.left && q.x < r.right;
    return q.x >= m.right - kEdgeStripPixels && q.x < m.right && q.y >= r.top && q.y < r.bottom;
}

// Empty when the window touches the monitor edge. If the window starts at 48 on a monitor starting
// at 0, the gap covers x 0 to 47, which lets the pointer cross that space without losing the
// panel.
bool in_edge_gap(RailPlacement p, PixelPoint q, const PixelRect& m, const PixelRect& r) {
    if (p == RailPlacement::LeftHidden)
        return q.y >= r.top && q.y < r.bottom && q.x >= m.left && q.x < r.left;
    if (p == RailPlacement::TopHidden)
        return q.x >= r.left && q.x < r.right && q.y >= m.top && q.y < r.top;
    return q.y >= r.top && q.y < r.bottom && q.x >= r.right && q.x < m.right;
}

Result<HoverOutcome> evaluate_edge_hover(const Docking& d, std::string_view label, bool on_top, EdgeDockState* state,
                                         std::uint64_t now) {
    auto forget = [&] {
        if (state)
            state->collapse_pending.reset();
    };
    // While the window is out of sight or the pointer is busy, the pending wish is dropped as
    // well, so the debounce starts afresh afterwards.
    if (!d.ws.visible(label) || d.ws.minimized(label) || pointer_interaction_active(d)) {
        forget();
        return HoverOutcome::NoChange;
    }
    auto rect = d.ws.window_rect(label);
    if (!rect)
        return std::unexpected(std::move(rect.error()));
    auto pointer = d.ws.pointer();
    if (!pointer)
        return std::unexpected(std::move(pointer.error()));
    if (top_tab_collapsed(d.ws, label, d.policy.ui_scale_percent / 100.0)) {
        forget();
        return HoverOutcome::NoChange;
    }
    auto monitor = nearest_monitor(d.ws, *rect);
    if (!monitor)
        return std::unexpected(std::move(monitor.error()));
    const bool over = cursor_over_window(d.ws, label, *pointer);
    bool wish = false;
    // Only a window within 2 pixels of the work area's top may wish to collapse. With `state`, any
    // other position passes a false wish on to the debounce, which clears the pending entry;
    // without it the function returns here.
    if (std::abs(rect->top - monitor->work.top) < 3) {
        wish = !over;
        if (!state && over)
            return HoverOutcome::NoChange;
    } else if (!state) {
        return HoverOutcome::NoChange;
    }
    if (state) {
        if (!debounce_collapse(*state, RailPlacement::TopRail, wish, now))
            return HoverOutcome::NoChange;
        state->collapse_pending.reset();
    }
    // From here the collapse is decided. The stacking is repaired only after the strip region was
    // applied, and a failure to apply it is returned without reporting a collapse.
    if (auto strip = apply_top_rail_region(d, label); !strip)
        return std::unexpected(std::move(strip.error()));
    restore_docked_z_order(d.ws, label, on_top);
    return HoverOutcome::Collapsed;
}

void check_pending_panel_request(const Docking& d, commands::AppHandle& app) {
    if (!d.policy.settings_panel_hold || d.policy.settings_window_open)
        return;
    if (!d.ws.exists(kMainLabel))
        return;
    auto release = [&] {
        d.policy.dialog_hold = false;
        // The exchange lets the event go out only when the hold was really set, so releasing twice
        // emits it once.
        if (d.policy.settings_panel_hold.exchange(false))
            app.emit("settings-panel-hold", false);
    };
    // A panel that is not on screen cannot keep a hold, so it is released without waiting for a
    // click.
    if (d.policy.main_hidden || !d.ws.visible(kMainLabel)) {
        release();
        return;
    }
    auto sample = sample_dock_state(d, kMainLabel);
    if (!sample)
        return;
    // The flags are read again because the sampling came in between. A pressed button releases the
    // hold when no dialog is open and the pointer is outside; with dialog_hold set, a press inside
    // the panel releases it too.
    if (d.policy.settings_panel_hold && !d.policy.settings_window_open &&
        (sample->left_button_down || sample->any_button_down) && d.policy.open_dialogs == 0 &&
        (!sample->cursor_inside || d.policy.dialog_hold))
        release();
}

void EdgeDocking::round(const Post& post) {
    // Yields 1, 2, 3, 4, 0, so every fifth call is a slow round. The counter moves even when the
    // round is then skipped, and it has no lock, so calls to round must not overlap.
    round_ = (round_ + 1) % kSlowRoundEvery;
    if (in_flight_.exchange(true))
        return;
    const bool slow = round_ == 0;
    // A refused post will never run a tick, so the flag has to be cleared here or every later
    // round would be skipped. The posted function holds `this`: the object must outlive it.
    if (!post([this, slow] { tick(slow); }))
        in_flight_ = false;
}

void EdgeDocking::tick(bool slow_round) {
    std::lock_guard lock(mutex_);
    // Clears the in-flight flag on every way out of the tick, early returns included; otherwise no
    // further tick would be posted.
    struct Landing {
        std::atomic<bool>& flag;
        ~Landing() { flag = false; }
    } landing{in_flight_};

    check_pending_panel_request(d_, app_);
    auto forget_edge = [this] {
        state_.collapse_pending.reset();
        state_.last_edge_sample.reset();
        state_.revealed_at.reset();
    };
    if (d_.policy.main_hidden) {
        forget_edge();
        // Enforces the hidden state on each round: a window that became visible meanwhile is
        // hidden again, and no docking step runs.
        if (d_.ws.visible(kMainLabel))
            (void)d_.ws.hide(kMainLabel);
        return;
    }
    // Docking goes on only when the answer equals false; any other value forgets the edge memory
    // and ends the tick.
    if (main_surface_login_state(d_.policy) != false) {
        forget_edge();
        return;
    }
    // A failed clock reads as 0. The debounce and the crossing check both compare before
    // subtracting, so this delays them instead of triggering them.
    const std::uint64_t now = d_.ws.now_ms().value_or(0);
    const RailPlacement p = placement_of(d_.policy);
    if (is_hidden_placement(p)) {
        report(hidden_step(p, now), false);
        return;
    }
    // Samples and reveal times belong to hidden placements. Dropping them here keeps an old sample
    // from counting as a crossing when such a placement returns.
    state_.last_edge_sample.reset();
    state_.revealed_at.reset();
    // Done on fast rounds too, so a hold that begins and ends between two slow rounds still
    // restarts the debounce.
    if (auto_collapse_held(d_.policy, d_.ws.now_ms()) || !d_.policy.enabled)
        state_.collapse_pending.reset();
    if (slow_round)
        report(rail_step(p, now), true);
}

void EdgeDocking::report(Report outcome, bool rail) {
    if (outcome == Report::None)
        return;
    // Only hidden placements change policy.collapsed. A rail collapse is announced by the event
    // further down and leaves that flag alone.
    if (!rail && outcome == Report::Hidden)
        d_.policy.collapsed = true;
    else if (!rail && outcome == Report::Expanded)
        d_.policy.collapsed = false;
    // The policy may have turned to hidden during the step; the window is then hidden again and no
    // event follows.
    if (d_.policy.main_hidden) {
        (void)d_.ws.hide(kMainLabel);
        return;
    }
    if (outcome == Report::Hidden || outcome == Report::Collapsed)
        app_.emit_to(kMainLabel, "native-window-collapsed", nullptr);
    else if (outcome == Report::Expanded && !rail)
        app_.emit_to(kMainLabel, "native-window-expanded", nullptr);
}

// Works in three stages: a window that is not shown goes to reveal, a shown one lying off the
// monitor is moved back, and a shown one in place gets the hide check. Failed queries mostly end
// in Report::None, which changes nothing and leaves the work to the next tick.
EdgeDocking::Report EdgeDocking::hidden_step(RailPlacement p, std::uint64_t now) {
    platform::WindowSystem& ws = d_.ws;
    const std::string_view L = kMainLabel;
    auto pointer = ws.pointer();
    if (!pointer)
        return Report::None;
    const bool hidden = d_.policy.collapsed;
    const bool visible = ws.visible(L);
    const bool minimized = ws.minimized(L);
    const bool shown = !hidden && !minimized && visible;
    const bool off = !d_.policy.enabled || auto_collapse_held(d_.policy, ws.now_ms());
    // This only clears the pending collapse; it does not stop a reveal. A hidden panel can still
    // be brought out at the edge while collapsing is held or disabled.
    if (off || !shown) {
        state_.collapse_pending.reset();
        if (hidden && visible && !minimized) {
            // Something else showed the panel.
            state_.last_edge_sample.reset();
            state_.revealed_at.reset();
            restore_docked_z_order(ws, L, d_.policy.always_on_top);
            return Report::Expanded;
        }
    }
    const bool may_mark_hidden = !hidden;

    auto rect = ws.window_rect(L);
    if (!rect)
        return Report::None;
    auto monitor = nearest_monitor(ws, *rect);
    if (!monitor)
        return Report::None;
    const PixelRect& work = monitor->work;
    auto dpi = ws.dpi(L);
    // 96 is the Windows DPI at 100% scaling, used when the window's own value cannot be read.
    const int margin = edge_margin(scale_of_dpi(dpi ? *dpi : 96));

    // A window minimized while not marked as hidden is offered to reveal only if its rectangle
    // still lies near its edge, within three margins, and meets the monitor. If the gaps cannot be
    // read, `near` stays false and it is left minimized.
    if (minimized && !hidden && visible) {
        bool near = false;
        if (p == RailPlacement::TopHidden) {
            near = std::abs(rect->top - work.top) <= 3 * margin;
        } else if (auto gaps = edge_gaps(ws, L, *rect, work, is_left(p))) {
            near = gaps->window_gap <= 3 * margin;
        }
        if (!near || !meets(*rect, monitor->bounds)) {
            state_.last_edge_sample.reset();
            state_.revealed_at.reset();
            return Report::None;
        }
        return reveal(p, *monitor, *rect, *pointer, may_mark_hidden, now);
    }
    if (!shown)
        return reveal(p, *monitor, *rect, *pointer, may_mark_hidden, now);

    if (!meets(*rect, monitor->bounds)) {
        // Back onto the monitor first, without activating or restacking.
        PixelRect back = *rect;
        // A size larger than the work area is cut down to it. With a work area of 0..1920, a 400
        // pixel wide top panel at 2500 comes back at 1520. The std::max in the clamps keeps the
        // upper bound from falling below the lower one, which std::clamp requires.
        const int w = std::min(rect->width(), work.width());
        const int h = std::min(rect->height(), work.height());
        back.right = back.left + w;
        back.bottom = back.top + h;
        Result<int> x = back.left;
        if (p == RailPlacement::RightHidden)
            x = align_client_right(ws, L, work.right, w);
        else if (p == RailPlacement::LeftHidden)
            x = align_client_left(ws, L, work.left);
        else
            x = std::clamp(rect->left, work.left, std::max(work.left, work.right - w));
        if (!x)
            return Report::None;
        back = at_x(back, *x);
        const int y = p == RailPlacement::TopHidden ? work.top
                                                    : std::clamp(rect->top, work.top, std::max(work.top, work.bottom - h));
        back.top = y;
        back.bottom = y + h;
        if (!ws.place(L, back, platform::ZBand::Keep, false))
            return Report::None;
        if (p == RailPlacement::RightHidden)
            (void)settle_client_right(ws, L, work.right);
        // Read again because the checks below need the position the window really took, not the
        // requested one.
        rect = ws.window_rect(L);
        if (!rect)
            return Report::None;
    }

    // The hide check of a shown panel.
    state_.last_edge_sample.reset();
    if (off) {
        state_.revealed_at.reset();
        state_.collapse_pending.reset();
        return Report::None;
    }
    bool away = false;
    if (p == RailPlacement::TopHidden) {
        away = std::abs(rect->top - work.top) > 2;
    } else {
        auto gaps = edge_gaps(ws, L, *rect, work, is_left(p));
        if (!gaps)
            return Report::None;
        // The panel counts as away only when both gaps exceed the margin: with a margin of 10,
        // gaps of 12 and 4 still mean docked.
        away = margin < gaps->window_gap && margin < gaps->client_gap;
    }
    const bool strip = in_edge_strip(p, *pointer, monitor->bounds, *rect);
    const bool gap = in_edge_gap(p, *pointer, monitor->bounds, *rect);
    if (!away && (strip || gap))
        restore_docked_z_order(ws, L, d_.policy.always_on_top);
    bool wish = false;
    // The pointer over the panel or in the gap keeps it open, and so does a panel moved off its
    // edge, which also gives up its grace period.
    if (cursor_over_window(ws, L, *pointer) || gap || away) {
        if (away)
            state_.revealed_at.reset();
    } else if ((state_.revealed_at && now - *state_.revealed_at < kCrossingGraceMs) || strip) {
        wish = false;
    } else {
        // Reached only with the pointer clear of panel, gap and strip, and outside the 350 ms
        // grace after a crossing reveal.
        wish = !pointer_interaction_active(d_);
    }
    if (!debounce_collapse(state_, p, wish, now))
        return Report::None;
    state_.collapse_pending.reset();
    // After a failed hide policy.collapsed stays false, and the debounce runs in full again
    // because its entry is already gone.
    if (!ws.hide(L))
        return Report::None;
    return Report::Hidden;
}

EdgeDocking::Report EdgeDocking::reveal(RailPlacement p, const platform::Monitor& monitor, const PixelRect& rect,
                                        PixelPoint pointer, bool may_mark_hidden, std::uint64_t now) {
    platform::WindowSystem& ws = d_.ws;
    const std::string_view L = kMainLabel;
    const PixelRect& work = monitor.work;
    // The place where the panel will dock. The pointer is tested against it rather than the
    // present rectangle, which may lie elsewhere.
    const PixelRect target = p == RailPlacement::TopHidden
                                 ? top_docked_rect(work, rect.left, rect.width(), rect.height())
                                 : docked_rect(work, rect.top, rect.width(), rect.height(), p);

    bool crossed = false;
    // Copied before the current sample replaces it; the pair forms the segment checked for a
    // crossing.
    const std::optional<EdgeSample> previous = state_.last_edge_sample;
    state_.last_edge_sample = EdgeSample{monitor.bounds, p, pointer, now};
    // A quick pointer can jump over the 4-pixel strip onto a neighbouring monitor between two
    // ticks. The pair counts only for the same placement and monitor, at most 200 ms apart, with
    // exactly one of the points inside the monitor.
    if (previous && previous->placement == p && previous->monitor == monitor.bounds && now >= previous->at &&
        now - previous->at <= kCrossingSpanMs &&
        contains(monitor.bounds, previous->pointer) != contains(monitor.bounds, pointer)) {
        if (auto along = edge_crossing(p, monitor.bounds, previous->pointer, pointer)) {
            crossed = p == RailPlacement::TopHidden ? *along >= target.left && *along < target.right
                                                     : *along >= target.top && *along < target.bottom;
        }
    }
    const bool from_edge = in_edge_strip(p, pointer, monitor.bounds, target) ||
                           in_edge_gap(p, pointer, monitor.bounds, target);
    // An invisible window that the policy does not yet mark as hidden is reported as Hidden, so
    // that report brings policy.collapsed into line.
    const Report quiet = !ws.visible(L) && may_mark_hidden ? Report::Hidden : Report::None;
    if (!from_edge && !crossed)
        return quiet;
    if (d_.policy.pause_edge_fullscreen && fullscreen_in_front(ws, monitor.bounds))
        return quiet;

    // Reveal errors stay native: the next round tries again.
    if (ws.minimized(L) && (!ws.restore(L) || ws.minimized(L)))
        return Report::None;
    Result<int> x = target.left;
    if (p == RailPlacement::RightHidden)
        x = align_client_right(ws, L, work.right, target.width());
    else if (p == RailPlacement::LeftHidden)
        x = align_client_left(ws, L, work.left);
    if (!x)
        return Report::None;
    if (!ws.place(L, at_x(target, *x), band_for(d_.policy.always_on_top), true))
        return Report::None;
    if (p == RailPlacement::RightHidden)
        (void)settle_client_right(ws, L, work.right);
    // Success is judged by the window's actual state, so Expanded is not reported for a window
    // that stayed invisible or minimized.
    if (!ws.visible(L) || ws.minimized(L))
        return Report::None;
    state_.last_edge_sample.reset();
    // After a crossing the pointer is already past the strip, and the hide check would soon close
    // the panel again; the stored time grants the grace period. A reveal from the strip or gap
    // needs none, since the pointer there holds the panel open.
    if (crossed && !from_edge)
        state_.revealed_at = now;
    else
        state_.revealed_at.reset();
    restore_docked_z_order(ws, L, d_.policy.always_on_top);
    return Report::Expanded;
}

// Runs in order: restore a minimized tab, show an invisible window, repair an offscreen one, then
// consider collapsing. The repairs come before the held and enabled test, so they also run while
// collapsing is switched off.
EdgeDocking::Report EdgeDocking::rail_step(RailPlacement p, std::uint64_t now) {
    platform::WindowSystem& ws = d_.ws;
    const std::string_view L = kMainLabel;
    const bool on_top = d_.policy.always_on_top;

    if (is_side_rail(p) && d_.dock.is_collapsed_tab_window(L) && ws.visible(L) && ws.minimized(L)) {
        auto restore_tab = [&]() -> Result<bool> {
            TabRestoreThrottle& throttle = throttle_;
            std::lock_guard guard(throttle.mutex);
            if (throttle.window == L && throttle.at && now >= *throttle.at && now - *throttle.at < kTabRestoreThrottleMs)
                return false;
            throttle.window = std::string(L);
            // Noted before the attempt, so a failed restore is throttled like a successful one.
            throttle.at = now;
            if (!ws.restore(L) || ws.minimized(L) || !ws.visible(L))
                return std::unexpected(std::string(kTabRestoreFailed));
            state_.collapse_pending.reset();
            return true;
        };
        auto restored = restore_tab();
        if (!restored)
            std::fprintf(stderr, "恢复最小化页签失败：%s\n", restored.error().c_str());
        // An attempt, failed or not, ends this round. A throttled one returned false and carries
        // on with the steps below.
        if (!restored || *restored)
            return Report::None;
    }
    if (!ws.visible(L)) {
        state_.collapse_pending.reset();
        if (!d_.policy.main_hidden)
            (void)ws.place(L, std::nullopt, band_for(on_top), true);
        return Report::None;
    }
    // The repair needs twelve offscreen rounds in a row: one round on screen resets the count, and
    // so does the repair itself.
    if (is_window_offscreen(d_, L)) {
        if (state_.offscreen_rounds < 255)
            ++state_.offscreen_rounds;
        if (state_.offscreen_rounds >= kOffscreenRepairRounds) {
            restore_offscreen_tab(d_, L, p, on_top, true);
            state_.offscreen_rounds = 0;
        }
    } else {
        state_.offscreen_rounds = 0;
    }
    if (!on_top && is_docked_collapsed(d_, L, p))
        restore_docked_z_order(ws, L, on_top);
    if (auto_collapse_held(d_.policy, ws.now_ms()) || !d_.policy.enabled) {
        state_.collapse_pending.reset();
        return Report::None;
    }
    if (p == RailPlacement::TopRail) {
        auto hover = evaluate_edge_hover(d_, L, on_top, &state_, now);
        return hover && *hover == HoverOutcome::Collapsed ? Report::Collapsed : Report::None;
    }
    if (d_.dock.is_collapsed_tab_window(L)) {
        state_.collapse_pending.reset();
        return Report::None;
    }
    // With this policy set, an expanded side rail is not collapsed from here; only one already
    // docked as collapsed goes on to be checked below.
    if (d_.policy.webview_side_rail_collapse && !is_docked_collapsed(d_, L, p))
        return Report::None;
    if (pointer_interaction_active(d_))
        return Report::None;

    auto rect = ws.window_rect(L);
    auto client = ws.client_rect(L);
    auto pointer = ws.pointer();
    auto origin = ws.client_origin(L);
    auto dpi = ws.dpi(L);
    if (!rect || !client || !pointer || !origin || !dpi)
        return Report::None;
    auto monitor = nearest_monitor(ws, *rect);
    if (!monitor)
        return Report::None;
    const double s = scale_of_dpi(*dpi);
    const PixelRect& work = monitor->work;

    // The client area is already no wider than a tab though the dock state does not name it as
    // one. It is snapped to the exact place and width instead of being collapsed again.
    if (client->width() / s <= collapsed_tab_width(d_.policy, p)) {
        state_.collapse_pending.reset();
        // On the right the client edge belongs ceil(2 * s) pixels past the work area: at scale 1.5
        // and a work area ending at 1920, that is 1923.
        const bool at_tab = p == RailPlacement::LeftRail
                                ? origin->x == work.left
                                : origin->x + client->width() == work.right + static_cast<int>(std::ceil(2 * s));
        if (client->width() == collapsed_tab_pixels(d_.policy, p, s) && at_tab)
            return Report::None;
        auto tab = tab_region_rect(d_, L, work.left, work.right, s, p);
        if (!tab)
            return Report::None;
        const PixelRect snapped{tab->x, rect->top, tab->x + tab->width, rect->bottom};
        // Passes the old rectangle, read before the move, because that is the area the window may
        // have uncovered.
        if (ws.place(L, snapped, on_top ? platform::ZBand::AboveAll : platform::ZBand::Keep, true))
            redraw_uncovered_area(ws, L, *rect);
        return Report::None;
    }
    auto gaps = edge_gaps(ws, L, *rect, work, p == RailPlacement::LeftRail);
    if (!gaps)
        return Report::None;
    const int margin = edge_margin(s);
    // One gap within the margin is enough, the exact opposite of the `away` test in hidden_step.
    const bool near = margin >= gaps->window_gap || margin >= gaps->client_gap;
    const bool wish = !cursor_over_window(ws, L, *pointer) && !cursor_in_rail_gap(d_, L, *pointer) && near;
    // The first slow round with a wish only records the time, so a collapse takes at least a
    // second one.
    if (!debounce_collapse(state_, p, wish, now))
        return Report::None;
    state_.collapse_pending.reset();
    // Asked again immediately before the collapse, since a drag or press may have begun while the
    // values above were gathered.
    if (pointer_interaction_active(d_))
        return Report::None;
    // Width and height are divided by the scale: 600 pixels at scale 1.5 are passed as 400.
    auto collapsed = apply_collapsed_tab_region(
        d_, L, {.expanded = false, .width = rect->width() / s, .height = rect->height() / s, .placement = p,
                .on_top = on_top, .reveal = true});
    return collapsed ? Report::Collapsed : Report::None;
}

namespace {

commands::CommandResult auto_collapse_window(commands::CommandContext& context) {
    const Docking d{*context.state<platform::WindowSystem>(), *context.state<WindowPolicy>(),
                    *context.state<DockState>()};
    const auto& label = context.get<std::string>("label");
    const bool enabled = context.get<bool>("enabled");
    const RailPlacement p = placement_of(d.policy);
    // These cases answer false before the label is looked up, so a missing window is an error only
    // when none of them applies.
    if (auto_collapse_held(d.policy, d.ws.now_ms()) || (d.policy.webview_side_rail_collapse && is_side_rail(p)) ||
        d.dock.resize_running())
        return commands::Json(false);
    if (!d.ws.exists(label))
        return std::unexpected(commands::Json(window_missing(label)));
    if (!enabled)
        return commands::Json(false);
    if (p == RailPlacement::TopRail) {
        // The null state skips the debounce: the command collapses on this one look at the
        // pointer.
        auto hover = evaluate_edge_hover(d, label, d.policy.always_on_top, nullptr, d.ws.now_ms().value_or(0));
        if (!hover)
            return std::unexpected(commands::Json(std::move(hover.error())));
        return commands::Json(*hover == HoverOutcome::Collapsed);
    }
    auto sample = sample_dock_state(d, label);
    if (!sample)
        return std::unexpected(commands::Json(std::move(sample.error())));
    const bool near = p == RailPlacement::LeftRail ? sample->near_left_edge : sample->near_right_edge;
    // Answers false while the pointer is in use or the window is away from its edge, and also when
    // it is already no wider than a tab, so repeated calls do not collapse it twice.
    if (sample->cursor_inside || sample->cursor_in_rail_gap || !near || sample->any_button_down ||
        sample->width <= collapsed_tab_width(d.policy, p))
        return commands::Json(false);
    if (pointer_interaction_active(d))
        return commands::Json(false);
    auto collapsed = apply_collapsed_tab_region(d, label,
                                                {.expanded = false, .width = sample->width, .height = sample->height,
                                                 .placement = p, .on_top = d.policy.always_on_top, .reveal = true});
    if (!collapsed)
        return std::unexpected(commands::Json(std::move(collapsed.error())));
    return commands::Json(true);
}

}  // namespace

// The three states named here are the ones auto_collapse_window dereferences without a check;
// dropping one would leave it without that object.
commands::Command auto_collapse_window_command() {
    return commands::command_for("auto_collapse_window")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(auto_collapse_window);
}

}  // namespace quorvelle::windows
