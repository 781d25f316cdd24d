/*
 * Shows, hides and minimises the export window and keeps its flags in the shared WindowPolicy.
 * Showing first checks the data store, then moves to the main thread, where the window is built if
 * needed, placed beside the main panel, shown and focused. Showing and hiding both hold the docked
 * panel expanded for a while, timed by window_clock_ms. Handlers turn their results into replies
 * through window_command_reply.
 */
#include "commands/command_catalogue.h"
#include "windows/export_window.h"

#include <chrono>

#include "commands/app_state.h"
#include "windows/auxiliary_placement.h"
#include "windows/presentation.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;
using commands::Json;

constexpr SizeLimits kExportLimits{440, 520, 1120, 900};
constexpr unsigned kExportGap = 16;

}  // namespace

commands::CommandResult window_command_reply(const Result<>& result) {
    if (!result)
        return std::unexpected(commands::Reply(Json(result.error())));
    return Json(nullptr);
}

std::optional<std::uint64_t> window_clock_ms(commands::AppHandle& app) {
    if (auto desktop = app.states().get<platform::WindowSystem>())
        return desktop->now_ms();
    // The fallback is wall-clock time in milliseconds, which can jump when the system time is set.
    // Both paths return a value, so the optional is not empty here.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void set_export_window_open(WindowPolicy& policy, bool value, std::optional<std::uint64_t> now) {
    policy.export_window_open = value;
    // Clearing the flag takes no hold; hide_export adds its own, shorter one.
    if (value)
        hold_panel_expanded(policy, kExportShowHoldMs, now);
}

Result<> hide_export(platform::AuxiliaryWindows& windows, WindowPolicy& policy, std::optional<std::uint64_t> now) {
    // A window that does not exist counts as hidden, so the flag is still cleared and the hold
    // still taken.
    if (windows.exists(kExportLabel)) {
        if (auto hidden = windows.hide(kExportLabel); !hidden)
            return hidden;
    }
    policy.export_window_open = false;
    hold_panel_expanded(policy, kExportHideHoldMs, now);
    return {};
}

Result<> show_export(commands::AppHandle& app, platform::AuxiliaryWindows& windows, WindowPolicy& policy) {
    // The main window must exist because the export window is placed relative to it.
    if (!windows.exists(kMainLabel))
        return std::unexpected(std::string(kMainPanelUnavailable));
    if (auto built = ensure_auxiliary_window(windows, export_window_spec()); !built)
        return built;
    // Building and placing come before show, so the window appears in its final position. An error
    // in any of these steps returns before the policy is touched.
    if (auto placed = place_auxiliary_window(windows, kMainLabel, kExportLabel, kExportLimits, kExportGap); !placed)
        return placed;
    if (auto r = windows.set_skip_taskbar(kExportLabel, false); !r)
        return r;
    if (auto r = windows.set_always_on_top(kExportLabel, false); !r)
        return r;
    if (auto r = windows.unminimize(kExportLabel); !r)
        return r;
    // The flag is raised before the window is shown, so code that runs during show already sees it
    // as open. If show fails, the previous value returns: a window that was already open stays
    // marked open. The hold is not undone.
    const bool was_open = policy.export_window_open;
    set_export_window_open(policy, true, window_clock_ms(app));
    if (auto shown = windows.show(kExportLabel); !shown) {
        policy.export_window_open = was_open;
        return shown;
    }
    // Sent only once the window is showing. If focus then fails, the caller gets the error while
    // the window stays visible and marked open.
    app.emit("export-window-refresh", nullptr);
    return windows.focus(kExportLabel);
}

commands::Command show_export_window_command() {
    return commands::command_for("show_export_window")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto state = context.app().states().get<commands::AppState>();
            if (!state)
                return std::unexpected(commands::Reply(Json("数据存储暂时不可用")));
            // The guard lives only for this if statement, so the store is not locked while the
            // handler waits for the main thread.
            if (auto guard = commands::lock_store_for_command(*state); !guard)
                return std::unexpected(commands::Reply(Json(guard.error())));
            auto windows = context.state<platform::AuxiliaryWindows>();
            auto policy = context.state<WindowPolicy>();
            // This error is the reply if the main thread does not run the work; otherwise
            // show_export's result overwrites it.
            Result<> shown = std::unexpected(std::string("channel closed"));
            // Capturing by reference works because the call waits for the lambda to finish.
            context.app().run_on_main_and_wait([&] { shown = show_export(context.app(), *windows, *policy); });
            return window_command_reply(shown);
        });
}

commands::Command hide_export_window_command() {
    return commands::command_for("hide_export_window")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            // Needs no store check, so the window can be hidden even when the data store is
            // unavailable.
            return window_command_reply(hide_export(*context.state<platform::AuxiliaryWindows>(),
                                                    *context.state<WindowPolicy>(), window_clock_ms(context.app())));
        });
}

commands::Command minimize_export_window_command() {
    return commands::command_for("minimize_export_window")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto windows = context.state<platform::AuxiliaryWindows>();
            // A missing window is an error here, while hide_export accepts it.
            if (!windows->exists(kExportLabel))
                return std::unexpected(commands::Reply(Json(std::string(kExportNotReady))));
            return window_command_reply(windows->minimize(kExportLabel));
        });
}

commands::Command set_export_active_command() {
    return commands::command_for("set_export_active")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            // Separate from export_window_open: showing or hiding the window does not change this
            // flag.
            context.state<WindowPolicy>()->export_active = context.get<bool>("active");
            return Json(nullptr);
        });
}

}  // namespace quorvelle::windows
