#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "shell/lifecycle.h"
#include "util/result.h"

namespace quorvelle::commands {
class AppState;
}
namespace quorvelle::recording {
struct RecordingService;
}

namespace quorvelle::shell {

inline constexpr std::string_view kOnlyMainLifecycle = "仅主窗口可管理应用生命周期";
inline constexpr std::string_view kRecorderBusyExit = "录音仍在保存或状态暂不可用，请稍后再退出";
inline constexpr std::string_view kExitPreparationFailed = "退出准备失败，请重试";
inline constexpr std::string_view kUnknownStage = "未知诊断阶段";
inline constexpr std::string_view kUnknownRecoveryAction = "未知恢复操作";
inline constexpr std::string_view kExitDialogFailed = "无法打开退出确认";
inline constexpr std::string_view kRecoveryCaption = "Quorvelle恢复";
inline constexpr std::string_view kUnsavedExitCaption = "内容尚未保存";
inline constexpr std::string_view kUnsavedExitText =
    "最后一次修改尚未确认保存。是否仍要退出Quorvelle？\n\n选择“否”继续等待；选择“是”可能丢失尚未保存的修改。";
// The exit code the framework asks for when it restarts itself; such an end is never held back.
inline constexpr int kRestartExitCode = 2147483647;
inline constexpr std::chrono::milliseconds kExitCheckpointLimit{4000};
inline constexpr std::chrono::milliseconds kNativeRestoreWait{3000};
// How long a termination signal waits for the page to save and exit: the session manager kills soon.
inline constexpr std::chrono::milliseconds kSignalSaveLimit{5000};

enum class PromptKind { Activation, Quit };

// What the lifecycle asks of the desktop program. Registered as a shared state by the framework.
class LifecycleHost {
  public:
    virtual ~LifecycleHost() = default;
    // Shows the recovery prompt away from the main thread and calls `answered` with true for "是";
    // false when the prompt could not be started (then `answered` is never called).
    virtual bool start_prompt(std::string text, std::function<void(bool yes)> answered) = 0;
    // Starts this program again with "--tivelark-recovery-parent {pid}"; the error when it cannot.
    [[nodiscard]] virtual Result<> relaunch_for_recovery() = 0;
    // Ends the process at once, without any clean-up.
    virtual void end_process(int code) = 0;
    // Asks the event loop to end with exit code 0.
    virtual void end_event_loop() = 0;
    // Queues work to the main thread; false when the event loop is gone.
    virtual bool post_to_main(std::function<void()> work) = 0;
    // The same, run once `delay` has passed; it never runs once the event loop has ended.
    virtual bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // "PRAGMA wal_checkpoint(TRUNCATE);" under the store lock; blocks.
    virtual void checkpoint() = 0;
    // The unsaved-changes dialog (Yes/No, No by default); true for "是"; an error when it cannot run.
    [[nodiscard]] virtual Result<bool> show_unsaved_exit_dialog() = 0;
    [[nodiscard]] virtual std::chrono::milliseconds checkpoint_limit() const { return kExitCheckpointLimit; }
};

// Whole milliseconds since `started`, plus 1: never 0 once taken.
[[nodiscard]] std::uint64_t lifecycle_stamp(const Lifecycle& lifecycle);
// The age of `stamp` now; 0 when it lies ahead.
[[nodiscard]] std::uint64_t stamp_age(const Lifecycle& lifecycle, std::uint64_t stamp);

[[nodiscard]] bool is_quitting(const commands::AppHandle& app);
void log_event(const Lifecycle& lifecycle, std::string_view event);

// 0 idle, 1 starting/recording/saving, 2 its lock is held elsewhere; never waits.
[[nodiscard]] int recording_phase_busy(recording::RecordingService& recorder);

// Appends "app.clean_shutdown" to the folder's log directly, then removes "session-active". The exit
// itself queues the event behind "app.exit_committed" instead, so that the log keeps their order.
void mark_clean_shutdown(const std::filesystem::path& data_folder);
// Checkpoints the open store under the store lock; a broken lock skips it, every error is ignored.
void exit_checkpoint(commands::AppState& state);

// The recovery prompt's two paragraphs.
[[nodiscard]] std::string recovery_prompt_text(PromptKind kind, bool ui_closed);
// Opens the prompt unless none may open now or one is already open; returns at once.
void start_recovery_prompt(commands::AppHandle& app, PromptKind kind);
// When the main page is gone: the prompt instead, and true.
bool prompt_if_ui_closed(commands::AppHandle& app, PromptKind kind);

// The one way a native quit reaches the page: "request-app-quit" once until it is answered.
void request_app_quit(commands::AppHandle& app);
// The event loop is asked to end: true holds the end back (a recording is busy and it is no restart).
[[nodiscard]] bool on_exit_requested(commands::AppHandle& app, std::optional<int> code);
// A termination signal (the session's end, `kill`), on the main thread. True when the end goes through
// the page, which saves without asking and exits, with the event loop ended at `kSignalSaveLimit` at the
// latest (or held back for a busy recording as any end is); false to end the event loop now: no
// signed-in page that can answer, an exit already under way, or a second signal.
[[nodiscard]] bool on_termination_signal(commands::AppHandle& app);
// The event loop has ended.
void on_event_loop_ended(commands::AppHandle& app);

// Brings the main panel forward and tells the page; `tray_blinking` is set for a tray click. Any thread.
void request_surface_activation(commands::AppHandle& app, std::optional<bool> tray_blinking);
// Completes the pending activation when the page has answered it; the caller has seen "main" shown.
void complete_answered_activation(Lifecycle& lifecycle);
// On the main thread: shows, restores and focuses "main"; whether it is really presented afterwards.
[[nodiscard]] Result<bool> restore_main_window_natively(commands::AppHandle& app);
// A second copy handed its arguments over.
void on_second_instance(commands::AppHandle& app, const std::vector<std::string>& args);

// The lifecycle commands of the main window; each answers null unless named otherwise.
// `exit_app`: checkpoints (at most the host's limit), marks the run clean and ends the event loop.
[[nodiscard]] commands::Command exit_app_command();
// `confirm_unsaved_exit`: the unsaved-changes dialog; true for "是".
[[nodiscard]] commands::Command confirm_unsaved_exit_command();
[[nodiscard]] commands::Command main_lifecycle_heartbeat_command();
// Clears the pending activation only when it still is `id` and "main" really shows; an answer that came
// before the panel showed completes at the next heartbeat that sees it shown.
[[nodiscard]] commands::Command acknowledge_main_activation_command();
[[nodiscard]] commands::Command cancel_native_quit_command();
[[nodiscard]] commands::Command main_lifecycle_problem_command();
[[nodiscard]] commands::Command recover_application_command();
[[nodiscard]] commands::Command cancel_install_handoff_command();

}  // namespace quorvelle::shell
