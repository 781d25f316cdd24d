#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_handle.h"
#include "platform/window_host.h"

namespace quorvelle::fakes {

// One window as the fake host keeps it.
struct FakeWindow {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool always_on_top = false;
    bool resizable = true;
    bool skip_taskbar = false;
    int min_width = 0;
    int min_height = 0;
    platform::Rect bounds;
};

// Windows by label, kept in memory. Every operation is logged as "{label} {operation} {values}"
// ("main set_size 480x680", "main show"); an operation listed in `failures` fails with its text and
// changes nothing; an operation on a missing label fails with "窗口不存在：{label}". Thread-safe.
// Like the real host, every operation but `close` waits for the main thread (the thread that made the
// fake) when called from elsewhere, so it stops the program when that caller holds the store lock.
class FakeWindowHost : public platform::WindowHost {
  public:
    FakeWindow& add(const std::string& label);
    [[nodiscard]] std::optional<FakeWindow> window(const std::string& label) const;
    void fail(const std::string& operation, std::string text);
    void set_work_area(std::expected<platform::Rect, std::string> area);
    [[nodiscard]] std::vector<std::string> calls() const;

    [[nodiscard]] bool exists(std::string_view label) const override;
    [[nodiscard]] std::vector<std::string> labels() const override;
    // Removes the window; logged as "{label} close".
    void close(std::string_view label) override;
    void destroy(std::string_view label) override;
    std::expected<void, std::string> show(std::string_view label) override;
    std::expected<void, std::string> hide(std::string_view label) override;
    std::expected<void, std::string> minimize(std::string_view label) override;
    std::expected<void, std::string> set_focus(std::string_view label) override;
    std::expected<void, std::string> set_size(std::string_view label, int width, int height) override;
    std::expected<void, std::string> set_min_size(std::string_view label, int width, int height) override;
    std::expected<void, std::string> set_position(std::string_view label, int x, int y) override;
    std::expected<void, std::string> set_always_on_top(std::string_view label, bool on_top) override;
    std::expected<void, std::string> set_resizable(std::string_view label, bool resizable) override;
    std::expected<void, std::string> set_skip_taskbar(std::string_view label, bool skip) override;
    [[nodiscard]] std::expected<platform::Rect, std::string> cursor_monitor_work_area() const override;
    // `engine_version` for every existing window; a missing one fails as the other operations do.
    [[nodiscard]] std::expected<std::string, std::string> web_engine_version(std::string_view label) const override;
    std::string engine_version = "120.0.6099.291";

  private:
    void waits_for_main(std::string_view operation) const;
    std::expected<void, std::string> apply(std::string_view label, const std::string& operation,
                                           const std::string& values,
                                           const std::function<void(FakeWindow&)>& change);

    mutable std::mutex mutex_;
    std::map<std::string, FakeWindow, std::less<>> windows_;
    std::map<std::string, std::string, std::less<>> failures_;
    std::expected<platform::Rect, std::string> work_area_ = platform::Rect{0, 0, 1920, 1040};
    mutable std::vector<std::string> calls_;
    std::thread::id main_ = std::this_thread::get_id();
};

// An application handle over a state registry and the fake windows. The thread that made it counts as
// the main thread; main-thread work runs at once on the calling thread. Thread-safe.
class FakeApp : public commands::AppHandle {
  public:
    struct Emitted {
        std::string target;  // empty: every window
        std::string event;
        nlohmann::json payload;
    };

    commands::StateRegistry registry;
    FakeWindowHost host;

    [[nodiscard]] std::vector<Emitted> emitted() const;

    [[nodiscard]] commands::StateRegistry& states() override { return registry; }
    [[nodiscard]] platform::WindowHost& windows() override { return host; }
    void emit(std::string_view event, const nlohmann::json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
    void run_on_main(std::function<void()> work) override { work(); }
    // Stops the program when called off the main thread by a holder of the store lock, as the real one.
    void run_on_main_and_wait(std::function<void()> work) override;
    // As when the program is quitting: the main thread takes no more work, so a wait runs nothing.
    std::atomic<bool> main_stopped = false;
    [[nodiscard]] bool on_main_thread() const override { return std::this_thread::get_id() == main_; }

  private:
    std::thread::id main_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::vector<Emitted> emitted_;
};

}  // namespace quorvelle::fakes
