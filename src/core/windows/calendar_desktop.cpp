#include "windows/calendar_desktop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "windows/calendar_bounds.h"
#include "windows/calendar_window.h"

namespace quorvelle::windows {

namespace {

using platform::FrameSize;
using platform::PinStates;
using platform::PixelPoint;
using platform::PixelRect;

constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kSuperseded = "日历置底操作已被更新的操作替代";
constexpr std::string_view kFallBackMessage = "置底画面暂不可用，日历已切回窗口显示。原因：{}";
constexpr std::string_view kWindowGone = "日历窗口已关闭";
constexpr std::array<unsigned, 5> kRestoreDelays{100, 200, 400, 800, 1000};
constexpr unsigned kRestoreWholeSeconds = 2;
constexpr unsigned kFailuresToFallBack = 3;
constexpr int kFrameSideLimit = 16384;
constexpr long long kFrameAreaLimit = 16'000'000;
constexpr unsigned kDragStepMs = 16;
constexpr unsigned kHoverStepMs = 20;

constexpr PinStates kPinned{.below = true, .skip_taskbar = true, .skip_pager = true, .minimisable = false};

std::shared_ptr<platform::AuxiliaryWindows> aux(commands::AppHandle& app) {
    return app.states().get<platform::AuxiliaryWindows>();
}

Result<> no_window() { return std::unexpected(std::string(kWindowGone)); }

int saturating_add(int a, long long b) {
    return static_cast<int>(std::clamp<long long>(a + b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

CalendarDesktop::CalendarDesktop(commands::AppHandle& app, std::shared_ptr<platform::DesktopLayer> layer,
                                 std::shared_ptr<CalendarWindowState> state,
                                 std::function<std::optional<std::filesystem::path>()> folder)
    : app_(app), layer_(std::move(layer)), state_(std::move(state)), folder_(std::move(folder)) {
    layer_->watch({
        .guarded = [this] { return guard_.load(); },
        .changed =
            [this] {
                if (stopped_)
                    return;
                if (!layer_->presentable())
                    return hide_picture();
                schedule_frame();
            },
        .host_lost = [this](std::string reason) { restore_or_fall_back(reason); },
        .motion = [this](PixelPoint point) { hover(point); },
    });
}

bool CalendarDesktop::bottom() const { return state_->bottom; }

std::uint64_t CalendarDesktop::advance_generation() { return ++state_->bottom_generation; }

std::optional<std::string> CalendarDesktop::fallback_reason() const {
    const std::lock_guard lock(fallback_mutex_);
    return fallback_reason_;
}

// ---- pinned ----

Result<bool> CalendarDesktop::fixed_action(std::string_view action, std::optional<bool> activation) {
    if (action == "status")
        return pinned_.load();
    if (action == "minimize") {
        if (pinned_)
            return std::unexpected(std::string("固定在桌面时不可最小化，请先关闭固定"));
        minimize_requested_ = true;
        guard_ = false;
        auto windows = aux(app_);
        if (!windows)
            return std::unexpected(std::string(kWindowGone));
        if (auto done = windows->minimize(kCalendarWindowLabel); !done)
            return std::unexpected(done.error());
        return pinned_.load();
    }
    if (action == "close") {
        exit_desktop_layer();
        auto windows = aux(app_);
        if (!windows)
            return std::unexpected(std::string(kWindowGone));
        if (auto done = windows->destroy(kCalendarWindowLabel); !done)
            return std::unexpected(done.error());
        return pinned_.load();
    }
    if (action != "enable" && action != "disable" && action != "restore")
        return std::unexpected(std::string("未知日历操作"));

    const bool restoring = action == "restore";
    bool wanted = action == "enable";
    if (restoring) {
        auto folder = folder_();
        if (!folder)
            return std::unexpected(std::string("数据存储暂时不可用"));
        auto stored = calendar_fixed_preference(*folder, false);
        if (!stored)
            return std::unexpected(stored.error());
        wanted = *stored;
    }
    const bool kept_guard = guard_;
    if (!wanted || activation == true)
        if (auto left = leave_bottom(!restoring); !left)
            return std::unexpected(left.error());
    if (activation) {
        auto windows = aux(app_);
        if (!windows)
            return std::unexpected(std::string(kWindowGone));
        auto minimized = windows->minimized(kCalendarWindowLabel);
        if (!minimized)
            return std::unexpected(minimized.error());
        if (*minimized)
            if (auto restored = windows->unminimize(kCalendarWindowLabel); !restored)
                return std::unexpected(restored.error());
        if (auto shown = windows->show(kCalendarWindowLabel); !shown)
            return std::unexpected(shown.error());
    }
    if (!wanted) {
        guard_ = false;
        minimize_requested_ = false;
    }
    const auto undo = [&](const std::string& error) -> Result<bool> {
        (void)enable_fixed(pinned_);
        guard_ = kept_guard;
        return std::unexpected(error);
    };
    if (auto applied = enable_fixed(wanted); !applied)
        return undo(applied.error());
    if (!restoring) {
        auto folder = folder_();
        if (!folder)
            return undo("数据存储暂时不可用");
        auto lock = calendar_preference_lock().acquire();
        if (!lock)
            return undo(lock.error());
        if (auto written = write_calendar_fixed_preference(*folder, wanted); !written)
            return undo(written.error());
    }
    pinned_ = wanted;
    guard_ = wanted;
    minimize_requested_ = false;
    app_.emit("calendar-fixed-state", wanted);
    if (activation == true) {
        auto windows = aux(app_);
        if (!windows)
            return std::unexpected(std::string(kWindowGone));
        // The program's own raise must not be undone as a pinned window's restack.
        guard_ = false;
        auto focused = windows->focus(kCalendarWindowLabel);
        guard_ = wanted;
        if (!focused)
            return std::unexpected(focused.error());
    }
    return pinned_.load();
}

Result<> CalendarDesktop::enable_fixed(bool on) {
    const auto window = layer_->window();
    if (!window)
        return no_window();
    const bool same = record_ && record_->window == *window;
    if (on) {
        if (!same) {
            auto before = layer_->pin_states();
            if (!before)
                return std::unexpected(before.error());
            record_ = PinRecord{*window, *before};
        }
        return layer_->set_pin_states(kPinned);
    }
    if (!same)
        return {};
    if (auto back = layer_->set_pin_states(record_->saved); !back)
        return back;
    record_.reset();
    return {};
}

Result<> CalendarDesktop::leave_bottom(bool write_file) {
    advance_generation();
    detach();
    set_bottom(false);
    if (!write_file)
        return {};
    auto folder = folder_();
    if (!folder)
        return std::unexpected(std::string("数据存储暂时不可用"));
    return write_calendar_bottom_preference(*folder, false);
}

void CalendarDesktop::exit_desktop_layer() {
    minimize_requested_ = false;
    guard_ = false;
    detach();
}

void CalendarDesktop::window_destroyed() {
    const bool presented = !stopped_;
    exit_desktop_layer();
    record_.reset();
    if (presented)
        app_.emit_to(kMainLabel, "calendar-desktop-lost", nullptr);
}

// ---- bottom mode ----

void CalendarDesktop::set_bottom(bool on) {
    state_->bottom = on;
    app_.emit("calendar-bottom-state", on);
}

Result<bool> CalendarDesktop::bottom_action(std::string_view action) {
    if (action == "status")
        return bottom();
    if (action != "enable" && action != "disable" && action != "restore")
        return std::unexpected(std::string("未知日历置底操作"));
    const std::uint64_t generation = advance_generation();
    Result<bool> applied = std::unexpected(std::string("日历置底未响应"));
    app_.run_on_main_and_wait([&] { applied = apply_bottom(action, generation); });
    if (!applied || !*applied)
        return applied;

    const std::uint64_t layer = layer_counter_;
    const std::uint64_t deadline = layer_->now_ms() + kFirstFrameDeadlineMs;
    std::optional<std::string> failed;
    for (;;) {
        if (stopped_ || layer_counter_ != layer) {
            failed = fallback_reason().value_or("置底操作已取消");
            break;
        }
        if (first_frame_shown_)
            break;
        if (layer_->now_ms() >= deadline) {
            failed = "桌面置底画面准备超时，未确认开启；请重新打开日历后重试";
            break;
        }
        layer_->sleep_ms(kFirstFramePollMs);
    }
    if (failed) {
        app_.run_on_main_and_wait([&] { fall_back_job(generation, *failed); });
        return std::unexpected(*failed);
    }
    Result<> shown = std::unexpected(std::string("日历置底状态未响应"));
    app_.run_on_main_and_wait([&] { shown = bottom_ui_step(generation); });
    if (!shown)
        return std::unexpected(shown.error());
    return true;
}

Result<bool> CalendarDesktop::apply_bottom(std::string_view action, std::uint64_t generation) {
    if (state_->bottom_generation != generation)
        return std::unexpected(std::string(kSuperseded));
    bool wanted = false;
    if (action == "enable") {
        if (!pinned_)
            return std::unexpected(std::string("请先开启固定在桌面，再开启置底"));
        wanted = true;
    } else if (action == "restore" && pinned_) {
        auto folder = folder_();
        if (!folder)
            return std::unexpected(std::string("数据存储暂时不可用"));
        auto stored = calendar_bottom_preference(*folder);
        if (!stored)
            return std::unexpected(stored.error());
        wanted = stored->value_or(false);
    }
    if (!wanted) {
        detach();
        set_bottom(false);
        if (action != "restore") {
            auto folder = folder_();
            if (!folder)
                return std::unexpected(std::string("数据存储暂时不可用"));
            if (auto written = write_calendar_bottom_preference(*folder, false); !written)
                return std::unexpected(written.error());
        }
        return false;
    }

    const auto fail = [&](const std::string& error) -> Result<bool> {
        fall_back(error);
        return std::unexpected(error);
    };
    {
        const std::lock_guard lock(fallback_mutex_);
        fallback_reason_.reset();
    }
    const auto window = layer_->window();
    if (!window)
        return fail(std::string(kWindowGone));
    if (!stopped_ && source_ == *window) {
        if (auto again = attach(); !again)
            return fail(again.error());
        return true;
    }
    first_frame_shown_ = false;
    auto client = layer_->client_rect();
    if (!client)
        return fail(client.error());
    if (auto host = layer_->check_host(*client); !host)
        return fail(host.error());
    source_ = *window;
    stopped_ = false;
    ++layer_counter_;
    if (auto attached = attach(); !attached) {
        detach();
        return fail(attached.error());
    }
    return true;
}

Result<> CalendarDesktop::bottom_ui_step(std::uint64_t generation) {
    if (state_->bottom_generation != generation)
        return std::unexpected(std::string(kSuperseded));
    const auto fail = [&](const std::string& error) -> Result<> {
        fall_back(error);
        return std::unexpected(error);
    };
    const auto window = layer_->window();
    if (!window || stopped_ || source_ != *window || !first_frame_shown_ || !layer_->presentable())
        return fail(fallback_reason().value_or("置底画面在切换完成前失效"));
    auto folder = folder_();
    if (!folder)
        return fail("数据存储暂时不可用");
    if (auto written = write_calendar_bottom_preference(*folder, true); !written)
        return fail(written.error());
    set_bottom(true);
    return {};
}

void CalendarDesktop::fall_back_job(std::uint64_t generation, const std::string& reason) {
    if (state_->bottom_generation == generation)
        fall_back(reason);
}

void CalendarDesktop::fall_back(const std::string& reason) {
    {
        const std::lock_guard lock(fallback_mutex_);
        fallback_reason_ = reason;
    }
    detach();
    if (layer_->window()) {
        set_bottom(false);
        app_.emit_to(kCalendarWindowLabel, "calendar-message", fmt::format(fmt::runtime(kFallBackMessage), reason));
    }
}

Result<> CalendarDesktop::attach() {
    if (stopped_)
        return {};
    if (!layer_->presentable()) {
        hide_picture();
        return {};
    }
    if (!joined_) {
        ++frame_counter_;
        capture_in_flight_ = false;
        first_frame_shown_ = false;
        if (auto joined = layer_->join_desktop(); !joined)
            return joined;
        joined_ = true;
    }
    if (restore_) {
        layer_->kill_timer(kRestoreTimer);
        restore_.reset();
    }
    schedule_frame();
    return {};
}

void CalendarDesktop::detach() {
    stopped_ = true;
    first_frame_shown_ = false;
    capture_in_flight_ = false;
    frame_timer_armed_ = false;
    dirty_ = false;
    ++layer_counter_;
    ++frame_counter_;
    if (drag_) {
        drag_.reset();
        layer_->release_pointer();
    }
    drag_step_armed_ = false;
    hover_inside_ = false;
    hover_armed_ = false;
    for (unsigned id : {kDragTimer, kHoverTimer, kRestoreTimer, kFrameTimer})
        layer_->kill_timer(id);
    source_ = 0;
    restore_.reset();
    failures_ = 0;
    if (joined_) {
        joined_ = false;
        // Leaving maps the window again whatever else fails; nothing more to undo here.
        (void)layer_->leave_desktop();
    }
}

void CalendarDesktop::hide_picture() {
    ++frame_counter_;
    capture_in_flight_ = false;
    first_frame_shown_ = false;
    dirty_ = true;
    frame_timer_armed_ = false;
    layer_->kill_timer(kFrameTimer);
    failures_ = 0;
    if (drag_) {
        drag_.reset();
        layer_->release_pointer();
    }
}

void CalendarDesktop::restore_or_fall_back(const std::string& reason) {
    if (stopped_)
        return;
    const std::uint64_t now = layer_->now_ms();
    if (!restore_)
        restore_ = Restore{reason, reason, now, 0, false};
    restore_->last = reason;
    const auto whole_seconds = (now - restore_->start) / 1000;
    if (restore_->armed && whole_seconds <= kRestoreWholeSeconds)
        return;
    if (whole_seconds <= kRestoreWholeSeconds && restore_->attempts < kRestoreDelays.size()) {
        hide_picture();
        const unsigned delay = kRestoreDelays[restore_->attempts++];
        restore_->armed = true;
        if (auto armed = layer_->set_timer(kRestoreTimer, delay, [this] { restore_tick(); }); !armed) {
            fall_back(fmt::format("{}；无法安排桌面显示层恢复", reason));
        }
        return;
    }
    fall_back(fmt::format("桌面显示层恢复超时；首次原因：{}；最后原因：{}", restore_->first, restore_->last));
}

void CalendarDesktop::restore_tick() {
    layer_->kill_timer(kRestoreTimer);
    if (!restore_ || stopped_)
        return;
    restore_->armed = false;
    if (!layer_->presentable()) {
        restore_.reset();
        hide_picture();
        return;
    }
    // The old host is gone: the window leaves and joins again at its place.
    if (joined_) {
        joined_ = false;
        (void)layer_->leave_desktop();
    }
    auto client = layer_->client_rect();
    Result<> again = client ? layer_->check_host(*client) : Result<>(std::unexpected(client.error()));
    if (again)
        again = attach();
    if (!again)
        restore_or_fall_back(again.error());
}

// ---- frames ----

void CalendarDesktop::schedule_frame() {
    const auto window = layer_->window();
    if (stopped_ || !window || source_ != *window)
        return;
    dirty_ = true;
    if (!layer_->presentable() || frame_timer_armed_)
        return;
    frame_timer_armed_ = true;
    if (!layer_->set_timer(kFrameTimer, kFrameIntervalMs, [this] { frame_tick(); }))
        frame_timer_armed_ = false;
}

bool CalendarDesktop::current(const Capture& capture) const {
    const auto window = layer_->window();
    return capture.layer == layer_counter_ && capture.frame == frame_counter_ && !stopped_ && window &&
           source_ == *window;
}

void CalendarDesktop::frame_tick() {
    layer_->kill_timer(kFrameTimer);
    frame_timer_armed_ = false;
    if (stopped_)
        return;
    if (!layer_->presentable())
        return hide_picture();
    if (capture_in_flight_)
        return;
    auto client = layer_->client_rect();
    if (!client)
        return frame_failed(client.error());
    capture_in_flight_ = true;
    dirty_ = false;
    const Capture capture{layer_counter_, ++frame_counter_, client->width(), client->height(), layer_->scale()};
    auto started = layer_->grab([this, capture](Result<FrameSize> frame) { complete_frame(capture, frame); });
    if (!started)
        frame_failed(fmt::format("[{}] {}", "grab.dispatch", started.error()));
}

void CalendarDesktop::complete_frame(const Capture& capture, const Result<FrameSize>& frame) {
    if (!current(capture))
        return;
    if (!layer_->presentable())
        return hide_picture();
    auto client = layer_->client_rect();
    if (!client)
        return frame_failed(client.error());
    const int w = client->width();
    const int h = client->height();
    const bool resized = w != capture.width || h != capture.height;
    const auto finish = [&] {
        if (!current(capture))
            return;
        capture_in_flight_ = false;
        if (dirty_)
            schedule_frame();
    };
    if (!frame) {
        if (!resized)
            return frame_failed(frame.error());
        dirty_ = true;
        return finish();
    }
    if (w < 1 || h < 1 || w > kFrameSideLimit || h > kFrameSideLimit || static_cast<long long>(w) * h > kFrameAreaLimit)
        return frame_failed("日历尺寸超出桌面显示范围");
    if (!(capture.scale > 0) || !std::isfinite(capture.scale))
        return frame_failed("日历捕获画面倍率无效");
    const int slack = static_cast<int>(std::ceil(capture.scale));
    const int W = frame->width;
    const int H = frame->height;
    const bool fits = w <= W && W <= w + slack && h <= H && H <= h + slack &&
                      static_cast<long long>(W) * H <= kFrameAreaLimit;
    if (!fits) {
        if (resized) {
            dirty_ = true;
            return finish();
        }
        return frame_failed(fmt::format("日历捕获画面尺寸暂不匹配：捕获{}×{}，窗口{}×{}", W, H, w, h));
    }
    failures_ = 0;
    first_frame_shown_ = true;
    finish();
}

void CalendarDesktop::frame_failed(const std::string& reason) {
    capture_in_flight_ = false;
    failures_ = std::min<unsigned>(failures_ + 1, 255);
    if (failures_ >= kFailuresToFallBack)
        return fall_back(reason);
    schedule_frame();
}

// ---- input ----

Result<> CalendarDesktop::drag(std::string_view action) {
    if (action == "cancel") {
        if (drag_) {
            drag_->released = true;
            drag_->current = drag_->press;
            drag_step();
        }
        return {};
    }
    if (action != "begin")
        return std::unexpected(std::string("未知日历拖动操作"));
    if (!presenting() || drag_)
        return {};
    auto rect = layer_->window_rect();
    if (!rect)
        return std::unexpected(rect.error());
    auto press = layer_->pointer();
    if (!press)
        return std::unexpected(press.error());
    drag_ = Drag{*rect, *press, *press, layer_->maximized(), false};
    auto grabbed = layer_->grab_pointer(
        [this](PixelPoint point) {
            if (!drag_ || drag_->released)
                return;
            drag_->current = point;
            if (!drag_step_armed_ && layer_->set_timer(kDragTimer, kDragStepMs, [this] { drag_step(); }))
                drag_step_armed_ = true;
        },
        [this] {
            if (!drag_)
                return;
            drag_->released = true;
            drag_step();
        });
    if (!grabbed) {
        drag_.reset();
        return grabbed;
    }
    hover_inside_ = false;
    return {};
}

void CalendarDesktop::drag_step() {
    layer_->kill_timer(kDragTimer);
    drag_step_armed_ = false;
    if (!drag_)
        return;
    Drag& d = *drag_;
    if (d.was_maximized && !d.released) {
        const int dx = std::abs(d.current.x - d.press.x);
        const int dy = std::abs(d.current.y - d.press.y);
        if (dx <= 3 && dy < 4)
            return;
        if (!layer_->unmaximize())
            return;
        auto now = layer_->window_rect();
        if (!now)
            return;
        const int old_width = std::max(1, d.start.width());
        const double relative = std::clamp(double(d.press.x - d.start.left) / old_width, 0.0, 1.0);
        const int top = d.press.y - std::min(std::max(0, d.press.y - d.start.top), 40);
        const int left = d.press.x - static_cast<int>(std::lround(relative * now->width()));
        d.start = {left, top, left + now->width(), top + now->height()};
        d.was_maximized = false;
    }
    const PixelPoint to{saturating_add(d.start.left, static_cast<long long>(d.current.x) - d.press.x),
                        saturating_add(d.start.top, static_cast<long long>(d.current.y) - d.press.y)};
    (void)layer_->move_to(to);
    if (d.released) {
        drag_.reset();
        layer_->release_pointer();
        schedule_frame();
    }
}

void CalendarDesktop::hover(PixelPoint point) {
    if (!presenting() || drag_)
        return;
    const unsigned band = std::max(40u, 40u * layer_->dpi() / 96u);
    const bool inside = point.y >= 0 && point.y < static_cast<int>(band);
    if (!inside && !hover_inside_)
        return;
    hover_inside_ = inside;
    if (inside)
        hover_point_ = point;
    if (hover_armed_)
        return;
    hover_armed_ = true;
    const auto emit = [this] {
        layer_->kill_timer(kHoverTimer);
        hover_armed_ = false;
        if (!presenting() || !hover_point_)
            return;
        app_.emit_to(kCalendarWindowLabel, "calendar-desktop-hover",
                     {{"x", hover_point_->x}, {"y", hover_point_->y}, {"inside", hover_inside_}});
    };
    if (!layer_->set_timer(kHoverTimer, kHoverStepMs, emit))
        emit();
}

}  // namespace quorvelle::windows
