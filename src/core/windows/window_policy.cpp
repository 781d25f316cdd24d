/*
 * Decides when the docked panel must not collapse by itself, and stores the web side's choices
 * that feed this decision. configure_window_policy_command writes the shared WindowPolicy, and the
 * small readers above it turn the stored fields into placements, widths and yes-or-no answers.
 * Deadlines are absolute times on the window system's millisecond clock: 0 is long past, and the
 * largest value lasts until it is replaced. An unreadable clock leans towards keeping the panel
 * open.
 */
#include "windows/window_policy.h"

#include <array>
#include <cmath>
#include <limits>

#include "commands/command_catalogue.h"
#include "platform/window_system.h"
#include "windows/presentation.h"

namespace quorvelle::windows {

namespace {

// The position is the enumerator's value, cast both ways, so this order must match RailPlacement.
// "top-hidden" at index 2, for example, is stored as 2.
constexpr std::array<std::string_view, 6> kPlacementTexts = {"rail",      "right-hidden", "top-hidden",
                                                             "left-rail", "left-hidden",  "top-rail"};
constexpr std::uint64_t kTransitionMs = 5000;
constexpr std::uint64_t kTransitionEndHoldMs = 300;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// Tests before adding, so a sum that would wrap round to an early deadline becomes kNever instead.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > kNever - b ? kNever : a + b;
}

// The preview is open without one of our windows holding the focus: it does not keep the panel open.
bool preview_without_focus(const WindowPolicy& policy) {
    return policy.preview_open && !policy.preview_keeps_panel_open;
}

}  // namespace

RailPlacement rail_placement_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kPlacementTexts.size(); ++i)
        if (kPlacementTexts[i] == text)
            return static_cast<RailPlacement>(i);
    return RailPlacement::Rail;
}

std::string_view rail_placement_text(RailPlacement placement) {
    return kPlacementTexts.at(static_cast<std::size_t>(placement));
}

// The placement is stored as a plain number; one past the table reads as Rail, so
// rail_placement_text, whose at() throws out of range, gets a valid index.
RailPlacement placement_of(const WindowPolicy& policy) {
    const std::uint64_t index = policy.rail_placement;
    return index < kPlacementTexts.size() ? static_cast<RailPlacement>(index) : RailPlacement::Rail;
}

bool is_hidden_placement(RailPlacement placement) {
    return placement == RailPlacement::RightHidden || placement == RailPlacement::TopHidden ||
           placement == RailPlacement::LeftHidden;
}

bool is_side_rail(RailPlacement placement) {
    return placement == RailPlacement::Rail || placement == RailPlacement::LeftRail;
}

std::optional<bool> main_surface_login_state(const WindowPolicy& policy) {
    // An odd privacy_surface_token means a cover is pending, so the sign-in state counts as
    // unknown.
    if (!policy.surface_configured || !policy.surface_acknowledged || (policy.privacy_surface_token & 1u) != 0)
        return std::nullopt;
    return policy.login_required.load();
}

bool surface_ready(const WindowPolicy& policy) {
    // An empty optional does not equal false, so an unknown state is not ready either.
    return main_surface_login_state(policy) == false;
}

bool policy_transition_active(const WindowPolicy& policy, std::optional<std::uint64_t> now) {
    const std::uint64_t until = policy.transition_until_ms;
    if (!now)
        return until != 0;
    // The deadline itself is already over: with 6000 stored, 5999 is running and 6000 is not. A
    // stored 0 is never running.
    return *now < until;
}

bool auto_collapse_held(const WindowPolicy& policy, std::optional<std::uint64_t> now) {
    if (policy.suspended || policy.avatar_picker_hold || policy.open_dialogs != 0 || policy.export_active)
        return true;
    // A preview without focus cancels the holds of the open editor and of its close grace, but
    // none of the others.
    if (policy.editor_open && !preview_without_focus(policy))
        return true;
    if (policy.settings_panel_hold || (policy.preview_open && policy.preview_keeps_panel_open) ||
        policy.export_window_open)
        return true;
    if (policy.editor_close_grace && !preview_without_focus(policy))
        return true;
    // An unreadable clock ends here as held, so the transition check below always gets a real
    // time.
    if (!now || *now < policy.expand_hold_until_ms)
        return true;
    return policy_transition_active(policy, now);
}

void extend_expand_hold(WindowPolicy& policy, std::uint64_t duration_ms, std::optional<std::uint64_t> now) {
    const std::uint64_t wanted = now ? saturating_add(*now, duration_ms) : kNever;
    std::uint64_t current = policy.expand_hold_until_ms;
    // A failed exchange reloads `current`, so the loop ends either with our value stored or with a
    // later deadline found. At 10000 a hold of 300 asks for 10300 and leaves an existing 15000
    // alone.
    while (current < wanted && !policy.expand_hold_until_ms.compare_exchange_weak(current, wanted)) {
    }
}

void hold_panel_expanded(WindowPolicy& policy, std::uint64_t duration_ms, std::optional<std::uint64_t> now) {
    // The hold goes first: the other way round, a collapse check in between could see an expanded
    // panel with no hold on it.
    extend_expand_hold(policy, duration_ms, now);
    policy.collapsed = false;
}

Result<> apply_main_skip_taskbar(WindowPolicy& policy, platform::WindowHost& host, bool skip) {
    // 2 stands for skipped and 1 for shown, so a stored value that is neither always reaches the
    // host.
    const std::uint8_t wanted = skip ? 2 : 1;
    if (policy.skip_taskbar_state == wanted)
        return {};
    if (auto done = host.set_skip_taskbar(kMainLabel, skip); !done)
        return done;
    policy.skip_taskbar_state = wanted;
    return {};
}

double side_rail_width(const WindowPolicy& policy) {
    const std::uint32_t setting = policy.side_rail_width_setting;
    if (setting != 0)
        return setting;
    // At 150 percent this gives 1.5 × 56 = 84.
    return policy.ui_scale_percent / 100.0 * 56.0;
}

commands::Command configure_window_policy_command() {
    return commands::command_for("configure_window_policy")
        .state<WindowPolicy>("policy")
        .state<platform::WindowSystem>("windowSystem")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            WindowPolicy& policy = *context.state<WindowPolicy>();
            const auto now = context.state<platform::WindowSystem>()->now_ms();
            if (const bool* preference = context.get_if<bool>("autoCollapsePreference")) {
                platform::WindowHost& host = context.app().windows();
                // This is the step that can fail on the host, and it comes before the other
                // settings: with no main window, nothing at all is stored.
                if (!host.exists(kMainLabel))
                    return std::unexpected(commands::Json(std::string(kMainWindowMissing)));
                policy.auto_collapse_preference = *preference;
                // Before the surface is configured, or while sign-in is required, only the
                // preference is stored and the taskbar flag is left alone.
                if (policy.surface_configured && !policy.login_required)
                    if (auto applied = apply_main_skip_taskbar(policy, host, *preference); !applied)
                        return std::unexpected(commands::Json(std::move(applied.error())));
            }
            // NaN and infinity are dropped before the cast, which has no defined result for them.
            // 137.5 is stored as 138, and 500 as 200.
            if (const double* scale = context.get_if<double>("uiScalePercent"); scale && std::isfinite(*scale))
                policy.ui_scale_percent = static_cast<std::uint32_t>(std::round(std::clamp(*scale, 100.0, 200.0)));
            // 0 is kept as it is, because side_rail_width reads it as "derive from the scale";
            // other values are clamped, so 10 becomes 42.
            if (const std::uint32_t* width = context.get_if<std::uint32_t>("sideRailWidth"))
                policy.side_rail_width_setting = *width == 0 ? 0u : std::clamp(*width, 42u, 144u);
            const bool* webview = context.get_if<bool>("webviewSideRailCollapse");
            // Unlike the other optional arguments, a missing one does not keep the old value but
            // resets it to false.
            policy.webview_side_rail_collapse = webview && *webview;
            if (const bool* transitioning = context.get_if<bool>("transitioning")) {
                if (*transitioning) {
                    // The end is bounded when the clock can be read, so a missing "false" from the
                    // web side holds the panel for five seconds at most.
                    policy.transition_until_ms = now ? saturating_add(*now, kTransitionMs) : kNever;
                } else {
                    // Taking and clearing the deadline in one step shows whether the transition
                    // was still running. Started at 1000 it lasts until 6000: ending at 2000 holds
                    // the panel to at least 2300, while ending at 6500 adds nothing.
                    const std::uint64_t replaced = policy.transition_until_ms.exchange(0);
                    if (replaced != 0 && (!now || *now < replaced))
                        extend_expand_hold(policy, kTransitionEndHoldMs, now);
                }
            }
            policy.enabled = context.get<bool>("enabled");
            if (const bool* suspended = context.get_if<bool>("suspended"))
                policy.suspended = *suspended;
            // A width below 360 is ignored and the previous one stays.
            if (const double width = context.get<double>("expandedWidth"); width >= 360)
                policy.expanded_width = width;
            if (const std::string* mode = context.get_if<std::string>("dockMode")) {
                const auto index = static_cast<std::uint64_t>(rail_placement_from_text(*mode));
                // Only a real change of placement expands the panel; sending the same mode again
                // leaves a collapsed panel collapsed.
                if (policy.rail_placement.exchange(index) != index)
                    policy.collapsed = false;
            }
            if (const bool* pause = context.get_if<bool>("pauseEdgeFullscreen"))
                policy.pause_edge_fullscreen = *pause;
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::windows
