#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/app_state.h"
#include "privacy/privacy_state.h"
#include "util/result.h"

namespace date {
class time_zone;
}

namespace quorvelle::snapshot {

// The web side cannot read a locked timeline note, so the privacy thread fires its due reminders:
// marks them fired inside the sealed content, lists their messages in the settings and tells the main
// panel with "privacy-note-reminder". At most one scan a second, and only while the panel is set up,
// signed in and some note is a timeline.
class ProtectedReminderScan {
  public:
    // True when a reminder can be shown now, or the reason it cannot be told.
    using DesktopReady = std::function<Result<bool>()>;
    using Log = std::function<void(std::string_view)>;

    // `zone`: the zone whose local times the notes are read in; empty: TZ, else the system's.
    ProtectedReminderScan(DesktopReady desktop_ready, Log log, std::string zone = {});

    // One tick at wall-clock `now` (and `monotonic` for the lock's deadlines and the once-a-second
    // rule). The tick's failure text, which the thread drops: nothing of the tick is sent then, and
    // what earlier notes committed stays.
    Result<> run(commands::AppHandle& app, commands::AppState& state, std::chrono::system_clock::time_point now,
                 privacy::MonotonicInstant monotonic);

  private:
    DesktopReady desktop_ready_;
    Log log_;
    std::string zone_name_;
    const date::time_zone* zone_ = nullptr;  // looked up at the first scan
    bool zone_looked_up_ = false;
    std::optional<std::string> last_desktop_error_;
};

}  // namespace quorvelle::snapshot
