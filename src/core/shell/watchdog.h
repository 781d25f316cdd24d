#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "commands/app_handle.h"
#include "shell/lifecycle.h"

namespace quorvelle::shell {

inline constexpr std::chrono::seconds kWatchdogPeriod{5};
inline constexpr std::uint64_t kUnansweredMs = 15000;
inline constexpr std::uint64_t kExitRunningMs = 45000;
inline constexpr std::chrono::seconds kMainThreadStuck{45};
inline constexpr std::chrono::seconds kSleepGap{15};

// The watchdog's own memory between passes; the two flags are shared with the heartbeat it posts.
struct WatchdogState {
    explicit WatchdogState(std::chrono::steady_clock::time_point now) : last_check(now), heartbeat_posted(now) {}

    std::shared_ptr<std::atomic<bool>> heartbeat_in_flight = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> main_presented = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point last_check;
    std::chrono::steady_clock::time_point heartbeat_posted;
    // Set once it prompted for a long exit or a stuck main thread: one prompt per episode.
    bool alarm = false;
};

enum class WatchdogStep { Go, End };

// One pass, after its 5 s sleep: the exit, the quit request, the activation and the main thread, on the
// lifecycle's clock; the heartbeat goes through the `LifecycleHost`. End when the loop is over.
[[nodiscard]] WatchdogStep watchdog_pass(commands::AppHandle& app, Lifecycle& lifecycle, WatchdogState& state);

// On the main thread: re-asserts the tray and notes whether "main" is presented, unless quitting.
void main_thread_heartbeat(commands::AppHandle& app, std::atomic<bool>& in_flight, std::atomic<bool>& presented);

// The thread body: passes every 5 s until shut down; `sleep` answers false when the thread must stop.
void native_queue_watchdog(commands::AppHandle& app, std::shared_ptr<Lifecycle> lifecycle,
                           const std::function<bool(std::chrono::milliseconds)>& sleep);

}  // namespace quorvelle::shell
