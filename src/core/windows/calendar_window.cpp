#include "windows/calendar_window.h"

#include <any>
#include <array>

#include <fmt/format.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "json/reader.h"
#include "windows/calendar_desktop.h"
#include "windows/export_window.h"
#include "windows/presentation.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;
using commands::Json;

constexpr std::string_view kStoreUnavailable = "数据存储暂时不可用";
constexpr std::string_view kMainLabel = "main";
constexpr std::array<std::string_view, 7> kOpenStages{"intent",         "preference-ready", "open-requested",
                                                      "open-completed", "failed",           "renderer-mounted",
                                                      "renderer-ready"};
// Logical pixels: the minimum size is set in physical pixels through the window's scale.
constexpr double kNoMaximum = 16777215;

CommandResult reply(const Result<>& done) {
    if (!done)
        return std::unexpected(Json(done.error()));
    return Json(nullptr);
}

Result<> check_store(commands::AppHandle& app) {
    auto state = app.states().get<commands::AppState>();
    if (!state)
        return std::unexpected(std::string(kStoreUnavailable));
    if (auto guard = commands::lock_store_for_command(*state); !guard)
        return std::unexpected(guard.error());
    return {};
}

std::optional<std::filesystem::path> app_data_folder(commands::AppHandle& app) {
    auto folder = app.states().get<commands::AppDataFolder>();
    if (!folder)
        return std::nullopt;
    return folder->path;
}

std::shared_ptr<CalendarWindowState> calendar_state(commands::AppHandle& app) {
    if (auto state = app.states().get<CalendarWindowState>())
        return state;
    // Set-up registers it; a table without it still gets one of the process.
    static const auto fallback = std::make_shared<CalendarWindowState>();
    return fallback;
}

platform::AuxiliaryWindowSpec calendar_window_spec(double height) {
    platform::AuxiliaryWindowSpec spec;
    spec.label = std::string(kCalendarWindowLabel);
    spec.url = "index.html?calendar=1";
    spec.title = "Quorvelle · 日历视图";
    spec.width = 1100;
    spec.height = height;
    spec.min_width = 700;
    spec.min_height = 420;
    spec.frame = false;
    spec.transparent = true;
    spec.shadow = false;
    spec.taskbar = true;
    spec.always_on_top = false;
    spec.resizable = true;
    spec.centred = false;
    spec.show_without_activating = true;
    return spec;
}

CalendarRect rect_of(const CalendarBounds& bounds) {
    return {bounds.x, bounds.y, bounds.width, bounds.height};
}

// Runs `work` on the main thread and hands back its result; work the main thread drops leaves an error.
template <class T, class Work>
Result<T> on_main(commands::AppHandle& app, Work work) {
    Result<T> result = std::unexpected(std::string("channel closed"));
    app.run_on_main_and_wait([&] { result = work(); });
    return result;
}

// The build and first placement of a new window. Main thread.
Result<> create_calendar_window(platform::AuxiliaryWindows& windows, CalendarWindowState& state, double height,
                                const std::optional<CalendarBounds>& bounds) {
    ++state.bottom_generation;
    state.bottom = false;
    state.ready.clear();
    if (auto built = windows.build(calendar_window_spec(height)); !built)
        return built;
    if (windows.exists(kMainLabel)) {
        auto monitor = windows.current_monitor(kMainLabel);
        if (monitor && monitor->has_value()) {
            const CalendarRect first = initial_calendar_rect(**monitor, height);
            if (auto sized = windows.set_inner_size(kCalendarWindowLabel, first.width, first.height); !sized)
                return sized;
            if (auto placed = windows.set_position(kCalendarWindowLabel, first.x, first.y); !placed)
                return placed;
        }
    }
    if (bounds)
        return clamp_calendar_bounds(windows, rect_of(*bounds));
    return {};
}

// The unpinned form of the pin restore: un-minimize and show, and to the front when activating. Pinning
// to the desktop builds on this step. Main thread.
Result<> restore_unpinned(platform::AuxiliaryWindows& windows, bool activate) {
    auto minimized = windows.minimized(kCalendarWindowLabel);
    if (!minimized)
        return std::unexpected(minimized.error());
    if (*minimized)
        if (auto restored = windows.unminimize(kCalendarWindowLabel); !restored)
            return restored;
    if (auto shown = windows.show(kCalendarWindowLabel); !shown)
        return shown;
    if (activate)
        return windows.focus(kCalendarWindowLabel);
    return {};
}

Result<std::any> read_open_stage(const Json& value) {
    auto text = json::read_string(value);
    if (!text)
        return std::unexpected(text.error());
    for (std::string_view stage : kOpenStages)
        if (*text == stage)
            return std::any(*text);
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of `{}`", *text,
                                       fmt::join(kOpenStages, "`, `")));
}

}  // namespace

void CalendarReadySignal::set() {
    {
        const std::lock_guard lock(mutex_);
        ready_ = true;
    }
    wake_.notify_all();
}

void CalendarReadySignal::clear() {
    const std::lock_guard lock(mutex_);
    ready_ = false;
}

bool CalendarReadySignal::ready() const {
    const std::lock_guard lock(mutex_);
    return ready_;
}

bool CalendarReadySignal::wait(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = now() + timeout;
    std::unique_lock lock(mutex_);
    while (!ready_) {
        if (now() >= deadline)
            return false;
        wait_until(lock, wake_, deadline);
    }
    return true;
}

commands::RecordReader calendar_bounds_argument_reader() {
    return [](const Json& value) -> Result<std::any> {
        if (value.is_null())
            return std::any(std::optional<CalendarBounds>{});
        auto bounds = read_calendar_bounds(value);
        if (!bounds)
            return std::unexpected(bounds.error());
        return std::any(std::optional<CalendarBounds>{*bounds});
    };
}

Result<> clamp_calendar_bounds(platform::AuxiliaryWindows& windows, const CalendarRect& bounds) {
    auto monitors = windows.monitors();
    if (!monitors)
        return std::unexpected(monitors.error());
    auto placement = clamp_calendar_rect(bounds, *monitors);
    if (!placement)
        return std::unexpected(placement.error());
    auto scale = windows.scale_factor(kCalendarWindowLabel);
    if (!scale)
        return std::unexpected(scale.error());
    const double ratio = *scale > 0 ? *scale : 1.0;
    if (auto limited = windows.set_size_constraints(kCalendarWindowLabel, double(placement->min_width) / ratio,
                                                    double(placement->min_height) / ratio, kNoMaximum, kNoMaximum);
        !limited)
        return limited;
    const CalendarRect& rect = placement->rect;
    auto size = windows.outer_size(kCalendarWindowLabel);
    if (!size)
        return std::unexpected(size.error());
    if (size->width != rect.width || size->height != rect.height)
        if (auto sized = windows.set_inner_size(kCalendarWindowLabel, rect.width, rect.height); !sized)
            return sized;
    auto position = windows.outer_position(kCalendarWindowLabel);
    if (!position)
        return std::unexpected(position.error());
    if (position->x != rect.x || position->y != rect.y)
        return windows.set_position(kCalendarWindowLabel, rect.x, rect.y);
    return {};
}

Result<> revalidate_calendar_bounds(platform::AuxiliaryWindows& windows, std::string_view label) {
    if (label != kCalendarWindowLabel)
        return std::unexpected(std::string("仅日历窗口可校正位置"));
    auto minimized = windows.minimized(label);
    if (!minimized)
        return std::unexpected(minimized.error());
    auto maximized = windows.maximized(label);
    if (!maximized)
        return std::unexpected(maximized.error());
    if (*minimized || *maximized)
        return {};
    auto position = windows.outer_position(label);
    if (!position)
        return std::unexpected(position.error());
    auto size = windows.outer_size(label);
    if (!size)
        return std::unexpected(size.error());
    return clamp_calendar_bounds(windows, {position->x, position->y, size->width, size->height});
}

Result<> show_calendar_window(commands::AppHandle& app, const ShowCalendarRequest& request) {
    const double height = effective_calendar_height(request.default_height);
    auto state = calendar_state(app);
    const std::lock_guard opening(state->open_lock);
    if (auto open = check_store(app); !open)
        return open;
    std::optional<CalendarBounds> bounds;
    if (auto folder = app_data_folder(app))
        bounds = read_saved_calendar_bounds(*folder);
    if (!bounds)
        bounds = request.bounds;
    auto windows = app.states().get<platform::AuxiliaryWindows>();
    if (!windows)
        return std::unexpected(std::string(kCalendarNotReady));

    enum class Found { Quiet, Existing, Created };
    auto found = on_main<Found>(app, [&]() -> Result<Found> {
        if (windows->exists(kCalendarWindowLabel)) {
            if (!request.activate) {
                auto visible = windows->visible(kCalendarWindowLabel);
                auto minimized = windows->minimized(kCalendarWindowLabel);
                if (visible && minimized && *visible && !*minimized)
                    return Found::Quiet;
            }
            return Found::Existing;
        }
        if (auto created = create_calendar_window(*windows, *state, height, bounds); !created)
            return std::unexpected(created.error());
        return Found::Created;
    });
    if (!found)
        return std::unexpected(found.error());
    if (*found == Found::Quiet)
        return {};

    if (!state->ready.wait(kCalendarReadyTimeout)) {
        auto closed = on_main<std::monostate>(app, [&]() -> Result<std::monostate> {
            // Destroyed rather than asked to close, so the next call builds a fresh window.
            if (auto destroyed = windows->destroy(kCalendarWindowLabel); !destroyed)
                return std::unexpected(destroyed.error());
            return std::monostate{};
        });
        if (!closed)
            return std::unexpected(fmt::format("{}。无法释放未就绪的日历窗口：{}", kCalendarNotReady, closed.error()));
        return std::unexpected(std::string(kCalendarNotReady));
    }

    auto checked = on_main<std::monostate>(app, [&]() -> Result<std::monostate> {
        auto minimized = windows->minimized(kCalendarWindowLabel);
        if (!minimized)
            return std::unexpected(minimized.error());
        if (*minimized)
            if (auto restored = windows->unminimize(kCalendarWindowLabel); !restored)
                return std::unexpected(restored.error());
        if (auto placed = revalidate_calendar_bounds(*windows, kCalendarWindowLabel); !placed)
            return std::unexpected(placed.error());
        return std::monostate{};
    });
    if (!checked)
        return std::unexpected(checked.error());
    if (auto open = check_store(app); !open)
        return open;
    if (auto folder = app_data_folder(app))
        if (auto preference = calendar_fixed_preference(*folder, false); !preference)
            return std::unexpected(preference.error());
    auto desktop = app.states().get<CalendarDesktop>();
    auto restored = on_main<std::monostate>(app, [&]() -> Result<std::monostate> {
        if (desktop) {
            if (auto done = desktop->fixed_action("restore", request.activate); !done)
                return std::unexpected(done.error());
        } else if (auto done = restore_unpinned(*windows, request.activate); !done) {
            return std::unexpected(done.error());
        }
        return std::monostate{};
    });
    if (!restored)
        return std::unexpected(restored.error());
    if (desktop && !request.activate)
        if (auto bottom = desktop->bottom_action("restore"); !bottom)
            return std::unexpected(bottom.error());
    app.emit("calendar-refresh", nullptr);
    return {};
}

commands::Command show_calendar_window_command() {
    return commands::command_for("show_calendar_window", {{"bounds", calendar_bounds_argument_reader()}})
        .run([](commands::CommandContext& context) -> CommandResult {
            ShowCalendarRequest request;
            if (const auto* bounds = context.get_if<std::optional<CalendarBounds>>("bounds"))
                request.bounds = *bounds;
            request.activate = context.get<bool>("activate");
            if (const auto* height = context.get_if<double>("defaultHeight"))
                request.default_height = *height;
            // `restore` is read for the older page and changes nothing.
            return reply(show_calendar_window(context.app(), request));
        });
}

commands::Command remember_calendar_bounds_command() {
    return commands::command_for("remember_calendar_bounds", {{"bounds", calendar_bounds_argument_reader()}})
        .run([](commands::CommandContext& context) -> CommandResult {
            const auto& bounds = context.get<std::optional<CalendarBounds>>("bounds");
            if (!bounds || !usable_calendar_bounds(*bounds))
                return std::unexpected(Json("日历窗口尺寸无效"));
            auto folder = app_data_folder(context.app());
            if (!folder)
                return std::unexpected(Json(std::string(kStoreUnavailable)));
            return reply(remember_calendar_bounds(*folder, *bounds));
        });
}

commands::Command revalidate_calendar_bounds_command() {
    return commands::command_for("revalidate_calendar_bounds").run([](commands::CommandContext& context) -> CommandResult {
        auto windows = context.app().states().get<platform::AuxiliaryWindows>();
        if (!windows)
            return std::unexpected(Json(std::string(kCalendarNotReady)));
        const std::string label = context.caller_label();
        auto done = on_main<std::monostate>(context.app(), [&]() -> Result<std::monostate> {
            if (auto checked = revalidate_calendar_bounds(*windows, label); !checked)
                return std::unexpected(checked.error());
            return std::monostate{};
        });
        if (!done)
            return std::unexpected(Json(done.error()));
        return Json(nullptr);
    });
}

commands::Command calendar_window_ready_command() {
    return commands::command_for("calendar_window_ready").run([](commands::CommandContext& context) -> CommandResult {
        calendar_state(context.app())->ready.set();
        return Json(nullptr);
    });
}

commands::Command request_calendar_desktop_frame_command() {
    return commands::command_for("request_calendar_desktop_frame")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto desktop = context.app().states().get<CalendarDesktop>();
            context.app().run_on_main([desktop] {
                if (desktop)
                    desktop->schedule_frame();
            });
            return Json(nullptr);
        });
}

commands::Command calendar_desktop_drag_command() {
    return commands::command_for("calendar_desktop_drag").run([](commands::CommandContext& context) -> CommandResult {
        const auto& action = context.get<std::string>("action");
        if (action != "begin" && action != "cancel")
            return std::unexpected(Json("未知日历拖动操作"));
        auto desktop = context.app().states().get<CalendarDesktop>();
        if (!desktop)
            return Json(nullptr);
        auto done = on_main<std::monostate>(context.app(), [&]() -> Result<std::monostate> {
            if (auto step = desktop->drag(action); !step)
                return std::unexpected(step.error());
            return std::monostate{};
        });
        if (!done)
            return std::unexpected(Json(done.error()));
        return Json(nullptr);
    });
}

commands::Command record_calendar_open_diagnostic_command() {
    return commands::command_for("record_calendar_open_diagnostic", {{"stage", read_open_stage}})
        .run([](commands::CommandContext&) -> CommandResult { return Json(nullptr); });
}

commands::Command calendar_fixed_preference_command() {
    return commands::command_for("calendar_fixed_preference").run([](commands::CommandContext& context) -> CommandResult {
        auto folder = app_data_folder(context.app());
        if (!folder)
            return std::unexpected(Json(std::string(kStoreUnavailable)));
        auto pinned = calendar_fixed_preference(*folder, context.get<bool>("legacyEnabled"));
        if (!pinned)
            return std::unexpected(Json(pinned.error()));
        return Json(*pinned);
    });
}

commands::Command calendar_fixed_action_command() {
    return commands::command_for("calendar_fixed_action").run([](commands::CommandContext& context) -> CommandResult {
        const auto& action = context.get<std::string>("action");
        if (auto desktop = context.app().states().get<CalendarDesktop>()) {
            auto done = on_main<bool>(context.app(), [&] { return desktop->fixed_action(action); });
            if (!done)
                return std::unexpected(Json(done.error()));
            return Json(*done);
        }
        auto state = calendar_state(context.app());
        auto windows = context.app().states().get<platform::AuxiliaryWindows>();
        if (action == "status")
            return Json(state->pinned.load());
        if (action == "restore") {
            if (auto folder = app_data_folder(context.app()))
                if (auto preference = calendar_fixed_preference(*folder, false); !preference)
                    return std::unexpected(Json(preference.error()));
            return Json(state->pinned.load());
        }
        if (action == "minimize" || action == "close") {
            if (state->pinned && action == "minimize")
                return std::unexpected(Json("固定在桌面时不可最小化，请先关闭固定"));
            if (!windows)
                return std::unexpected(Json("日历窗口未响应，请重新打开日历"));
            auto done = on_main<std::monostate>(context.app(), [&]() -> Result<std::monostate> {
                Result<> step = action == "minimize" ? windows->minimize(kCalendarWindowLabel)
                                                     : windows->destroy(kCalendarWindowLabel);
                if (!step)
                    return std::unexpected(step.error());
                return std::monostate{};
            });
            if (!done)
                return std::unexpected(Json(done.error()));
            return Json(state->pinned.load());
        }
        if (action == "enable" || action == "disable")
            return std::unexpected(Json("固定在桌面暂不可用"));
        return std::unexpected(Json("未知日历操作"));
    });
}

commands::Command calendar_bottom_action_command() {
    return commands::command_for("calendar_bottom_action").run([](commands::CommandContext& context) -> CommandResult {
        const auto& action = context.get<std::string>("action");
        if (auto desktop = context.app().states().get<CalendarDesktop>()) {
            auto done = desktop->bottom_action(action);
            if (!done)
                return std::unexpected(Json(done.error()));
            return Json(*done);
        }
        if (action == "status")
            return Json(calendar_state(context.app())->bottom.load());
        if (action == "enable" || action == "disable" || action == "restore")
            return std::unexpected(Json("桌面置底暂不可用"));
        return std::unexpected(Json("未知日历置底操作"));
    });
}

}  // namespace quorvelle::windows
