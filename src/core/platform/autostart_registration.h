#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::platform {

// The switch the start command carries, so that a start at sign-in can tell itself apart.
inline constexpr std::string_view kAutostartArgument = "--tivelark-autostart";

// The start-with-the-desktop facility: enable / disable / is-enabled of this program's entry.
class AutostartRegistration {
  public:
    virtual ~AutostartRegistration() = default;

    // Registers (true) or removes (false), then verifies that the desktop shows the wanted state; a
    // state the desktop did not confirm is an error text, the registration left as the desktop left it.
    [[nodiscard]] virtual Result<> write_autostart_registration(bool enabled) = 0;
    // Whether this program's entry, with this executable's command, is in effect.
    [[nodiscard]] virtual Result<bool> autostart_enabled() = 0;
};

}  // namespace quorvelle::platform
