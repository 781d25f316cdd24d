/*
 * Relocks the open store when the idle rule says so and tells the windows about it. The check
 * changes the lock state and takes status and token under the store lock, then lets go of it
 * before closing windows and sending events. A session change goes the same way, with a forced
 * lock raised beforehand.
 */
#include "snapshot/privacy_idle.h"

#include <memory>

#include "windows/privacy_surfaces.h"
#include "windows/window_policy.h"

namespace quorvelle::snapshot {

bool check_privacy_idle(commands::AppHandle& app, commands::AppState& state, std::optional<std::uint32_t> tick,
                        privacy::MonotonicInstant now, bool announce_force) {
    auto policy = app.states().get<windows::WindowPolicy>();
    privacy::PrivacyStatus status;
    std::optional<std::uint64_t> token;
    {
        auto guard = commands::lock_store_for_command(state);
        if (!guard)
            return false;
        privacy::PrivacyLockState& lock = guard->store().privacy();
        if (!privacy::apply_privacy_idle_rule(lock, now, tick))
            return false;
        status = privacy::compute_privacy_status(lock);
        // Bumped under the same hold of the lock as the status, so both events carry the token
        // belonging to this relock.
        if (policy)
            token = windows::bump_privacy_surface_token(*policy);
    }
    // Windows and events only once the store lock is released.
    windows::close_private_surfaces(app, policy.get());
    if (announce_force) {
        nlohmann::json payload = nlohmann::json::object();
        if (token)
            payload["surfaceToken"] = *token;
        app.emit("privacy-force-lock", payload);
    }
    windows::emit_privacy_changed(app, status, token);
    return true;
}

void engage_privacy_on_session_change(commands::AppHandle& app, commands::AppState& state,
                                      std::optional<std::uint32_t> tick, privacy::MonotonicInstant now) {
    // Has to come before the check, which otherwise would judge by idle time alone.
    privacy::force_privacy_lock();
    (void)check_privacy_idle(app, state, tick, now, true);
}

}  // namespace quorvelle::snapshot
