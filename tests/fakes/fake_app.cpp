/*
 * Carries out window operations on an in-memory map and logs them, so a test can check both the
 * resulting windows and the order of calls. The operations that change a window's fields share
 * apply, which checks the calling thread, logs, looks up the window, looks for a set failure and
 * only then makes the change. FakeApp records emitted events under a mutex of its own and runs
 * main-thread work directly on the caller's thread.
 */
#include "fakes/fake_app.h"

#include <fmt/core.h>

#include "commands/app_state.h"

namespace quorvelle::fakes {

// The main thread never has to wait for itself, so it may hold the store lock here. Callers run
// this before taking mutex_.
void FakeWindowHost::waits_for_main(std::string_view operation) const {
    if (std::this_thread::get_id() != main_)
        commands::expect_no_store_lock_held(operation);
}

// Adding a label twice returns the existing window unchanged. The reference is used outside
// mutex_, so set fields through it only while no other thread works on the host.
FakeWindow& FakeWindowHost::add(const std::string& label) {
    std::lock_guard lock(mutex_);
    return windows_[label];
}

// Returns a copy, so a test must ask again to see later changes.
std::optional<FakeWindow> FakeWindowHost::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end())
        return std::nullopt;
    return found->second;
}

// Keyed by operation alone, so it applies to every label and to every later call. Only apply looks
// it up; cursor_monitor_work_area fails through set_work_area instead.
void FakeWindowHost::fail(const std::string& operation, std::string text) {
    std::lock_guard lock(mutex_);
    failures_[operation] = std::move(text);
}

void FakeWindowHost::set_work_area(std::expected<platform::Rect, std::string> area) {
    std::lock_guard lock(mutex_);
    work_area_ = std::move(area);
}

std::vector<std::string> FakeWindowHost::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::expected<void, std::string> FakeWindowHost::apply(std::string_view label, const std::string& operation,
                                                       const std::string& values,
                                                       const std::function<void(FakeWindow&)>& change) {
    waits_for_main(operation);
    std::lock_guard lock(mutex_);
    // Logged before the checks below, so refused calls appear in calls() as well.
    calls_.push_back(values.empty() ? fmt::format("{} {}", label, operation)
                                    : fmt::format("{} {} {}", label, operation, values));
    auto found = windows_.find(label);
    // A missing window is reported ahead of a failure set for the operation.
    if (found == windows_.end())
        return std::unexpected(fmt::format("窗口不存在：{}", label));
    if (auto failure = failures_.find(operation); failure != failures_.end()) {
        return std::unexpected(failure->second);
    }
    // Runs with mutex_ held, and std::mutex isn't recursive, so change must not call back into the
    // host.
    change(found->second);
    return {};
}

bool FakeWindowHost::exists(std::string_view label) const {
    waits_for_main("exists");
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

// The labels come out sorted, because the map is ordered by key.
std::vector<std::string> FakeWindowHost::labels() const {
    waits_for_main("labels");
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [label, window] : windows_)
        found.push_back(label);
    return found;
}

// Has no thread check, so a caller that holds the store lock may use it from any thread. The call
// is logged even when no such window exists.
void FakeWindowHost::close(std::string_view label) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(label) + " close");
    if (auto found = windows_.find(label); found != windows_.end())
        windows_.erase(found);
}

void FakeWindowHost::destroy(std::string_view label) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(label) + " destroy");
    if (auto found = windows_.find(label); found != windows_.end())
        windows_.erase(found);
}

std::expected<void, std::string> FakeWindowHost::show(std::string_view label) {
    return apply(label, "show", "", [](FakeWindow& w) { w.visible = true; });
}

std::expected<void, std::string> FakeWindowHost::hide(std::string_view label) {
    return apply(label, "hide", "", [](FakeWindow& w) {
        w.visible = false;
        // A hidden window can't keep the focus; show doesn't give it back.
        w.focused = false;
    });
}

std::expected<void, std::string> FakeWindowHost::set_focus(std::string_view label) {
    // Sets this window's flag alone; the others keep theirs.
    return apply(label, "set_focus", "", [](FakeWindow& w) { w.focused = true; });
}

std::expected<void, std::string> FakeWindowHost::set_size(std::string_view label, int width, int height) {
    // Capturing by reference is enough, as apply calls the change before it returns.
    return apply(label, "set_size", fmt::format("{}x{}", width, height), [&](FakeWindow& w) {
        w.bounds.width = width;
        w.bounds.height = height;
    });
}

std::expected<void, std::string> FakeWindowHost::set_min_size(std::string_view label, int width, int height) {
    // Only records the limits: bounds that are already smaller stay as they are, and set_size
    // doesn't check against them.
    return apply(label, "set_min_size", fmt::format("{}x{}", width, height), [&](FakeWindow& w) {
        w.min_width = width;
        w.min_height = height;
    });
}

std::expected<void, std::string> FakeWindowHost::set_position(std::string_view label, int x, int y) {
    return apply(label, "set_position", fmt::format("{},{}", x, y), [&](FakeWindow& w) {
        w.bounds.x = x;
        w.bounds.y = y;
    });
}

std::expected<void, std::string> FakeWindowHost::set_always_on_top(std::string_view label, bool on_top) {
    return apply(label, "set_always_on_top", fmt::format("{}", on_top),
                 [&](FakeWindow& w) { w.always_on_top = on_top; });
}

std::expected<void, std::string> FakeWindowHost::minimize(std::string_view label) {
    return apply(label, "minimize", "", [](FakeWindow& w) { w.minimized = true; });
}

std::expected<void, std::string> FakeWindowHost::set_resizable(std::string_view label, bool resizable) {
    return apply(label, "set_resizable", fmt::format("{}", resizable),
                 [&](FakeWindow& w) { w.resizable = resizable; });
}

std::expected<void, std::string> FakeWindowHost::set_skip_taskbar(std::string_view label, bool skip) {
    return apply(label, "set_skip_taskbar", fmt::format("{}", skip),
                 [&](FakeWindow& w) { w.skip_taskbar = skip; });
}

std::expected<platform::Rect, std::string> FakeWindowHost::cursor_monitor_work_area() const {
    waits_for_main("cursor_monitor_work_area");
    std::lock_guard lock(mutex_);
    // Has no label in front, unlike the window operations.
    calls_.push_back("cursor_monitor_work_area");
    return work_area_;
}

// Doesn't go through apply, so a failure set with fail has no effect here.
std::expected<std::string, std::string> FakeWindowHost::web_engine_version(std::string_view label) const {
    waits_for_main("web_engine_version");
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("{} web_engine_version", label));
    if (!windows_.contains(label))
        return std::unexpected(fmt::format("窗口不存在：{}", label));
    return engine_version;
}

std::vector<FakeApp::Emitted> FakeApp::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

void FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(), std::string(event), payload});
}

void FakeApp::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(label), std::string(event), payload});
}

void FakeApp::run_on_main_and_wait(std::function<void()> work) {
    if (!on_main_thread())
        commands::expect_no_store_lock_held("run_on_main_and_wait");
    if (!main_stopped)
        work();
}

}  // namespace quorvelle::fakes
