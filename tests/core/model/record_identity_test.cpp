/*
 * Pins the text form of record times and ids. format_timestamp is checked with fixed instants and
 * offsets, while new_record_id and now_timestamp, whose results change with each call, are checked
 * by their form and, for ids, by their being distinct.
 */
#include "model/record_identity.h"

#include <set>

#include <gtest/gtest.h>

#include "core/model/model_test_support.h"
#include "util/random_ids.h"

namespace quorvelle::model {
namespace {

struct TimestampCase {
    const char* name;
    std::int64_t seconds;
    // Counts forward from `seconds`, also before the epoch: -1 with 999000000 is one millisecond
    // before 1970.
    std::uint32_t nanoseconds;
    // Seconds east of UTC, negative to the west.
    std::int32_t offset;
    const char* text;
};

void PrintTo(const TimestampCase& c, std::ostream* os) {
    *os << c.name;
}

class TimestampTest : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(TimestampTest, LocalTimeWithTheShortestExactFraction) {
    const auto& c = GetParam();
    EXPECT_EQ(format_timestamp(c.seconds, c.nanoseconds, c.offset), c.text);
}

constexpr std::int64_t kSample = 1740789000;  // 2025-03-01T00:30:00Z

// The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 250000000 gives .250,
// 350700000 needs .350700, and 250000700 needs all nine. The west case moves 00:30 back by 5:30 to
// 19:00 on the day before, which crosses from March into February.
INSTANTIATE_TEST_SUITE_P(
    Instants, TimestampTest,
    ::testing::Values(
        TimestampCase{"epoch_utc", 0, 0, 0, "1970-01-01T00:00:00+00:00"},
        TimestampCase{"east_offset", kSample, 0, 8 * 3600, "2025-03-01T08:30:00+08:00"},
        TimestampCase{"nanoseconds", kSample, 250000700, 8 * 3600, "2025-03-01T08:30:00.250000700+08:00"},
        TimestampCase{"microseconds", kSample, 350700000, 8 * 3600, "2025-03-01T08:30:00.350700+08:00"},
        TimestampCase{"milliseconds", kSample, 250000000, 8 * 3600, "2025-03-01T08:30:00.250+08:00"},
        TimestampCase{"west_offset_previous_day", kSample, 0, -(5 * 3600 + 30 * 60),
                      "2025-02-28T19:00:00-05:30"},
        TimestampCase{"leap_day", 951782400, 0, 0, "2000-02-29T00:00:00+00:00"},
        TimestampCase{"before_epoch", -1, 999000000, 0, "1969-12-31T23:59:59.999+00:00"},
        // Historical offsets with seconds keep hours and minutes.
        TimestampCase{"offset_seconds_dropped", 0, 0, 8 * 3600 + 5 * 60 + 43, "1970-01-01T08:05:00+08:05"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordIdentityTest, IdsAreFreshVersionFourUuidsWithoutHyphens) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = util::new_record_id();
        ASSERT_TRUE(testing::is_fresh_id(id)) << id;
        ids.insert(id);
    }
    // The set drops repeats, so a size of 1000 means that no two ids were equal.
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(RecordIdentityTest, NowIsLocalRfc3339) {
    EXPECT_TRUE(testing::is_local_timestamp(now_timestamp())) << now_timestamp();
}

}  // namespace
}  // namespace quorvelle::model
