#pragma once

#include <chrono>

namespace quorvelle::platform {

// A monotonic clock that keeps counting while the computer sleeps, so a recorder can tell a suspend
// from a slow round.
class Clock {
  public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::chrono::nanoseconds now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

}  // namespace quorvelle::platform
