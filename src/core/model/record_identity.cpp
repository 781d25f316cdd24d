#include "model/record_identity.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fmt/core.h>
#include <unistd.h>

namespace quorvelle::model {

std::string format_timestamp(std::int64_t unix_seconds, std::uint32_t nanoseconds,
                             std::int32_t offset_seconds) {
    using namespace std::chrono;
    const std::int32_t offset_minutes_total = offset_seconds / 60;
    const std::int64_t local = unix_seconds + std::int64_t{offset_minutes_total} * 60;
    const auto day = floor<days>(sys_seconds{seconds{local}});
    const year_month_day date{day};
    const hh_mm_ss time{seconds{local} - day.time_since_epoch()};

    std::string fraction;
    if (nanoseconds != 0) {
        if (nanoseconds % 1'000'000 == 0)
            fraction = fmt::format(".{:03}", nanoseconds / 1'000'000);
        else if (nanoseconds % 1'000 == 0)
            fraction = fmt::format(".{:06}", nanoseconds / 1'000);
        else
            fraction = fmt::format(".{:09}", nanoseconds);
    }
    const char sign = offset_minutes_total < 0 ? '-' : '+';
    const int offset_abs = std::abs(offset_minutes_total);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count(), fraction, sign,
                       offset_abs / 60, offset_abs % 60);
}

std::string now_timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const std::time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return format_timestamp(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec),
                            static_cast<std::int32_t>(local.tm_gmtoff));
}

}  // namespace quorvelle::model
