/*
 * Stands in for the application and its windows in one object, since `windows()` hands back the
 * object itself. Event names collect in `events`, while window requests report success and change
 * nothing. Work meant for the main thread runs inside the call that hands it over, so a test can
 * check its effects right after that call.
 */
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "platform/window_host.h"

namespace quorvelle::platform::linux_x11 {

// What the docking code needs of the application on a real desktop: the events it sends, windows that
// accept every request.
class RecordingApp final : public commands::AppHandle, public WindowHost {
  public:
    commands::StateRegistry& states() override { return registry_; }
    WindowHost& windows() override { return *this; }
    void emit(std::string_view event, const nlohmann::json&) override { events.emplace_back(event); }
    // The target label and the payload are dropped, so `events` can't tell a broadcast from an
    // event sent to one window.
    void emit_to(std::string_view, std::string_view event, const nlohmann::json&) override { events.emplace_back(event); }
    // Runs on the caller's thread, so a caller that holds a non-recursive mutex which `work` also
    // takes would deadlock.
    void run_on_main(std::function<void()> work) override { work(); }
    void run_on_main_and_wait(std::function<void()> work) override { work(); }
    [[nodiscard]] bool on_main_thread() const override { return true; }

    // Any label exists, yet `labels()` is empty: code that asks by name finds a window, code that
    // enumerates finds none.
    [[nodiscard]] bool exists(std::string_view) const override { return true; }
    [[nodiscard]] std::vector<std::string> labels() const override { return {}; }
    void close(std::string_view) override {}
    void destroy(std::string_view) override {}
    Result<> show(std::string_view) override { return {}; }
    Result<> hide(std::string_view) override { return {}; }
    Result<> minimize(std::string_view) override { return {}; }
    Result<> set_focus(std::string_view) override { return {}; }
    Result<> set_size(std::string_view, int, int) override { return {}; }
    Result<> set_min_size(std::string_view, int, int) override { return {}; }
    Result<> set_position(std::string_view, int, int) override { return {}; }
    Result<> set_always_on_top(std::string_view, bool) override { return {}; }
    Result<> set_resizable(std::string_view, bool) override { return {}; }
    Result<> set_skip_taskbar(std::string_view, bool) override { return {}; }
    [[nodiscard]] Result<Rect> cursor_monitor_work_area() const override { return Rect{}; }

    std::vector<std::string> events;

  private:
    commands::StateRegistry registry_;
};

}  // namespace quorvelle::platform::linux_x11
