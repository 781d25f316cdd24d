/*
 * Thin wrappers over the kernel's boot-time clock and nanosleep, joined to std::chrono types.
 */
#include "platform/linux/boottime_clock.h"

#include <time.h>

#include <cerrno>

namespace quorvelle::platform {

std::chrono::nanoseconds BoottimeClock::now() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void BoottimeClock::sleep_for(std::chrono::milliseconds duration) {
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(duration.count() / 1000), static_cast<long>(duration.count() % 1000) * 1000000};
    // An interrupted nanosleep writes the unslept time back into `left`, so a signal resumes the
    // wait instead of starting it over.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace quorvelle::platform
