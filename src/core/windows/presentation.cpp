#include "windows/presentation.h"

#include <algorithm>

#include "commands/command_catalogue.h"
#include "util/result.h"

namespace quorvelle::windows {

namespace {

constexpr int kMinimumSide = 240;
constexpr int kPanelHeight = 680;
constexpr int kNormalPanelWidth = 480;

}  // namespace

platform::Rect fit_into_work_area(const platform::Rect& work_area, int width, int height) {
    const int work_width = std::max(work_area.width, 0);
    const int work_height = std::max(work_area.height, 0);
    const int margin = 2 * std::min(std::min(work_width, work_height) / 8, 12);
    platform::Rect fitted;
    fitted.width = std::clamp(width, 1, std::max(work_width - margin, 1));
    fitted.height = std::clamp(height, 1, std::max(work_height - margin, 1));
    fitted.x = work_area.x + (work_width - fitted.width) / 2;
    fitted.y = work_area.y + (work_height - fitted.height) / 2;
    return fitted;
}

Result<> show_main_window(platform::WindowHost& host, int width, bool topmost) {
    const auto label = kMainLabel;
    if (auto done = host.set_min_size(label, kMinimumSide, kMinimumSide); !done)
        return done;
    if (auto done = host.set_size(label, width, kPanelHeight); !done)
        return done;
    auto work_area = host.cursor_monitor_work_area();
    if (!work_area)
        return std::unexpected(std::move(work_area.error()));
    const platform::Rect fitted = fit_into_work_area(*work_area, width, kPanelHeight);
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

Result<> prepare_main_after_login(platform::WindowHost& host, int width, int height) {
    auto work_area = host.cursor_monitor_work_area();
    if (!work_area)
        return std::unexpected(std::move(work_area.error()));
    const platform::Rect fitted = fit_into_work_area(*work_area, width, height);
    if (auto done = host.set_size(kMainLabel, fitted.width, fitted.height); !done)
        return done;
    return host.set_position(kMainLabel, fitted.x, fitted.y);
}

commands::Command show_main_window_command() {
    return commands::command_for("show_main_window")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            platform::WindowHost& host = context.app().windows();
            if (!host.exists(kMainLabel))
                return std::unexpected(commands::Json(std::string(kMainWindowMissing)));
            auto shown = host.set_resizable(kMainLabel, false);
            if (shown)
                shown = show_main_window(host, kNormalPanelWidth, true);
            if (!shown)
                return std::unexpected(commands::Json(std::move(shown.error())));
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::windows
