/*
 * Carries out the commands that show, hide, place and focus the main window, and measures whether
 * that window can really be seen. Each handler takes the shared WindowPolicy, sets its flags, then
 * runs native calls as a chain that stops at the first failure and returns its text as the
 * refusal. Sign-in and startup each take two commands: a prepare command leaves the window hidden
 * at its new settings, and a later show command reveals it. Several commands clear
 * surface_acknowledged when they begin, and it is set again once the window has been presented.
 * The functions at the end tie command names to the handlers and name the states they need.
 */
#include "windows/presentation.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "commands/command_catalogue.h"
#include "commands/diagnostics.h"
#include "commands/startup_state_commands.h"
#include "platform/tray_control.h"
#include "platform/window_system.h"
#include "util/result.h"
#include "windows/dock_geometry.h"
#include "windows/dock_state.h"
#include "windows/edge_placement.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

namespace {

constexpr int kMinimumSide = 240;
constexpr int kPanelHeight = 680;
constexpr int kNormalPanelWidth = 480;
constexpr int kLoginPanelWidth = 460;
// Narrower widths from the web side still size the window but are not remembered as the expanded
// width.
constexpr double kLeastExpandedWidth = 360;
constexpr double kLeastPanelSide = 360;
// Added to no clock here: hold_panel_expanded receives this length together with the current
// ws.now_ms().
constexpr std::uint64_t kFocusHoldMs = 4000;
// The main window counts as presented only if at least this many pixels overlap the monitor both
// across and down.
constexpr int kLeastPresentedSide = 8;
constexpr std::string_view kTodoEditorLabel = "todo-editor";
constexpr std::string_view kNoTrayText = "系统托盘不可用，面板无法隐藏到托盘";

commands::CommandResult refuse(std::string text) {
    return std::unexpected(commands::Json(std::move(text)));
}

// A logical size from the web side as whole pixels; out-of-range values end up at the fit's bounds.
int whole_pixels(double value) {
    // NaN and the infinities have no int value and casting them is undefined, so they become 1,
    // the smallest side fit_into_work_area gives.
    if (!std::isfinite(value))
        return 1;
    // Clamping comes before the cast because a double outside the int range cannot be cast safely.
    // For example 480.5 becomes 481, and 1e12 becomes 1000000000, which the fit then cuts to the
    // work area.
    return static_cast<int>(std::clamp(std::round(value), -1e9, 1e9));
}

// The surface is about to change: it counts as not presented until a presentation says so.
void begin_surface_change(WindowPolicy& policy) {
    // Callers run this ahead of their native steps, so a command that fails halfway leaves the
    // surface unacknowledged and the generation already raised.
    policy.surface_acknowledged = false;
    policy.surface_generation.fetch_add(1);
}

// Runs the steps in order and stops at the first failure.
template <class... Steps>
Result<> in_order(Steps&&... steps) {
    // Starts as a success, so an empty chain succeeds. The comma fold goes left to right; once a
    // step has failed, done is assigned to itself and the remaining lambdas are not called. Steps
    // that already ran are not undone, so their order decides what state a failure leaves behind.
    Result<> done;
    ((done = done ? steps() : done), ...);
    return done;
}

// Joins a chain to the command reply: the error text becomes the refusal, and success gives the
// value, which is JSON null unless the caller passes another.
commands::CommandResult answer(Result<> done, commands::Json value = commands::Json(nullptr)) {
    if (!done)
        return refuse(std::move(done.error()));
    return value;
}

// Goes ahead of the native calls on the main window, so a missing window is refused with one known
// text. Policy flags set before the chain keep their new values even then.
Result<> main_exists(const platform::WindowHost& host) {
    if (!host.exists(kMainLabel))
        return std::unexpected(std::string(kMainWindowMissing));
    return {};
}

Result<> unminimize(platform::WindowSystem& ws) {
    if (ws.minimized(kMainLabel))
        return ws.restore(kMainLabel);
    return {};
}

// The width is put back to 480 in the policy as well as on the window, so a later re-dock in
// focus_main uses 480 and not an older width.
commands::CommandResult show_main_window(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowHost& host = context.app().windows();
    policy.main_hidden = false;
    policy.enabled = false;
    policy.expanded_width = kNormalPanelWidth;
    return answer(in_order([&] { return main_exists(host); },
                           [&] { return host.set_resizable(kMainLabel, false); },
                           [&] { return apply_main_skip_taskbar(policy, host, policy.auto_collapse_preference); },
                           [&] { return present_main_window(host, kNormalPanelWidth, policy.always_on_top); }));
}

// The login window is never docked, clipped or on top: docking is switched off, the region
// removed, the taskbar button kept and the topmost flag cleared.
commands::CommandResult show_login_window(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    const Docking d{ws, policy, *context.state<DockState>()};
    platform::WindowHost& host = context.app().windows();
    begin_surface_change(policy);
    policy.main_hidden = false;
    policy.enabled = false;
    policy.expanded_width = kLoginPanelWidth;
    // The region goes first, then the window stays hidden while its size, taskbar entry and band
    // change. The last step shows it: present_main_window fits and centres it again, sets the
    // minimum size and gives it focus.
    auto done = in_order([&] { return main_exists(host); }, [&] { return remove_panel_region(d, kMainLabel); },
                         [&] { return hide_main_native(ws, kMainLabel); },
                         [&] { return place_main_window(host, kLoginPanelWidth, kPanelHeight, false); },
                         [&] { return apply_main_skip_taskbar(policy, host, false); },
                         [&] { return host.set_resizable(kMainLabel, false); },
                         [&] { return host.set_always_on_top(kMainLabel, false); },
                         [&] { return hide_main_native(ws, kMainLabel); },
                         [&] { return present_main_window(host, kLoginPanelWidth, false); });
    // Set only when the whole chain succeeded; otherwise the value cleared by begin_surface_change
    // stays.
    if (done)
        policy.surface_acknowledged = true;
    return answer(std::move(done));
}

// Sizes and places the panel for the signed-in user but leaves it hidden; show_main_after_login
// does the revealing.
commands::CommandResult prepare_after_login(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowHost& host = context.app().windows();
    const double width = context.get<double>("width");
    const double height = context.get<double>("height");
    begin_surface_change(policy);
    policy.enabled = false;
    // A width of 300 would size the window now yet leave the remembered width as it was. NaN fails
    // the comparison and is not stored either.
    if (width >= kLeastExpandedWidth)
        policy.expanded_width = width;
    return answer(in_order(
        [&] { return main_exists(host); }, [&] { return host.hide(kMainLabel); },
        [&] { return host.set_resizable(kMainLabel, false); },
        [&] { return apply_main_skip_taskbar(policy, host, policy.auto_collapse_preference); },
        [&] { return place_main_window(host, whole_pixels(width), whole_pixels(height), policy.always_on_top); }));
}

// The auxiliary windows load ahead from the panel's first presentation on, whichever road it takes.
void start_prewarm(commands::CommandContext& context) {
    // The prewarm state is optional, and without it the panel is presented just the same.
    if (auto prewarm = context.state<WebviewPrewarm>())
        prewarm->start_webview_prewarm_once();
}

// The prewarm starts before the window is looked up, so it does not depend on the show succeeding.
commands::CommandResult show_main_after_login(commands::CommandContext& context) {
    start_prewarm(context);
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    platform::WindowHost& host = context.app().windows();
    policy.main_hidden = false;
    return answer(in_order([&] { return main_exists(host); }, [&] { return host.show(kMainLabel); },
                           [&] {
                               // The surface counts as presented as soon as show has succeeded. A
                               // later failure to restore or focus is still refused but does not
                               // take this back.
                               policy.surface_acknowledged = true;
                               return unminimize(ws);
                           },
                           [&] { return host.set_focus(kMainLabel); }));
}

commands::CommandResult configure_account_surface(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowHost& host = context.app().windows();
    const bool login_required = context.get<bool>("loginRequired");
    begin_surface_change(policy);
    // Clears only the lowest bit, which marks a token as waiting for its acknowledgement: 7
    // becomes 6. A late acknowledgement of 7 then finds 6 and answers false.
    policy.privacy_surface_token.fetch_and(~std::uint64_t{1});
    // The login surface must be seen in full, so a collapsed panel is opened; without a login the
    // collapsed state is kept.
    if (login_required)
        policy.collapsed = false;
    policy.login_required = login_required;
    policy.surface_configured = true;
    // Reads and clears the request in one atomic step, so one pending activation is not taken by
    // two calls.
    const bool activation_was_pending = policy.activation_pending.exchange(false);
    if (!login_required) {
        auto applied = in_order([&] { return main_exists(host); },
                                [&] { return apply_main_skip_taskbar(policy, host, policy.auto_collapse_preference); });
        if (!applied)
            return refuse(std::move(applied.error()));
    }
    // Runs last, when the login flags and the taskbar setting already describe the new surface.
    if (activation_was_pending)
        if (auto activation = context.state<MainActivation>())
            activation->activate_main_window();
    return commands::Json(nullptr);
}

// Answers true once for each waiting token. With 7 stored, a call with 7 stores 6 and gives true;
// repeating it gives false because 7 is no longer stored. A call with 5 also gives false and
// changes nothing, so an old page cannot acknowledge a newer token.
commands::CommandResult acknowledge_privacy_surface(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    std::uint64_t token = context.get<std::uint64_t>("token");
    // An even token is not waiting for anything, so it is turned down before the stored value is
    // compared.
    if ((token & 1) == 0)
        return commands::Json(false);
    return commands::Json(policy.privacy_surface_token.compare_exchange_strong(token, token & ~std::uint64_t{1}));
}

// Shows a window that is not visible, restores a minimized one.
Result<> restore_or_show(platform::WindowSystem& ws) {
    // Tested before visibility because Windows reports a minimized window as visible, so the
    // second test alone would miss it.
    if (ws.minimized(kMainLabel))
        return ws.restore(kMainLabel);
    // No rectangle is given and the band is kept, so the window appears where it was and at its
    // present level.
    if (!ws.visible(kMainLabel))
        return ws.place(kMainLabel, std::nullopt, platform::ZBand::Keep, true);
    return {};
}

commands::CommandResult hide_main(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    platform::WindowHost& host = context.app().windows();
    // A panel hidden without a tray icon could not be brought back.
    const auto tray = context.state<platform::TrayControl>();
    // The tray checks come before any flag changes, so a refusal here leaves both the panel and
    // the policy as they were.
    if (!tray)
        return refuse(std::string(kNoTrayText));
    if (auto registered = tray->ensure_tray_registered(true); !registered)
        return refuse(std::move(registered.error()));
    if (auto diagnostics = context.state<commands::Diagnostics>())
        diagnostics->log_event("window.hide_to_tray", commands::Json::object());
    // Set before the native hide, so the policy already says hidden while it happens; it is put
    // back below if the hide fails.
    policy.main_hidden = true;
    // The editor goes away with the panel. Failing to hide it does not stop the panel from hiding,
    // and its flags are cleared in either case.
    if (host.exists(kTodoEditorLabel))
        (void)host.hide(kTodoEditorLabel);
    policy.editor_open = false;
    policy.editor_close_grace = false;
    auto hidden = in_order([&] { return main_exists(host); }, [&] { return hide_main_native(ws, kMainLabel); });
    if (!hidden)
        policy.main_hidden = false;
    return answer(std::move(hidden));
}

// Brings the panel back from the tray, the taskbar or the screen edge, then tells its page to
// focus the draft.
commands::CommandResult focus_main(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    const Docking d{ws, policy, *context.state<DockState>()};
    platform::WindowHost& host = context.app().windows();
    policy.main_hidden = false;
    policy.collapsed = false;
    // The panel is marked open and held so for 4000 ms before it is shown.
    hold_panel_expanded(policy, kFocusHoldMs, ws.now_ms());
    // restore_or_show follows unminimize to catch a window that is still minimized or not visible
    // after the first two calls.
    auto revealed = in_order([&] { return main_exists(host); }, [&] { return host.show(kMainLabel); },
                             [&] { return unminimize(ws); }, [&] { return restore_or_show(ws); },
                             [&] { return host.set_focus(kMainLabel); });
    if (!revealed)
        return refuse(std::move(revealed.error()));
    // Re-docking and the region are best effort: the panel is focused either way.
    const RailPlacement placement = placement_of(policy);
    // A panel whose placement is hidden at an edge is docked there again at full size; any other
    // panel loses its region, so that no clipped part stays missing.
    if (is_hidden_placement(placement)) {
        const auto sample = sample_dock_state(d, kMainLabel);
        // The current height is kept but raised to at least 360: 300 becomes 360 and 700 stays
        // 700. If the dock state cannot be read, 680 is used.
        const double height = sample ? std::max(sample->height, kLeastPanelSide) : kPanelHeight;
        const double width = std::max(policy.expanded_width.load(), kLeastPanelSide);
        (void)dock_window_to_edge(d, kMainLabel, placement, width, height, policy.always_on_top, true);
        // Sent whether or not the docking succeeded, since its result is ignored.
        context.app().emit_to(kMainLabel, "native-window-expanded", nullptr);
    } else {
        (void)remove_panel_region(d, kMainLabel);
        (void)restore_or_show(ws);
    }
    // Unlike the docking, a failure to set the band is refused, and then neither the draft event
    // nor the acknowledgement follows.
    if (auto topmost = ws.place(kMainLabel, std::nullopt, band_for(policy.always_on_top), false); !topmost)
        return refuse(std::move(topmost.error()));
    context.app().emit_to(kMainLabel, "focus-draft", nullptr);
    policy.surface_acknowledged = true;
    return commands::Json(nullptr);
}

// Hides the panel while the account changes and leaves the surface unacknowledged. main_hidden is
// not touched, so this does not count as going to the tray.
commands::CommandResult begin_account_transition(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    begin_surface_change(policy);
    return answer(in_order([&] { return main_exists(context.app().windows()); },
                           [&] { return hide_main_native(ws, kMainLabel); }));
}

// A hidden start counts as being in the tray until a forced reveal.
void take_hidden_start(WindowPolicy& policy, bool force_reveal) {
    // The test and the clearing happen under one lock. Clearing the flag each time makes the
    // hidden start count once: a second call cannot put a panel shown since then back in the tray.
    std::lock_guard lock(policy.mutex);
    if (policy.hidden_at_start && !force_reveal)
        policy.main_hidden = true;
    policy.hidden_at_start = false;
}

// Replies false when the panel is to stay in the tray, leaving the window alone, and true when it
// has been prepared. Even then it is hidden until show_main_after_startup.
commands::CommandResult prepare_main_for_startup(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    platform::WindowHost& host = context.app().windows();
    const bool force_reveal = context.get<bool>("forceReveal");
    begin_surface_change(policy);
    take_hidden_start(policy, force_reveal);
    if (force_reveal) {
        // A forced reveal also cancels the quiet start, so show_main_after_startup shows and
        // focuses the panel instead of putting it at the bottom.
        if (auto quiet = context.state<commands::StartPresentationState>())
            quiet->autostart_presentation = false;
        policy.main_hidden = false;
    }
    if (policy.main_hidden)
        return commands::Json(false);
    // The hide is repeated at the end so that the window is left hidden whatever the steps between
    // did to it.
    return answer(in_order([&] { return main_exists(host); }, [&] { return hide_main_native(ws, kMainLabel); },
                           [&] { return host.set_resizable(kMainLabel, false); },
                           [&] { return apply_main_skip_taskbar(policy, host, policy.auto_collapse_preference); },
                           [&] { return host.set_always_on_top(kMainLabel, policy.always_on_top); },
                           [&] { return hide_main_native(ws, kMainLabel); }),
                  commands::Json(true));
}

// Below every other program's ordinary window (the desktop host and windows kept on top, such as
// panels and trays, are in bands of their own); without moving or activating it.
Result<> put_at_bottom(platform::WindowSystem& ws) {
    auto stack = ws.stacking();
    if (!stack)
        return std::unexpected(std::move(stack.error()));
    // A window without a label belongs to another program. If none qualifies, the panel stays
    // where it is in the stack and the call still succeeds.
    for (const platform::StackedWindow& w : *stack)
        if (w.label.empty() && !w.desktop && !w.topmost)
            return ws.restack_below(kMainLabel, w.id);
    return {};
}

// Replies true when the panel was shown and false when it stays in the tray or collapsed.
commands::CommandResult show_main_after_startup(commands::CommandContext& context) {
    start_prewarm(context);
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowSystem& ws = *context.state<platform::WindowSystem>();
    platform::WindowHost& host = context.app().windows();
    if (policy.main_hidden)
        return commands::Json(false);
    // A collapsed panel counts as presented in the state it is in, so it is acknowledged without
    // being shown or focused.
    if (policy.collapsed) {
        policy.surface_acknowledged = true;
        return commands::Json(false);
    }
    if (auto missing = main_exists(host); !missing)
        return refuse(std::move(missing.error()));
    bool quiet = false;
    // The exchange uses up the quiet start, so the next call shows the panel with focus. The
    // returns above come first and leave the flag for a later call.
    if (auto presentation = context.state<commands::StartPresentationState>())
        quiet = std::exchange(presentation->autostart_presentation, false);
    // A quiet start shows the panel beneath the user's windows and does not ask for focus. A panel
    // kept on top cannot be at the bottom, so it takes the ordinary way below.
    if (quiet && !policy.always_on_top) {
        auto shown = in_order([&] { return host.set_always_on_top(kMainLabel, false); },
                              [&] { return ws.place(kMainLabel, std::nullopt, platform::ZBand::NotAbove, true); },
                              [&] { return put_at_bottom(ws); });
        // Here all three steps must succeed, while the ordinary way acknowledges right after the
        // show.
        if (shown)
            policy.surface_acknowledged = true;
        return answer(std::move(shown), commands::Json(true));
    }
    auto shown = in_order([&] { return host.show(kMainLabel); },
                          [&] {
                              policy.surface_acknowledged = true;
                              return unminimize(ws);
                          },
                          [&] { return host.set_focus(kMainLabel); });
    return answer(std::move(shown), commands::Json(true));
}

// In the taskbar first, so that it can be restored from there.
commands::CommandResult minimize_login_window(commands::CommandContext& context) {
    WindowPolicy& policy = *context.state<WindowPolicy>();
    platform::WindowHost& host = context.app().windows();
    return answer(in_order([&] { return main_exists(host); },
                           [&] { return apply_main_skip_taskbar(policy, host, false); },
                           [&] { return host.minimize(kMainLabel); }));
}

}  // namespace

// Checks the screen and not the policy flags: the window must be visible, not minimized, and have
// enough of its unclipped part on a monitor. Anything that cannot be read counts as not presented.
bool main_window_presented(const platform::WindowSystem& ws) {
    if (!ws.visible(kMainLabel) || ws.minimized(kMainLabel))
        return false;
    const auto rect = ws.window_rect(kMainLabel);
    const auto region = ws.region(kMainLabel);
    if (!rect || !region)
        return false;
    platform::PixelRect shown = *rect;
    // Without a region the whole window counts. A region with no rectangles hides everything, and
    // front() below needs at least one.
    if (*region) {
        if ((*region)->empty())
            return false;
        // Grows a box around all the region's parts, so gaps between them count as shown.
        platform::PixelRect box = (*region)->front();
        for (const platform::PixelRect& part : **region)
            box = {std::min(box.left, part.left), std::min(box.top, part.top), std::max(box.right, part.right),
                   std::max(box.bottom, part.bottom)};
        // Region parts are measured from the window's top-left corner, so the corner is added and
        // the result cut to the window. With a window from 100 to 580 and a box from 0 to 10, the
        // shown part runs from 100 to 110.
        shown = {std::max(rect->left, rect->left + box.left), std::max(rect->top, rect->top + box.top),
                 std::min(rect->right, rect->left + box.right), std::min(rect->bottom, rect->top + box.bottom)};
        if (shown.empty())
            return false;
    }
    const auto monitor = nearest_monitor(ws, shown);
    if (!monitor)
        return false;
    // The nearest monitor need not touch the window; then an overlap is zero or negative and the
    // test fails. With the monitor ending at 1920 and the shown part starting at 1915, the overlap
    // of 5 is below 8 and gives false.
    const int overlap_width = std::min(shown.right, monitor->bounds.right) - std::max(shown.left, monitor->bounds.left);
    const int overlap_height =
        std::min(shown.bottom, monitor->bounds.bottom) - std::max(shown.top, monitor->bounds.top);
    return overlap_width >= kLeastPresentedSide && overlap_height >= kLeastPresentedSide;
}

// Shrinks a size to fit the work area, less a margin, and centres it there. For 480 by 680 in a
// 1920 by 1040 area at 0,0 the size stays and the corner is 720,180. With a height of only 600,
// the window becomes 576 high and starts at 12.
platform::Rect fit_into_work_area(const platform::Rect& work_area, int width, int height) {
    const int work_width = std::max(work_area.width, 0);
    const int work_height = std::max(work_area.height, 0);
    // Twelve pixels on each side, or an eighth of the shorter side when that is less: a shorter
    // side of 80 gives 10 on each side, 20 together.
    const int margin = 2 * std::min(std::min(work_width, work_height) / 8, 12);
    platform::Rect fitted;
    // The inner max keeps the upper bound at 1 or more, since std::clamp needs its lower bound not
    // to exceed the upper. An empty work area therefore gives a 1 by 1 window.
    fitted.width = std::clamp(width, 1, std::max(work_width - margin, 1));
    fitted.height = std::clamp(height, 1, std::max(work_height - margin, 1));
    // The work area's own origin is added, so monitors to the left of or above the main one, with
    // negative coordinates, work too.
    fitted.x = work_area.x + (work_width - fitted.width) / 2;
    fitted.y = work_area.y + (work_height - fitted.height) / 2;
    return fitted;
}

// Sizes, centres and raises the window on the monitor under the cursor, and only then shows and
// focuses it, so it appears in its final place. The first failure returns at once and leaves the
// earlier changes in force.
Result<> present_main_window(platform::WindowHost& host, int width, bool topmost) {
    const auto label = kMainLabel;
    if (auto done = host.set_min_size(label, kMinimumSide, kMinimumSide); !done)
        return done;
    if (auto done = host.set_size(label, width, kPanelHeight); !done)
        return done;
    auto work_area = host.cursor_monitor_work_area();
    if (!work_area)
        return std::unexpected(std::move(work_area.error()));
    const platform::Rect fitted = fit_into_work_area(*work_area, width, kPanelHeight);
    // The wanted size was set above, so a second resize is needed only when the work area made the
    // window smaller.
    if (fitted.width != width || fitted.height != kPanelHeight) {
        if (auto done = host.set_size(label, fitted.width, fitted.height); !done)
            return done;
    }
    if (auto done = host.set_position(label, fitted.x, fitted.y); !done)
        return done;
    if (auto done = host.set_always_on_top(label, topmost); !done)
        return done;
    if (auto done = host.show(label); !done)
        return done;
    return host.set_focus(label);
}

// Changes size and position only, not visibility or band. The work area is read first, so if that
// fails the window has not been changed.
Result<> prepare_main_after_login(platform::WindowHost& host, int width, int height) {
    auto work_area = host.cursor_monitor_work_area();
    if (!work_area)
        return std::unexpected(std::move(work_area.error()));
    const platform::Rect fitted = fit_into_work_area(*work_area, width, height);
    if (auto done = host.set_size(kMainLabel, fitted.width, fitted.height); !done)
        return done;
    return host.set_position(kMainLabel, fitted.x, fitted.y);
}

// Hidden first so that the move is not seen, and left hidden on return: the caller has to present
// it.
Result<> place_main_window(platform::WindowHost& host, int width, int height, bool topmost) {
    return in_order([&] { return host.hide(kMainLabel); },
                    [&] { return prepare_main_after_login(host, width, height); },
                    [&] { return host.set_always_on_top(kMainLabel, topmost); });
}

// This and the functions below name the states their handler dereferences without a null check. A
// handler that begins to use another state that way needs it named here too; optional states are
// tested inside the handler instead.
commands::Command show_main_window_command() {
    return commands::command_for("show_main_window").state<WindowPolicy>("policy").run(show_main_window);
}

commands::Command show_login_window_command() {
    return commands::command_for("show_login_window")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(show_login_window);
}

// The command runs prepare_after_login, which also updates the policy and the taskbar, and not the
// function with the command's own name, which only sizes and positions.
commands::Command prepare_main_after_login_command() {
    return commands::command_for("prepare_main_after_login")
        .state<WindowPolicy>("policy")
        .run(prepare_after_login);
}

commands::Command show_main_after_login_command() {
    return commands::command_for("show_main_after_login")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .run(show_main_after_login);
}

commands::Command configure_account_surface_command() {
    return commands::command_for("configure_account_surface")
        .state<WindowPolicy>("policy")
        .run(configure_account_surface);
}

// The tray is not named here because hide_main tests for it and refuses with its own text when it
// is absent.
commands::Command hide_main_command() {
    return commands::command_for("hide_main")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .run(hide_main);
}

// The dock state is needed because focusing may dock the panel to its edge again.
commands::Command focus_main_command() {
    return commands::command_for("focus_main")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .state<DockState>("dock")
        .run(focus_main);
}

commands::Command begin_account_transition_command() {
    return commands::command_for("begin_account_transition")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .run(begin_account_transition);
}

commands::Command prepare_main_for_startup_command() {
    return commands::command_for("prepare_main_for_startup")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .run(prepare_main_for_startup);
}

// The quiet-start and prewarm states are optional and so not named; without them the panel is
// shown the ordinary way.
commands::Command show_main_after_startup_command() {
    return commands::command_for("show_main_after_startup")
        .state<platform::WindowSystem>("windowSystem")
        .state<WindowPolicy>("policy")
        .run(show_main_after_startup);
}

commands::Command minimize_login_window_command() {
    return commands::command_for("minimize_login_window")
        .state<WindowPolicy>("policy")
        .run(minimize_login_window);
}

commands::Command acknowledge_privacy_surface_command() {
    return commands::command_for("acknowledge_privacy_surface")
        .state<WindowPolicy>("policy")
        .run(acknowledge_privacy_surface);
}

}  // namespace quorvelle::windows
