#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"
#include "platform/processes.h"

namespace quorvelle::shell {

// How the program was launched, handed to the set-up step.
struct LaunchFlags {
    bool post_install = false;  // "--tivelark-post-install" anywhere in the arguments
    bool autostart = false;     // "--tivelark-autostart" anywhere in the arguments
};

[[nodiscard]] LaunchFlags read_launch_flags(std::span<const std::string> args);

// The recovery relaunch wait. `args` include the program path. nullopt: go on; otherwise the cause
// ("恢复进程参数无效" or "原进程尚未退出，已停止重复启动").
[[nodiscard]] std::optional<std::string> recovery_parent_wait(
    std::span<const std::string> args, platform::Processes& processes,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// Text of the start-up failure message box (caption "Quorvelle启动失败").
[[nodiscard]] std::string startup_failure_text(std::string_view stage, std::string_view cause);
void show_startup_failure(platform::MessageDialogs& dialogs, std::string_view stage, std::string_view cause);

// Joins an error and its chain of causes: at most 8 texts, repeats skipped, one per line.
[[nodiscard]] std::string join_error_chain(std::span<const std::string> chain);

// Builds the application (windows, set-up step) and runs its event loop. The framework implements it.
class ApplicationBuilder {
public:
    virtual ~ApplicationBuilder() = default;
    // The error chain (outermost first) when building failed.
    virtual std::expected<void, std::vector<std::string>> build(const LaunchFlags& flags) = 0;
    // Runs the event loop; answers the exit code.
    virtual int run_event_loop() = 0;
};

// The application run: recovery wait, launch flags, building, event loop. `args` include the program
// path. Answers the exit code (0 after a refused or failed start).
int app_run(std::span<const std::string> args, platform::Processes& processes, platform::MessageDialogs& dialogs,
            ApplicationBuilder& builder);

}  // namespace quorvelle::shell
