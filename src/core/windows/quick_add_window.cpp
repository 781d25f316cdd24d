#include "windows/quick_add_window.h"

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "util/task_pool.h"
#include "windows/auxiliary_placement.h"
#include "windows/export_window.h"
#include "windows/presentation.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;
using commands::Json;

constexpr std::string_view kStoreUnavailable = "数据存储暂时不可用";

// Takes the store guard and lets it go at once: only its refusal matters here.
Result<> check_store(commands::AppHandle& app) {
    auto state = app.states().get<commands::AppState>();
    if (!state)
        return std::unexpected(std::string(kStoreUnavailable));
    if (auto guard = commands::lock_store_for_command(*state); !guard)
        return std::unexpected(guard.error());
    return {};
}

Result<> centre_show_focus(platform::AuxiliaryWindows& windows) {
    if (!windows.exists(kQuickAddLabel))
        return std::unexpected(std::string(kQuickAddNotReady));
    if (auto centred = centre_auxiliary_window(windows, kQuickAddLabel); !centred)
        return centred;
    if (auto shown = windows.show(kQuickAddLabel); !shown)
        return shown;
    return windows.focus(kQuickAddLabel);
}

}  // namespace

Result<> build_quick_add_window(platform::AuxiliaryWindows& windows) {
    return ensure_auxiliary_window(windows, quick_add_window_spec());
}

Result<> show_quick_add_window(commands::AppHandle& app) {
    if (auto open = check_store(app); !open)
        return open;
    auto windows = app.states().get<platform::AuxiliaryWindows>();
    if (!windows)
        return std::unexpected(std::string(kQuickAddNotReady));
    // Both main-thread steps answer once; work the main thread drops leaves this text.
    Result<> built = std::unexpected(std::string("channel closed"));
    app.run_on_main_and_wait([&] { built = build_quick_add_window(*windows); });
    if (!built)
        return built;
    if (auto open = check_store(app); !open)
        return open;
    Result<> shown = std::unexpected(std::string("channel closed"));
    app.run_on_main_and_wait([&] { shown = centre_show_focus(*windows); });
    if (!shown)
        return shown;
    app.emit_to(kQuickAddLabel, "quick-add-reset", nullptr);
    return {};
}

void open_quick_add_async(commands::AppHandle& app, util::TaskPool& pool) {
    pool.spawn([&app] {
        if (auto shown = show_quick_add_window(app); !shown)
            app.emit_to(kMainLabel, "quick-add-open-failed", Json(shown.error()));
    });
}

commands::Command show_quick_add_command() {
    return commands::command_for("show_quick_add")
        .run([](commands::CommandContext& context) -> CommandResult {
            return window_command_reply(show_quick_add_window(context.app()));
        });
}

commands::Command quick_add_ready_command() {
    return commands::command_for("quick_add_ready").run([](commands::CommandContext&) -> CommandResult {
        return Json(nullptr);
    });
}

}  // namespace quorvelle::windows
