/*
 * Follows the main window through drags, resizes, desktop restacking and session changes, and
 * provides the commands that act on the same state. A resize is a sequence of states kept in
 * DockState: the prepare command goes from Idle to Prepared, the move or size loop takes it to
 * Sizing and then Finishing, and a timer started by the prepare command sees Finishing and ends
 * it. Hooks, commands and timer callbacks share DockState and WindowPolicy by reference, so a step
 * left out in one of them holds up the others.
 */
#include "windows/main_window_hooks.h"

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

using platform::PixelRect;

commands::CommandResult refuse(std::string text) {
    return std::unexpected(commands::Json(std::move(text)));
}

// Docking holds references, so writes through a const Docking, such as setting always_on_top,
// reach the shared state.
Docking docking_of(const commands::CommandContext& context) {
    return {*context.state<platform::WindowSystem>(), *context.state<WindowPolicy>(), *context.state<DockState>()};
}

}  // namespace

// Runs for plain moves too, when no resize is prepared, which is why the result of the state
// change is dropped.
void MainWindowHooks::move_size_started() {
    d_.dock.in_move_size_loop = true;
    (void)d_.dock.advance_main_resize(MainResizeState::Prepared, MainResizeState::Sizing);
    moved_ = false;
    // Without a pointer position there is no drag start; moving() then returns at once and
    // move_size_ended() neither corrects the position nor emits its event.
    auto pointer = d_.ws.pointer();
    drag_start_ = pointer ? std::optional(*pointer) : std::nullopt;
}

void MainWindowHooks::moving() {
    if (!drag_start_ || moved_)
        return;
    auto pointer = d_.ws.pointer();
    auto dpi = d_.ws.dpi(kMainLabel);
    if (!pointer || !dpi)
        return;
    // The threshold is 6 pixels at 96 dpi and grows with the scale: 120 dpi gives 7.5, rounded to
    // 8, and 144 dpi gives 9. A dpi below 96 counts as 96.
    const int threshold = static_cast<int>(std::lround(std::max(*dpi, 96u) * 6 / 96.0));
    // Travel on one axis is enough. Once set, moved_ stays set for the drag, so returning to the
    // start still counts as a move.
    if (std::abs(pointer->x - drag_start_->x) >= threshold || std::abs(pointer->y - drag_start_->y) >= threshold)
        moved_ = true;
}

// The state goes to Finishing before the check of moved_, so a resize that ends without pointer
// travel is still wound up by the watcher.
void MainWindowHooks::move_size_ended() {
    d_.dock.in_move_size_loop = false;
    (void)d_.dock.advance_main_resize(MainResizeState::Sizing, MainResizeState::Finishing);
    drag_start_.reset();
    if (!moved_)
        return;
    moved_ = false;
    auto rect = d_.ws.window_rect(kMainLabel);
    if (rect) {
        if (auto monitor = nearest_monitor(d_.ws, *rect)) {
            const PixelRect& work = monitor->work;
            // The inner max keeps the upper bound at or above the lower one, as clamp requires; a
            // panel wider than the work area is put at its left edge. With a work area of 0 to
            // 1920 and a width of 400, a left edge of 1700 becomes 1520.
            const int x = std::clamp(rect->left, work.left, std::max(work.left, work.right - rect->width()));
            const int y = std::clamp(rect->top, work.top, std::max(work.top, work.bottom - rect->height()));
            if (x != rect->left || y != rect->top) {
                const PixelRect target{x, y, x + rect->width(), y + rect->height()};
                if (auto placed = d_.ws.place(kMainLabel, target, platform::ZBand::Keep, false); !placed)
                    std::fprintf(stderr, "拖动结束后校正面板位置失败：%s\n", placed.error().c_str());
            }
        }
    }
    // Sent after each drag that passed the threshold, even when the rectangle could not be read or
    // the correction failed.
    app_.emit("main-window-move-finished", nullptr);
}

// A call that arrives while another is still running returns at once, so restacking done here
// cannot start a further round. Leave is created after that check, so a refused nested call does
// not clear the outer call's flag.
void MainWindowHooks::shell_window_event(std::optional<std::uint64_t> window) {
    if (in_callback_)
        return;
    in_callback_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{in_callback_};
    if (d_.policy.always_on_top || d_.policy.main_hidden || !surface_ready(d_.policy) || d_.dock.resize_running())
        return;
    std::optional<std::uint64_t> host;
    // A given window counts only when it belongs to the shell; the stacking is not searched as a
    // fallback in that case.
    if (window) {
        auto facts = d_.ws.window_facts(*window);
        if (facts && facts->shell)
            host = window;
    } else if (auto stack = d_.ws.stacking()) {
        auto found = std::ranges::find_if(*stack, [](const platform::StackedWindow& w) { return w.desktop; });
        if (found != stack->end())
            host = found->id;
    }
    if (host && is_docked_collapsed(d_, kMainLabel, placement_of(d_.policy)))
        reorder_docked_window(d_.ws, kMainLabel, *host);
}

void MainWindowHooks::session_event(SessionEvent event) {
    react_to_session_event(event, app_, privacy_.get());
}

void react_to_session_event(SessionEvent event, commands::AppHandle& app, PrivacyEngagement* privacy) {
    // Resume is in both groups: the privacy lock is engaged first and the windows are told
    // afterwards.
    const bool engage = event == SessionEvent::Lock || event == SessionEvent::Logoff ||
                        event == SessionEvent::Suspend || event == SessionEvent::Resume;
    if (engage && privacy)
        privacy->engage_for_session_change();
    if (event == SessionEvent::Resume || event == SessionEvent::Unlock || event == SessionEvent::Logon)
        app.emit("reminder-desktop-state-changed", nullptr);
}

// DockState is shared with the commands, so what concerns the destroyed window is cleared here.
void MainWindowHooks::destroyed() {
    d_.dock.clear_collapsed_tab_window(kMainLabel);
    d_.dock.in_move_size_loop = false;
    d_.dock.finish_main_resize();
}

void start_resize_watcher(commands::AppHandle& app, const Docking& d) {
    const std::uint64_t started = d.ws.now_ms().value_or(0);
    auto watch = [&app, d, started] {
        const std::uint64_t now = d.ws.now_ms().value_or(started);
        // The comparison guards the unsigned subtraction against wrapping. Whole seconds are
        // compared, so 4999 ms gives 4 and waits, while 5000 ms gives 5 and gives up. If the clock
        // cannot be read, now equals started and the wait goes on.
        const bool given_up = now >= started && (now - started) / 1000 >= kResizeGiveUpMs / 1000;
        if (d.dock.main_resize_state() == MainResizeState::Prepared && given_up && !d.ws.buttons().left)
            (void)d.dock.advance_main_resize(MainResizeState::Prepared, MainResizeState::Finishing);
        // Prepared and Sizing leave the timer running, to look again on the next tick.
        if (d.dock.main_resize_state() != MainResizeState::Finishing)
            return;
        d.ws.kill_timer(kMainLabel, kResizeWatchTimer);
        (void)app.windows().set_resizable(kMainLabel, false);
        (void)d.ws.set_timer(kMainLabel, kResizeSettleTimer, kResizeSettleMs, [&app, d] {
            d.ws.kill_timer(kMainLabel, kResizeSettleTimer);
            // Until this point the state stays Finishing, so a new resize is refused during the
            // settling time as well.
            d.dock.end_main_resize();
            app.emit("main-window-resize-finished", nullptr);
        });
    };
    if (!d.ws.set_timer(kMainLabel, kResizeWatchTimer, kResizeWatchPeriodMs, watch))
        std::fprintf(stderr, "无法启动主面板调整大小的监视\n");
}

namespace {

// The checks come before the state change, so a refusal there leaves nothing to undo. From
// Prepared on, a failure has to end the resize itself, because the watcher is not yet running.
commands::CommandResult prepare_main_window_resize(commands::CommandContext& context) {
    const Docking d = docking_of(context);
    const auto& label = context.get<std::string>("label");
    if (label != kMainLabel)
        return refuse(std::string(kResizeOnlyMain));
    if (!d.ws.exists(label))
        return refuse(window_missing(label));
    // The button may have been released before the command arrived; there is then no drag left to
    // resize with.
    if (!d.ws.buttons().left)
        return refuse(std::string(kResizeCancelled));
    if (!d.dock.advance_main_resize(MainResizeState::Idle, MainResizeState::Prepared))
        return refuse(std::string(kResizeRunning));
    auto prepared = remove_panel_region(d, label);
    // The region has just been removed, so tab shapes recorded for this window no longer apply.
    if (prepared) {
        auto lock = d.dock.lock_rail_tab_shapes();
        RailTabShapes& shapes = d.dock.rail_tab_shapes(lock);
        if (shapes.window == label)
            shapes = RailTabShapes{};
    }
    if (prepared)
        prepared = context.app().windows().set_resizable(label, true);
    if (!prepared) {
        d.dock.end_main_resize();
        return refuse(std::move(prepared.error()));
    }
    start_resize_watcher(context.app(), d);
    return commands::Json(nullptr);
}

// Succeeds whether or not a resize was prepared. It only marks the state; the watcher does the
// winding up on its next tick.
commands::CommandResult cancel_main_window_resize(commands::CommandContext& context) {
    if (context.get<std::string>("label") != kMainLabel)
        return refuse(std::string(kResizeOnlyMain));
    (void)context.state<DockState>()->advance_main_resize(MainResizeState::Prepared, MainResizeState::Finishing);
    return commands::Json(nullptr);
}

commands::CommandResult set_desktop_layer(commands::CommandContext& context) {
    const Docking d = docking_of(context);
    const bool enabled = context.get<bool>("enabled");
    // A hidden panel is not restacked; only the wish is stored.
    if (d.policy.main_hidden) {
        d.policy.always_on_top = enabled;
        return commands::Json(enabled);
    }
    if (!d.ws.exists(kMainLabel))
        return refuse(std::string(kMainMissing));
    if (auto placed = d.ws.place(kMainLabel, std::nullopt, band_for(enabled), false); !placed)
        return refuse(std::move(placed.error()));
    // Set only after the window was placed, so a failed placement leaves the old setting in force.
    d.policy.always_on_top = enabled;
    return commands::Json(enabled);
}

commands::CommandResult ensure_widget_visible(commands::CommandContext& context) {
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    const auto& label = context.get<std::string>("label");
    if (!ws.exists(label))
        return refuse(window_missing(label));
    // Stays a success when the window is already visible and not minimized, and the command then
    // changes nothing.
    Result<> shown;
    if (ws.minimized(label))
        shown = ws.restore(label);
    else if (!ws.visible(label))
        shown = ws.place(label, std::nullopt, platform::ZBand::Keep, true);
    if (!shown)
        return refuse(std::move(shown.error()));
    return commands::Json(nullptr);
}

}  // namespace

commands::Command prepare_main_window_resize_command() {
    return commands::command_for("prepare_main_window_resize")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(prepare_main_window_resize);
}

commands::Command cancel_main_window_resize_command() {
    return commands::command_for("cancel_main_window_resize").state<DockState>("dock").run(cancel_main_window_resize);
}

commands::Command set_desktop_layer_command() {
    return commands::command_for("set_desktop_layer")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(set_desktop_layer);
}

commands::Command ensure_widget_visible_command() {
    return commands::command_for("ensure_widget_visible")
        .state<platform::WindowSystem>("windowSystem")
        .run(ensure_widget_visible);
}

}  // namespace quorvelle::windows
