#include "shell/watchdog.h"

#include "platform/tray_control.h"
#include "platform/window_system.h"
#include "shell/app_lifecycle.h"
#include "windows/presentation.h"

namespace quorvelle::shell {

WatchdogStep watchdog_pass(commands::AppHandle& app, Lifecycle& lifecycle, WatchdogState& state) {
    if (lifecycle.shutdown)
        return WatchdogStep::End;
    if (lifecycle.exiting) {
        if (!state.alarm && stamp_age(lifecycle, lifecycle.exit_started_at) > kExitRunningMs) {
            start_recovery_prompt(app, PromptKind::Quit);
            state.alarm = true;
        }
        return WatchdogStep::Go;
    }
    const auto now = lifecycle.now();
    if (now - state.last_check > kSleepGap) {
        // The machine slept or this thread starved: the time away does not count as unanswered.
        state.heartbeat_posted = now;
        const std::uint64_t stamp = lifecycle_stamp(lifecycle);
        lifecycle.activation_since = stamp;
        lifecycle.quit_requested_at = stamp;
    }
    state.last_check = now;

    const bool quit_pending = lifecycle.quit_pending;
    if (quit_pending && stamp_age(lifecycle, lifecycle.quit_requested_at) > kUnansweredMs) {
        const bool asking_user = *state.main_presented && lifecycle.confirmation_pending &&
                                 stamp_age(lifecycle, lifecycle.heartbeat_at) < kUnansweredMs;
        if (!asking_user)
            start_recovery_prompt(app, PromptKind::Quit);
    }
    if (lifecycle.pending_activation != 0 &&
        (lifecycle.ui_closed || stamp_age(lifecycle, lifecycle.activation_since) > kUnansweredMs))
        start_recovery_prompt(app, PromptKind::Activation);

    if (!*state.heartbeat_in_flight) {
        *state.heartbeat_in_flight = true;
        state.heartbeat_posted = now;
        auto host = app.states().get<LifecycleHost>();
        auto in_flight = state.heartbeat_in_flight;
        auto presented = state.main_presented;
        if (!host || !host->post_to_main([&app, in_flight, presented] {
                main_thread_heartbeat(app, *in_flight, *presented);
            })) {
            *state.heartbeat_in_flight = false;
            return WatchdogStep::End;
        }
        state.alarm = false;
    } else if (!state.alarm && now - state.heartbeat_posted > kMainThreadStuck) {
        if (lifecycle.diagnostics)
            lifecycle.diagnostics->log_event("window.native_queue_unresponsive", nlohmann::json::object());
        start_recovery_prompt(app, quit_pending ? PromptKind::Quit : PromptKind::Activation);
        state.alarm = true;
    }
    return WatchdogStep::Go;
}

void main_thread_heartbeat(commands::AppHandle& app, std::atomic<bool>& in_flight, std::atomic<bool>& presented) {
    if (!is_quitting(app)) {
        if (auto tray = app.states().get<platform::TrayControl>())
            (void)tray->ensure_tray_registered(false);
        auto ws = app.states().get<platform::WindowSystem>();
        presented = ws && windows::main_window_presented(*ws);
        if (auto lifecycle = app.states().get<Lifecycle>(); lifecycle && presented)
            complete_answered_activation(*lifecycle);
    }
    in_flight = false;
}

void native_queue_watchdog(commands::AppHandle& app, std::shared_ptr<Lifecycle> lifecycle,
                           const std::function<bool(std::chrono::milliseconds)>& sleep) {
    WatchdogState state(lifecycle->now());
    while (!lifecycle->shutdown) {
        if (!sleep(kWatchdogPeriod))
            return;
        if (watchdog_pass(app, *lifecycle, state) == WatchdogStep::End)
            return;
    }
}

}  // namespace quorvelle::shell
