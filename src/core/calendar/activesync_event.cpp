#include "calendar/activesync_event.h"

#include <charconv>
#include <cstring>

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "privacy/private_codec.h"
#include "util/text_files.h"

namespace quorvelle::calendar {
namespace {

constexpr std::string_view kTimeUnreadable = "日程的开始／结束时间无法读取";
constexpr std::string_view kZoneUnreadable = "日程时区信息无法读取";
constexpr std::string_view kZoneLength = "日程时区信息长度有误";
constexpr std::string_view kZoneDaylight = "该日程包含夏令时时区，目前无法完整同步，已保留上次数据";
constexpr std::string_view kZoneOffset = "日程时区偏移无效";
constexpr std::string_view kEndBeforeStart = "日程结束时间早于开始时间";
constexpr std::string_view kCalendarType = "该重复日程使用暂不支持的历法";
constexpr std::string_view kRuleUnsupported = "该重复日程规则暂不支持";
constexpr std::string_view kNumberInvalid = "重复日程参数有误";
constexpr std::string_view kNumberZero = "重复日程参数不能为零";
constexpr std::string_view kWeekdaysInvalid = "重复日程星期无效";
constexpr std::string_view kWeekdaysEmpty = "重复日程星期为空";
constexpr std::string_view kWeekInvalid = "重复日程周次有误";

constexpr std::size_t kFoldBytes = 73;
constexpr std::size_t kZoneBytes = 172;

namespace tag {
constexpr std::uint8_t kCalendar = 4;
constexpr std::uint8_t kBase = 17;
constexpr std::uint8_t TimeZone = 0x05, AllDayEvent = 0x06, Body = 0x0B, EndTime = 0x12, Location = 0x17,
                       MeetingStatus = 0x18, Recurrence = 0x1B, Type = 0x1C, Until = 0x1D, Occurrences = 0x1E,
                       Interval = 0x1F, DayOfWeek = 0x20, DayOfMonth = 0x21, WeekOfMonth = 0x22,
                       MonthOfYear = 0x23, Reminder = 0x24, Subject = 0x26, StartTime = 0x27,
                       CalendarType = 0x37, IsLeapMonth = 0x38;
constexpr std::uint8_t BaseBody = 0x0A, BaseType = 0x06, BaseData = 0x0B;
}  // namespace tag

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

std::string_view text_of(std::span<const WbxmlElement> list, std::uint8_t tag) {
    return child_text(list, tag::kCalendar, tag);
}

std::optional<std::uint32_t> unsigned_number(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

constexpr auto digits = util::fixed_digits;

std::optional<UtcSeconds> civil_time(int year, int month, int day, int hour, int minute, int second) {
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

std::optional<UtcSeconds> compact_time(std::string_view text) {
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z')
        return std::nullopt;
    auto y = digits(text, 0, 4), mo = digits(text, 4, 2), d = digits(text, 6, 2);
    auto h = digits(text, 9, 2), mi = digits(text, 11, 2), s = digits(text, 13, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    return civil_time(*y, *mo, *d, *h, *mi, *s);
}

std::optional<UtcSeconds> extended_time(std::string_view text) {
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first)
            return std::nullopt;
    }
    auto instant = civil_time(*y, *mo, *d, *h, *mi, *s);
    if (!instant)
        return std::nullopt;
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z")
        return instant;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
        return std::nullopt;
    auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59)
        return std::nullopt;
    const auto offset = std::chrono::hours(*oh) + std::chrono::minutes(*om);
    return zone[0] == '+' ? *instant - offset : *instant + offset;
}

std::int32_t read_i32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

std::uint16_t read_u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

Result<std::int32_t> item_offset(std::string_view zone_text) {
    if (zone_text.empty())
        return 0;
    auto bytes = privacy::decode_base64(zone_text);
    if (!bytes)
        return fail(kZoneUnreadable);
    if (bytes->size() != kZoneBytes)
        return fail(kZoneLength);
    if (read_u16(*bytes, 70) != 0 || read_u16(*bytes, 154) != 0)
        return fail(kZoneDaylight);
    const std::int64_t bias = static_cast<std::int64_t>(read_i32(*bytes, 0)) + read_i32(*bytes, 84);
    if (bias < -840 || bias > 840)
        return fail(kZoneOffset);
    return static_cast<std::int32_t>(-bias);
}

std::string offset_text(std::int32_t offset) {
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{}{:02}{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string tzid_for(std::int32_t offset) {
    return fmt::format("Quorvelle/WeCom/{}", offset);
}

Result<std::string> recurrence_rule(std::span<const WbxmlElement> rule, std::int32_t offset, bool all_day) {
    const std::string_view calendar_type = text_of(rule, tag::CalendarType);
    if (!(calendar_type.empty() || calendar_type == "0" || calendar_type == "1") || text_of(rule, tag::IsLeapMonth) == "1")
        return fail(kCalendarType);
    const std::string_view type = text_of(rule, tag::Type);
    std::string_view frequency;
    if (type == "0")
        frequency = "DAILY";
    else if (type == "1")
        frequency = "WEEKLY";
    else if (type == "2" || type == "3")
        frequency = "MONTHLY";
    else if (type == "5" || type == "6")
        frequency = "YEARLY";
    else
        return fail(kRuleUnsupported);
    std::string out = fmt::format("FREQ={}", frequency);
    const std::pair<std::uint8_t, std::string_view> numbers[] = {
        {tag::Interval, "INTERVAL"}, {tag::Occurrences, "COUNT"}, {tag::DayOfMonth, "BYMONTHDAY"}, {tag::MonthOfYear, "BYMONTH"}};
    for (const auto& [code, name] : numbers) {
        const std::string_view text = text_of(rule, code);
        if (text.empty())
            continue;
        const auto value = unsigned_number(text);
        if (!value)
            return fail(kNumberInvalid);
        if (*value == 0)
            return fail(kNumberZero);
        out += fmt::format(";{}={}", name, *value);
    }
    if (const std::string_view until = text_of(rule, tag::Until); !until.empty()) {
        auto instant = parse_activesync_time(until);
        if (!instant)
            return std::unexpected(std::move(instant.error()));
        // A DATE start wants a DATE end of the series, else a reader east of UTC drops the last day.
        out += fmt::format(";UNTIL={}", all_day ? format_ics_date(offset, true, *instant) : format_utc_time(*instant));
    }
    if (const std::string_view days = text_of(rule, tag::DayOfWeek); !days.empty()) {
        const auto mask = unsigned_number(days);
        if (!mask)
            return fail(kWeekdaysInvalid);
        constexpr std::string_view names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
        std::string list;
        for (unsigned bit = 0; bit < 7; ++bit) {
            if ((*mask & (1U << bit)) == 0)
                continue;
            if (!list.empty())
                list += ',';
            list += names[bit];
        }
        if (list.empty())
            return fail(kWeekdaysEmpty);
        out += fmt::format(";BYDAY={}", list);
    }
    if (type == "3" || type == "6") {
        const std::string_view week = text_of(rule, tag::WeekOfMonth);
        if (week == "1" || week == "2" || week == "3" || week == "4")
            out += fmt::format(";BYSETPOS={}", week);
        else if (week == "5")
            out += ";BYSETPOS=-1";
        else
            return fail(kWeekInvalid);
    }
    return out;
}

}  // namespace

Result<UtcSeconds> parse_activesync_time(std::string_view text) {
    if (auto compact = compact_time(text))
        return *compact;
    if (auto extended = extended_time(text))
        return *extended;
    return fail(kTimeUnreadable);
}

std::string ics_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ';':
            out += "\\;";
            break;
        case ',':
            out += "\\,";
            break;
        case '\r':
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void ics_fold_line(std::string& out, std::string_view name, std::string_view value) {
    const std::string line = fmt::format("{}:{}", name, value);
    std::string_view rest = line;
    while (rest.size() > kFoldBytes) {
        std::size_t cut = kFoldBytes;
        // Step back over continuation bytes so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == 0)
            cut = kFoldBytes;
        out += rest.substr(0, cut);
        out += "\r\n ";
        rest.remove_prefix(cut);
    }
    out += rest;
    out += "\r\n";
}

std::string format_ics_date(std::int32_t offset_minutes, bool all_day, UtcSeconds instant) {
    const UtcSeconds local = instant + std::chrono::minutes(offset_minutes);
    return all_day ? fmt::format("{:%Y%m%d}", local) : fmt::format("{:%Y%m%dT%H%M%S}", local);
}

std::string format_utc_time(UtcSeconds instant) {
    return fmt::format("{:%Y%m%dT%H%M%SZ}", instant);
}

std::string activesync_zone_blocks(const ActiveSyncZoneTable& zones) {
    std::string out;
    for (const auto& [offset, tzid] : zones) {
        const std::string text = offset_text(offset);
        out += fmt::format("BEGIN:VTIMEZONE\r\nTZID:{}\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:{}\r\n"
                           "TZOFFSETTO:{}\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
                           tzid, text, text);
    }
    return out;
}

Result<> activesync_event_to_ics(std::span<const WbxmlElement> item, std::string_view uid,
                                 std::optional<std::string_view> exception_start, ActiveSyncZoneTable& zones,
                                 std::string& out) {
    auto offset = item_offset(text_of(item, tag::TimeZone));
    if (!offset)
        return std::unexpected(std::move(offset.error()));
    const bool all_day = text_of(item, tag::AllDayEvent) == "1";
    auto start = parse_activesync_time(text_of(item, tag::StartTime));
    if (!start)
        return std::unexpected(std::move(start.error()));
    auto end = parse_activesync_time(text_of(item, tag::EndTime));
    if (!end)
        return std::unexpected(std::move(end.error()));
    if (*end < *start)
        return fail(kEndBeforeStart);
    std::optional<std::string> rule;
    if (const WbxmlElement* recurrence = find_child(item, tag::kCalendar, tag::Recurrence)) {
        auto made = recurrence_rule(recurrence->children, *offset, all_day);
        if (!made)
            return std::unexpected(std::move(made.error()));
        rule = std::move(*made);
    }
    std::optional<UtcSeconds> original;
    if (exception_start) {
        auto parsed = parse_activesync_time(*exception_start);
        if (!parsed)
            return std::unexpected(std::move(parsed.error()));
        original = *parsed;
    }

    std::string event = "BEGIN:VEVENT\r\n";
    ics_fold_line(event, "UID", ics_escape_text(uid));
    ics_fold_line(event, "SUMMARY", ics_escape_text(text_of(item, tag::Subject)));
    if (const std::string_view location = text_of(item, tag::Location); !location.empty())
        ics_fold_line(event, "LOCATION", ics_escape_text(location));
    std::string_view description = text_of(item, tag::Body);
    if (const WbxmlElement* body = find_child(item, tag::kBase, tag::BaseBody);
        body != nullptr && child_text(body->children, tag::kBase, tag::BaseType) == "1")
        description = child_text(body->children, tag::kBase, tag::BaseData);
    if (!description.empty())
        ics_fold_line(event, "DESCRIPTION", ics_escape_text(description));
    std::string tzid;
    if (all_day) {
        ics_fold_line(event, "DTSTART;VALUE=DATE", format_ics_date(*offset, true, *start));
        ics_fold_line(event, "DTEND;VALUE=DATE", format_ics_date(*offset, true, *end));
    } else if (exception_start || rule) {
        tzid = tzid_for(*offset);
        ics_fold_line(event, fmt::format("DTSTART;TZID={}", tzid), format_ics_date(*offset, false, *start));
        ics_fold_line(event, fmt::format("DTEND;TZID={}", tzid), format_ics_date(*offset, false, *end));
    } else {
        ics_fold_line(event, "DTSTART", format_utc_time(*start));
        ics_fold_line(event, "DTEND", format_utc_time(*end));
    }
    if (original) {
        if (all_day)
            ics_fold_line(event, "RECURRENCE-ID;VALUE=DATE", format_ics_date(*offset, true, *original));
        else
            ics_fold_line(event, fmt::format("RECURRENCE-ID;TZID={}", tzid), format_ics_date(*offset, false, *original));
    }
    if (rule)
        ics_fold_line(event, "RRULE", *rule);
    if (const auto minutes = unsigned_number(text_of(item, tag::Reminder))) {
        event += "BEGIN:VALARM\r\nACTION:DISPLAY\r\n";
        ics_fold_line(event, "TRIGGER", fmt::format("-PT{}M", *minutes));
        ics_fold_line(event, "DESCRIPTION", "日程提醒");
        event += "END:VALARM\r\n";
    }
    if (const auto status = unsigned_number(text_of(item, tag::MeetingStatus)); status && (*status & 4U) != 0)
        ics_fold_line(event, "STATUS", "CANCELLED");
    event += "END:VEVENT\r\n";
    if (!tzid.empty())
        zones.emplace(*offset, std::move(tzid));
    out += event;
    return {};
}

}  // namespace quorvelle::calendar
