#include "shell/tray_registration.h"

#include "shell/app_lifecycle.h"

namespace quorvelle::shell {

void schedule_tray_repair(Lifecycle& lifecycle) {
    lifecycle.tray_repairs_left = kTrayRepairs;
    lifecycle.tray_repair_at = lifecycle_stamp(lifecycle);
    log_event(lifecycle, "tray.repair_scheduled");
}

void tray_icon_created(Lifecycle& lifecycle) {
    schedule_tray_repair(lifecycle);
    lifecycle.tray_repair_at = lifecycle_stamp(lifecycle) + kTrayRepairGapMs;
}

bool tray_hidden_for_handoff(Lifecycle& lifecycle) {
    const std::uint64_t until = lifecycle.install_handoff_until;
    if (until == 0)
        return false;
    if (lifecycle_stamp(lifecycle) < until)
        return true;
    lifecycle.install_handoff_until = 0;
    schedule_tray_repair(lifecycle);
    return false;
}

bool take_due_tray_repair(Lifecycle& lifecycle) {
    const std::uint64_t now = lifecycle_stamp(lifecycle);
    if (lifecycle.tray_repairs_left == 0 || now < lifecycle.tray_repair_at)
        return false;
    lifecycle.tray_repairs_left -= 1;
    lifecycle.tray_repair_at = now + kTrayRepairGapMs;
    log_event(lifecycle, "tray.registration_reasserted");
    return true;
}

void tray_host_restarted(Lifecycle& lifecycle) {
    if (lifecycle.shutdown)
        return;
    log_event(lifecycle, "tray.shell_restart");
    schedule_tray_repair(lifecycle);
}

}  // namespace quorvelle::shell
