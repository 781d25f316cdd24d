#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include <QObject>

#include "app/event_hub.h"
#include "app/window_manager.h"
#include "commands/app_handle.h"
#include "util/result.h"

namespace quorvelle::app {

class ApplicationHandle;

// Work for the main thread (the thread that made the queue): run at once when asked there, queued to
// the event loop otherwise. After `stop` queued work is dropped, whoever waits for it goes on, and later
// requests from other threads are ignored.
class MainThreadQueue {
  public:
    MainThreadQueue() = default;
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    void run(std::function<void()> work);
    // Never waits on itself: on the main thread the work runs before this returns. Elsewhere it stops
    // the program when the caller holds the store lock (see commands::StoreGuard).
    void run_and_wait(std::function<void()> work);
    [[nodiscard]] bool on_main_thread() const;
    // Call on the main thread once the event loop has ended.
    void stop();

  private:
    bool post(std::function<void()> work);

    QObject context_;
    std::mutex mutex_;
    bool stopped_ = false;
};

// The windows as core code sees them: every call runs on the main thread, posted and waited for when
// it comes from elsewhere.
class MainThreadWindowHost final : public platform::WindowHost {
  public:
    MainThreadWindowHost(ApplicationHandle& handle, WindowManager& windows)
        : handle_(handle), windows_(windows) {}

    [[nodiscard]] bool exists(std::string_view label) const override;
    [[nodiscard]] std::vector<std::string> labels() const override;
    void close(std::string_view label) override;
    void destroy(std::string_view label) override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> set_focus(std::string_view label) override;
    Result<> set_size(std::string_view label, int width, int height) override;
    Result<> set_min_size(std::string_view label, int width, int height) override;
    Result<> set_position(std::string_view label, int x, int y) override;
    Result<> set_always_on_top(std::string_view label, bool on_top) override;
    Result<> set_resizable(std::string_view label, bool resizable) override;
    Result<> set_skip_taskbar(std::string_view label, bool skip) override;
    Result<> minimize(std::string_view label) override;
    [[nodiscard]] Result<platform::Rect> cursor_monitor_work_area() const override;
    [[nodiscard]] Result<std::string> web_engine_version(std::string_view label) const override;

  private:
    Result<> on_window(std::string_view label, const std::function<void(WebWindow&)>& work);

    ApplicationHandle& handle_;
    WindowManager& windows_;
};

// The application as command bodies reach it. Made on the main thread, which it takes for the main
// thread of the program.
class ApplicationHandle final : public commands::AppHandle {
  public:
    ApplicationHandle(WindowManager& windows, EventHub& events);

    [[nodiscard]] commands::StateRegistry& states() override { return states_; }
    [[nodiscard]] platform::WindowHost& windows() override { return host_; }
    void emit(std::string_view event, const nlohmann::json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
    void run_on_main(std::function<void()> work) override;
    void run_on_main_and_wait(std::function<void()> work) override;
    [[nodiscard]] bool on_main_thread() const override;

    // Once the event loop has ended: see MainThreadQueue::stop.
    void stop_main_thread_work() { main_.stop(); }

  private:
    commands::StateRegistry states_;
    MainThreadWindowHost host_;
    EventHub& events_;
    MainThreadQueue main_;
};

}  // namespace quorvelle::app
