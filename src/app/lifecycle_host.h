#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include <QObject>

#include "app/application_handle.h"
#include "shell/app_lifecycle.h"

namespace quorvelle::app {

// The switch of the program's message-box mode: "{program} --tivelark-message-box {caption} {text}"
// shows a warning with Yes and No (No by default) and ends with 6 for Yes, 7 for No. The recovery prompt
// must come up while the main thread is stuck, and Qt's widgets need that thread, so it runs there.
inline constexpr std::string_view kMessageBoxMode = "--tivelark-message-box";
inline constexpr int kMessageBoxYes = 6;
inline constexpr int kMessageBoxNo = 7;

// Runs the message-box mode; the exit code.
int run_message_box_mode(int argc, char** argv);

// The lifecycle's view of this program: prompts as processes of its own, the relaunch, the event loop.
// Made on the main thread.
class QtLifecycleHost final : public shell::LifecycleHost {
  public:
    explicit QtLifecycleHost(ApplicationHandle& handle);

    bool start_prompt(std::string text, std::function<void(bool)> answered) override;
    Result<> relaunch_for_recovery() override;
    void end_process(int code) override;
    void end_event_loop() override;
    bool post_to_main(std::function<void()> work) override;
    bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void checkpoint() override;
    Result<bool> show_unsaved_exit_dialog() override;

    // Once the event loop has ended: later posts fail, so the watchdog ends.
    void stop() { stopped_ = true; }

  private:
    ApplicationHandle& handle_;
    std::string program_;
    QObject context_;
    std::atomic<bool> stopped_{false};
};

}  // namespace quorvelle::app
