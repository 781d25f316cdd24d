#pragma once

#include <cstdint>
#include <optional>

namespace quorvelle::platform {

// The system's record of the user's last input, as a tick that changes whenever the user types or
// moves the pointer; none when the system does not tell.
class InputIdle {
  public:
    virtual ~InputIdle() = default;
    [[nodiscard]] virtual std::optional<std::uint32_t> last_input_tick() = 0;
};

}  // namespace quorvelle::platform
