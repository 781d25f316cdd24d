/*
 * Takes a launch from its arguments to an exit code. `app_run` first waits out the process named
 * by a recovery relaunch, then reads the launch flags, builds the application and enters its event
 * loop. A failed wait or build shows a message box with its stage and cause and answers 0, so the
 * event loop starts only after a successful build. No state is kept between calls; processes,
 * dialogs and the builder are passed in.
 */
#include "shell/app_run.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/core.h>

namespace quorvelle::shell {
namespace {

constexpr std::string_view kRecoveryParent = "--tivelark-recovery-parent";
constexpr std::string_view kAutostart = "--tivelark-autostart";
constexpr std::string_view kPostInstall = "--tivelark-post-install";

constexpr std::string_view kStageRecoveryWait = "等待原进程退出";
constexpr std::string_view kStageBuild = "初始化应用窗口";
constexpr std::string_view kInvalidRecoveryArgument = "恢复进程参数无效";
constexpr std::string_view kParentStillRunning = "原进程尚未退出，已停止重复启动";

constexpr std::size_t kMaxChainTexts = 8;

// The whole text must be decimal digits that fit 32 bits: "4312" gives 4312, while "", "+5", "12a"
// and "4294967296" give nullopt.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || next != end)
        return std::nullopt;
    return value;
}

bool contains(std::span<const std::string> args, std::string_view wanted) {
    return std::ranges::find(args, wanted) != args.end();
}

}  // namespace

LaunchFlags read_launch_flags(std::span<const std::string> args) {
    return LaunchFlags{.post_install = contains(args, kPostInstall), .autostart = contains(args, kAutostart)};
}

std::optional<std::string> recovery_parent_wait(std::span<const std::string> args,
                                                platform::Processes& processes,
                                                std::chrono::milliseconds timeout) {
    // Only the first occurrence counts, and the argument right after it is taken as the pid.
    auto found = std::ranges::find(args, kRecoveryParent);
    if (found == args.end())
        return std::nullopt;
    auto next = std::next(found);
    if (next == args.end())
        return std::string(kInvalidRecoveryArgument);
    auto pid = parse_pid(*next);
    // Waiting for our own pid could never succeed while we run, so it is refused at once instead
    // of using up the timeout.
    if (!pid || *pid == 0 || *pid == processes.current_pid())
        return std::string(kInvalidRecoveryArgument);
    // A parent that cannot be watched has most likely ended already: go on.
    if (processes.wait_for_exit(*pid, timeout) == platform::Processes::WaitResult::TimedOut) {
        return std::string(kParentStillRunning);
    }
    return std::nullopt;
}

std::string startup_failure_text(std::string_view stage, std::string_view cause) {
    return fmt::format("Quorvelle未能启动\n\n阶段：{}\n原因：{}\n\n请保留以上错误信息，以便排查。", stage,
                       cause);
}

void show_startup_failure(platform::MessageDialogs& dialogs, std::string_view stage, std::string_view cause) {
    dialogs.show_error("Quorvelle启动失败", startup_failure_text(stage, cause));
}

std::string join_error_chain(std::span<const std::string> chain) {
    std::vector<std::string_view> collected;
    for (const auto& text : chain) {
        // The limit counts distinct texts, since repeats are never collected: "a", "b", "a" joins
        // to "a\nb" and uses two of the eight places.
        if (collected.size() == kMaxChainTexts)
            break;
        if (std::ranges::find(collected, text) != collected.end())
            continue;
        collected.push_back(text);
    }
    std::string joined;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        if (i > 0)
            joined.push_back('\n');
        joined.append(collected[i]);
    }
    return joined;
}

int app_run(std::span<const std::string> args, platform::Processes& processes,
            platform::MessageDialogs& dialogs, ApplicationBuilder& builder) {
    // Must come before the build, so that no window is created while the old process is still
    // running.
    if (auto cause = recovery_parent_wait(args, processes)) {
        show_startup_failure(dialogs, kStageRecoveryWait, *cause);
        return 0;
    }
    const LaunchFlags flags = read_launch_flags(args);
    if (auto built = builder.build(flags); !built) {
        show_startup_failure(dialogs, kStageBuild, join_error_chain(built.error()));
        return 0;
    }
    return builder.run_event_loop();
}

}  // namespace quorvelle::shell
