/*
 * Checks how an item decoded from ActiveSync becomes iCalendar text. meeting() gives a plain timed
 * item, field() and rule() build the elements a test adds or swaps in, and convert() runs the
 * conversion and keeps its result, text and zone table together. The tests then compare the text,
 * the zone blocks or the refusal message. An item is a flat list, so a test that changes a field
 * edits it in place or takes the old one out first.
 */
#include "calendar/activesync_event.h"

#include <gtest/gtest.h>

#include <vector>

#include "privacy/private_codec.h"

namespace quorvelle::calendar {
namespace {

// A TIME_ZONE_INFORMATION of `size` bytes: Bias at 0, the daylight month at 154.
std::string zone(std::int32_t bias, std::uint16_t daylight_month = 0, std::size_t size = 172) {
    std::vector<std::uint8_t> bytes(size, 0);
    // Low byte first: -480 is 0xFFFFFE20 and gives the bytes 20 FE FF FF.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bias) >> (8 * i));
    if (size > 155)
        bytes[154] = static_cast<std::uint8_t>(daylight_month);
    return privacy::encode_base64(bytes);
}

WbxmlElement field(std::uint8_t tag, std::string text) {
    return {4, tag, std::move(text), {}};
}

// 01:30 to 02:30 UTC, with a bias of -480 minutes, which is eight hours ahead of UTC. The subject
// has to stay second, since a later test edits it as item[1].
std::vector<WbxmlElement> meeting() {
    return {field(0x05, zone(-480)), field(0x26, "周会"), field(0x27, "20240131T013000Z"), field(0x12, "20240131T023000Z")};
}

WbxmlElement rule(std::vector<std::pair<std::uint8_t, std::string>> fields) {
    WbxmlElement out{4, 0x1B, "", {}};
    for (auto& [tag, text] : fields)
        out.children.push_back(field(tag, text));
    return out;
}

struct Converted {
    Result<> result;
    std::string text;
    ActiveSyncZoneTable zones;
};

Converted convert(std::vector<WbxmlElement> item) {
    Converted out;
    out.result = activesync_event_to_ics(item, "2/1", std::nullopt, out.zones, out.text);
    return out;
}

TEST(ActiveSyncEvent, TimesZonesAndRules) {
    auto single = convert(meeting());
    ASSERT_TRUE(single.result) << single.result.error();
    EXPECT_EQ(single.text, "BEGIN:VEVENT\r\nUID:2/1\r\nSUMMARY:周会\r\nDTSTART:20240131T013000Z\r\nDTEND:20240131T023000Z\r\nEND:VEVENT\r\n");
    EXPECT_TRUE(single.zones.empty());

    auto weekly = meeting();
    // Day bits start with Sunday as 1, so 42 = 2 + 8 + 32 is Monday, Wednesday and Friday. A
    // repeating item is written in local time, 01:30Z + 8 h = 09:30, under a zone name, while the
    // single one above stays in UTC and needs no zone.
    weekly.push_back(rule({{0x1C, "1"}, {0x1F, "2"}, {0x20, "42"}}));
    auto repeated = convert(weekly);
    ASSERT_TRUE(repeated.result) << repeated.result.error();
    EXPECT_NE(repeated.text.find("DTSTART;TZID=Quorvelle/WeCom/480:20240131T093000\r\n"), std::string::npos);
    EXPECT_NE(repeated.text.find("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR\r\n"), std::string::npos);
    EXPECT_EQ(activesync_zone_blocks(repeated.zones),
              "BEGIN:VTIMEZONE\r\nTZID:Quorvelle/WeCom/480\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
              "TZOFFSETFROM:+0800\r\nTZOFFSETTO:+0800\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n");

    // 16:00Z on the 30th is midnight on the 31st at +8 h, so the dates must come from local time.
    // The end date is exclusive: a one-day item ends on the next day.
    auto all_day = convert({field(0x05, zone(-480)), field(0x06, "1"), field(0x27, "20240130T160000Z"), field(0x12, "20240131T160000Z")});
    ASSERT_TRUE(all_day.result);
    EXPECT_NE(all_day.text.find("DTSTART;VALUE=DATE:20240131\r\nDTEND;VALUE=DATE:20240201\r\n"), std::string::npos);

    auto last_monday = meeting();
    // Week 5 is the last one of the month, hence BYSETPOS=-1. Without a 0x1F field the rule gets
    // no INTERVAL part.
    last_monday.push_back(rule({{0x1C, "3"}, {0x20, "2"}, {0x22, "5"}}));
    auto monthly = convert(last_monday);
    ASSERT_TRUE(monthly.result);
    EXPECT_NE(monthly.text.find("RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=-1\r\n"), std::string::npos);
}

// The series of an all-day item ends on a date like its start, the last day local to the item.
TEST(ActiveSyncEvent, AllDayUntilIsTheLocalDate) {
    auto item = std::vector<WbxmlElement>{field(0x05, zone(-480)), field(0x06, "1"), field(0x27, "20240301T160000Z"),
                                          field(0x12, "20240302T160000Z")};
    // 16:00Z on the 15th is already the 16th at +8 h. A date cut from the UTC text would be the
    // 15th and lose the last Saturday.
    item.push_back(rule({{0x1C, "1"}, {0x20, "64"}, {0x1D, "20240315T160000Z"}}));
    auto converted = convert(item);
    ASSERT_TRUE(converted.result);
    EXPECT_NE(converted.text.find("RRULE:FREQ=WEEKLY;UNTIL=20240316;BYDAY=SA\r\n"), std::string::npos) << converted.text;
}

TEST(ActiveSyncEvent, RefusedItems) {
    const std::pair<std::vector<WbxmlElement>, std::string> cases[] = {
        {{rule({{0x1C, "4"}})}, "该重复日程规则暂不支持"},
        {{rule({{0x1C, "1"}, {0x1F, "0"}})}, "重复日程参数不能为零"},
        {{rule({{0x1C, "1"}, {0x1F, "x"}})}, "重复日程参数有误"},
        {{rule({{0x1C, "1"}, {0x20, "128"}})}, "重复日程星期为空"},
        {{rule({{0x1C, "3"}, {0x20, "2"}})}, "重复日程周次有误"},
        {{rule({{0x1C, "1"}, {0x37, "15"}})}, "该重复日程使用暂不支持的历法"},
        {{field(0x05, zone(-480, 3))}, "该日程包含夏令时时区，目前无法完整同步，已保留上次数据"},
        {{field(0x05, zone(-480, 0, 171))}, "日程时区信息长度有误"},
        {{field(0x05, "***")}, "日程时区信息无法读取"},
        {{field(0x05, zone(-900))}, "日程时区偏移无效"},
        {{field(0x27, "2024-01-31")}, "日程的开始／结束时间无法读取"},
        {{field(0x12, "20240131T003000Z")}, "日程结束时间早于开始时间"},
    };
    for (const auto& [changes, message] : cases) {
        auto item = meeting();
        for (const auto& change : changes) {
            // Swaps by tag, so the item does not hold the old and the new field side by side.
            std::erase_if(item, [&](const WbxmlElement& e) { return e.tag == change.tag; });
            item.push_back(change);
        }
        auto converted = convert(item);
        ASSERT_FALSE(converted.result) << message;
        EXPECT_EQ(converted.result.error(), message);
        // A refusal leaves no half-written event in the output.
        EXPECT_TRUE(converted.text.empty());
    }
}

TEST(ActiveSyncEvent, TextsFoldingRemindersAndTimes) {
    auto item = meeting();
    item[1].text = "a,b;c\\d\n";
    item.push_back(field(0x24, "15"));
    std::string chinese;
    // 200 characters of three bytes each make 600 bytes, so the description must be folded over
    // several lines.
    for (int i = 0; i < 200; ++i)
        chinese += "日";
    item.push_back({17, 0x0A, "", {{17, 0x06, "1", {}}, {17, 0x0B, chinese, {}}}});
    auto converted = convert(item);
    ASSERT_TRUE(converted.result);
    EXPECT_NE(converted.text.find("SUMMARY:a\\,b\\;c\\\\d\\n\r\n"), std::string::npos);
    EXPECT_NE(converted.text.find("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:日程提醒\r\nEND:VALARM\r\n"),
              std::string::npos);
    std::string unfolded;
    // The walk needs CRLF at the end of every line, the last one included. Joining the pieces
    // before comparing makes the check independent of where the folds fall.
    for (std::size_t at = 0; at < converted.text.size();) {
        const std::size_t end = converted.text.find("\r\n", at);
        const std::string line = converted.text.substr(at, end - at);
        EXPECT_LE(line.size(), 74u);  // 73 bytes, and the blank that continues a line
        unfolded += line.starts_with(' ') ? line.substr(1) : "\n" + line;
        at = end + 2;
    }
    EXPECT_NE(unfolded.find("\nDESCRIPTION:" + chinese + "\n"), std::string::npos);

    std::erase_if(item, [](const WbxmlElement& e) { return e.page == 4 && e.tag == 0x24; });
    // An empty reminder gives no alarm, not one at zero minutes.
    item.push_back(field(0x24, ""));
    EXPECT_EQ(convert(item).text.find("VALARM"), std::string::npos);

    // The half second is dropped, and 09:30 at +08:00 is 01:30Z.
    EXPECT_EQ(parse_activesync_time("2024-01-31T09:30:00.5+08:00"), parse_activesync_time("20240131T013000Z"));
    EXPECT_EQ(parse_activesync_time("2024-01-31 01:30:00z"), parse_activesync_time("20240131T013000Z"));
}

}  // namespace
}  // namespace quorvelle::calendar
