#pragma once

#include "util/result.h"

namespace quorvelle::platform {

// The tray icon "tivelark-tray" as commands reach it. The desktop framework registers its
// implementation as a shared state.
class TrayControl {
public:
    virtual ~TrayControl() = default;
    // true starts blinking every 500 ms unless it already blinks or the application is quitting;
    // false stops it and shows the icon with its current image again. Never fails.
    virtual void set_tray_blinking(bool on) = 0;
    // Creates the icon or shows it again; fails when the desktop has no tray to hold it, so that
    // nothing is hidden into a tray that cannot bring it back.
    [[nodiscard]] virtual Result<> ensure_tray_registered(bool force) = 0;
    // While on, the icon carries the recording badge (steady, also while blinking).
    virtual void set_tray_recording_badge(bool on) { (void)on; }
    // Takes the icon out of the tray until it is registered again (the installer hand-off).
    virtual void hide_tray() {}
};

}  // namespace quorvelle::platform
