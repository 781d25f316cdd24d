#pragma once

#include "platform/clock.h"

namespace quorvelle::platform {

// CLOCK_BOOTTIME: monotonic and, unlike the steady clock on Linux, counting while the system sleeps.
class BoottimeClock final : public Clock {
  public:
    [[nodiscard]] std::chrono::nanoseconds now() override;
    void sleep_for(std::chrono::milliseconds duration) override;
};

}  // namespace quorvelle::platform
