#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "commands/diagnostics.h"

namespace quorvelle::shell {

// How the run ends: every step of the quit conversation between the native side and the main
// window, as atomics the watchdog can read without a lock. `diagnostics` and `started` are fixed at
// creation.
struct Lifecycle {
    Lifecycle(std::shared_ptr<commands::Diagnostics> queued, std::chrono::steady_clock::time_point at)
        : diagnostics(std::move(queued)), started(at) {}

    const std::shared_ptr<commands::Diagnostics> diagnostics;  // the queue; never blocks the caller
    const std::chrono::steady_clock::time_point started;
    // The monotonic clock every stamp reads; tests put their own in before the state is shared.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::atomic<std::uint64_t> exit_started_at{0};
    std::atomic<std::uint64_t> activation_seq{0};
    std::atomic<std::uint64_t> pending_activation{0};
    std::atomic<std::uint64_t> activation_since{0};
    // The last activation the page answered; it completes once the panel really shows, which a
    // window manager may do a little after the page's answer.
    std::atomic<std::uint64_t> activation_answered{0};
    std::atomic<std::uint64_t> quit_requested_at{0};
    std::atomic<std::uint64_t> heartbeat_at{0};
    std::atomic<std::uint64_t> tray_repair_at{0};
    std::atomic<std::uint64_t> install_handoff_until{0};
    std::atomic<bool> shutdown{false};
    std::atomic<bool> exiting{false};
    std::atomic<bool> quit_pending{false};
    std::atomic<bool> confirmation_pending{false};
    std::atomic<bool> unsaved{false};
    std::atomic<bool> ui_closed{false};
    std::atomic<bool> prompt_open{false};
    // A termination signal came: the page saves and exits, and a second signal ends the run at once.
    std::atomic<bool> signalled{false};
    std::atomic<std::uint8_t> tray_repairs_left{0};
};

}  // namespace quorvelle::shell
