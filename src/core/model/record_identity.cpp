#include "model/record_identity.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>

#include <fmt/core.h>
#include <unistd.h>

namespace quorvelle::model {

namespace {

std::array<unsigned char, 16> random_bytes() {
    std::array<unsigned char, 16> bytes{};
    if (getentropy(bytes.data(), bytes.size()) != 0) {
        // getentropy fails only where the kernel lacks the call; std::random_device still reads the
        // system's source there.
        std::random_device source;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(source());
    }
    return bytes;
}

}  // namespace

std::string new_record_id() {
    auto bytes = random_bytes();
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string id;
    id.reserve(32);
    constexpr char kHex[] = "0123456789abcdef";
    for (const auto byte : bytes) {
        id.push_back(kHex[byte >> 4]);
        id.push_back(kHex[byte & 0x0f]);
    }
    return id;
}

std::string new_hyphenated_uuid() {
    const std::string id = new_record_id();
    return fmt::format("{}-{}-{}-{}-{}", id.substr(0, 8), id.substr(8, 4), id.substr(12, 4), id.substr(16, 4),
                       id.substr(20));
}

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
