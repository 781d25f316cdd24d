/*
 * Turns an instant into local time text, either compact for file names or as RFC 3339 for records.
 * Both first split the instant into whole seconds, which the C library converts, and a nanosecond
 * rest that is never negative.
 */
#include "store/local_stamps.h"

#include <ctime>

#include <fmt/core.h>

#include "model/record_identity.h"

namespace quorvelle::store {

namespace {

struct Split {
    std::time_t seconds;
    long nanoseconds;
};

Split split(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto since = instant.time_since_epoch();
    // duration_cast truncates toward zero, so an instant before 1970 leaves a negative rest. At
    // -0.25 s this gives 0 and -250,000,000 ns, corrected below to -1 and 750,000,000.
    auto whole = duration_cast<seconds>(since);
    auto rest = duration_cast<nanoseconds>(since - whole);
    if (rest.count() < 0) {
        whole -= seconds(1);
        rest += seconds(1);
    }
    return {static_cast<std::time_t>(whole.count()), static_cast<long>(rest.count())};
}

}  // namespace

std::string local_file_stamp(std::chrono::system_clock::time_point instant, bool milliseconds) {
    const Split parts = split(instant);
    std::tm local{};
    localtime_r(&parts.seconds, &local);
    std::string text = fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (milliseconds)
        text += fmt::format("-{:03}", parts.nanoseconds / 1'000'000);
    return text;
}

std::string local_rfc3339(std::chrono::system_clock::time_point instant) {
    const Split parts = split(instant);
    std::tm local{};
    localtime_r(&parts.seconds, &local);
    return model::format_timestamp(parts.seconds, static_cast<std::uint32_t>(parts.nanoseconds),
                                   static_cast<std::int32_t>(local.tm_gmtoff));
}

}  // namespace quorvelle::store
