#include "snapshot/protected_reminders.h"

#include <date/tz.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "store/bound_statement.h"
#include "store/snapshot_writing.h"
#include "util/text_files.h"
#include "windows/shared_window_states.h"

namespace quorvelle::snapshot {

namespace {

using Json = nlohmann::json;
using Ms = std::chrono::milliseconds;
using SysMs = date::sys_time<Ms>;
using LocalMs = date::local_time<Ms>;

constexpr std::string_view kTimelinePrefix = "zq-timeline-v1:";
constexpr std::string_view kSettingsReadFailed = "读取勿扰设置失败";
constexpr std::string_view kNoteReadFailed = "读取受保护时间轴失败";
constexpr std::string_view kSaveFailed = "保存受保护便签提醒失败";
constexpr std::string_view kMessagesSaveFailed = "保存受保护便签提醒消息失败";
constexpr std::string_view kReadNote =
    "SELECT content FROM categories WHERE id=?1 AND kind=0 AND is_archived=0 AND deleted_at IS NULL";
constexpr std::string_view kWriteNote = "UPDATE categories SET content=?2 WHERE id=?1";
constexpr std::string_view kWriteSettings =
    "INSERT INTO app_settings(id,json) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json";

// Local wall-clock times of one zone.
class LocalTimes {
  public:
    explicit LocalTimes(const date::time_zone& zone) : zone_(zone) {}

    [[nodiscard]] LocalMs local(SysMs at) const { return zone_.to_local(at); }

    // The instant of a wall-clock time: the earlier one when the clock was set back over it, none when
    // it was skipped.
    [[nodiscard]] std::optional<SysMs> instant(LocalMs wall) const {
        const auto info = zone_.get_info(wall);
        if (info.result == date::local_info::nonexistent)
            return std::nullopt;
        return SysMs{wall.time_since_epoch() - info.first.offset};
    }
    [[nodiscard]] bool unique(LocalMs wall) const { return zone_.get_info(wall).result == date::local_info::unique; }

    // RFC 3339 with the local offset; milliseconds only when there are some.
    [[nodiscard]] std::string text(SysMs at) const {
        const auto offset = zone_.get_info(at).offset;
        const LocalMs wall{at.time_since_epoch() + offset};
        const auto day = date::floor<date::days>(wall);
        const date::year_month_day ymd{day};
        const date::hh_mm_ss<Ms> time{wall - day};
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
        const auto magnitude = minutes < 0 ? -minutes : minutes;
        std::string fraction = time.subseconds().count() ? fmt::format(".{:03}", time.subseconds().count()) : "";
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", int(ymd.year()),
                           unsigned(ymd.month()), unsigned(ymd.day()), time.hours().count(), time.minutes().count(),
                           time.seconds().count(), fraction, minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }

  private:
    const date::time_zone& zone_;
};

constexpr auto digits = util::fixed_digits;

// RFC 3339 with an offset is that instant; a wall-clock "YYYY-MM-DDTHH:MM:SS[.f]" is read in local time;
// anything else gives no time.
std::optional<SysMs> parse_reminder_time(std::string_view text, const LocalTimes& times) {
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const date::year_month_day ymd{date::year(*year), date::month(unsigned(*month)), date::day(unsigned(*day))};
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::size_t at = 19;
    Ms fraction{0};
    if (at < text.size() && text[at] == '.') {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == at + 1 || end - at - 1 > 9)
            return std::nullopt;
        int scale = 100;
        for (std::size_t i = at + 1; i < end && i < at + 4; ++i, scale /= 10)
            fraction += Ms((text[i] - '0') * scale);
        at = end;
    }
    const auto wall = date::local_days(ymd) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                      std::chrono::seconds(*second) + fraction;
    if (at == text.size())
        return times.instant(LocalMs(wall));
    std::chrono::minutes offset{0};
    if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
    } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() && text[at + 3] == ':') {
        const auto hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59)
            return std::nullopt;
        offset = std::chrono::minutes(*hours * 60 + *minutes) * (text[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return SysMs{wall.time_since_epoch() - offset};
}

std::optional<SysMs> time_member(const Json& object, std::string_view key, const LocalTimes& times) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return parse_reminder_time(found->get_ref<const std::string&>(), times);
}

std::int64_t integer_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return 0;
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return INT64_MAX;
    return found->get<std::int64_t>();
}

std::string_view text_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? std::string_view(found->get_ref<const std::string&>())
                                                        : std::string_view();
}

// A follow-up cycle's occurrences: every I minutes, or every I/1440 days at the start's wall-clock time.
struct Cycle {
    SysMs start;
    std::int64_t minutes;
    bool calendar;
    const LocalTimes& times;

    [[nodiscard]] SysMs advanced(std::int64_t steps) const {
        if (steps == 0)
            return start;
        if (calendar) {
            const LocalMs wall = times.local(start);
            const auto day = date::floor<date::days>(wall);
            const auto moved = day + date::days(steps * (minutes / 1440));
            const LocalMs target = moved + (wall - day);
            if (date::year_month_day(moved).ok() && times.unique(target))
                return *times.instant(target);
        }
        return start + std::chrono::minutes(steps * minutes);
    }

    // The first occurrence at or after `bound`, and how many steps on it is.
    [[nodiscard]] std::pair<SysMs, std::int64_t> at_or_after(SysMs bound) const {
        std::int64_t steps = 0;
        if (calendar) {
            const auto from = date::floor<date::days>(times.local(start));
            const auto to = date::floor<date::days>(times.local(bound));
            steps = (to - from).count() / (minutes / 1440);
        } else {
            steps = std::chrono::duration_cast<std::chrono::minutes>(bound - start).count() / minutes;
        }
        if (steps < 0)
            steps = 0;
        SysMs at = advanced(steps);
        if (at < bound)
            at = advanced(++steps);
        return {at, steps};
    }
};

bool is_cycle(std::string_view mode, std::int64_t minutes, std::string_view kind) {
    if (kind != "follow_up")
        return false;
    if (mode == "interval")
        return minutes >= 5 && minutes <= 1440;
    return mode == "calendar" && minutes >= 1440 && minutes <= 525600 && minutes % 1440 == 0;
}

struct TickTimes {
    SysMs now;
    std::optional<SysMs> cutoff;
    SysMs midnight;
    std::string now_text;
    const LocalTimes& times;

    [[nodiscard]] bool plain_due(SysMs at) const { return at <= now && (!cutoff || at > *cutoff); }
};

Json message(std::string_view note, std::string_view entry, const std::optional<std::string>& source,
             std::string_view kind, SysMs scheduled, const TickTimes& tick) {
    const Json key = Json::array({note, entry, source.value_or(""), scheduled.time_since_epoch().count()});
    return Json{{"id", "timeline|" + key.dump()},
                {"noteId", note},
                {"entryId", entry},
                {"sourceReminderId", source ? Json(*source) : Json(nullptr)},
                {"kind", kind},
                {"scheduledAt", tick.times.text(scheduled)},
                {"firedAt", tick.now_text},
                {"status", "pending"}};
}

// Fires one advanced reminder when it is due; true when it did.
bool fire_reminder(Json& reminder, std::string_view note, std::string_view entry, const TickTimes& tick,
                   std::vector<Json>& fired) {
    if (!reminder.is_object() || text_member(reminder, "status") != "scheduled")
        return false;
    const auto remind_at = time_member(reminder, "remindAt", tick.times);
    if (!remind_at)
        return false;
    const std::int64_t remaining = integer_member(reminder, "repeatRemaining");
    const std::int64_t interval = integer_member(reminder, "repeatIntervalMinutes");
    const std::string kind(text_member(reminder, "kind"));
    const std::string_view mode = text_member(reminder, "cycleMode");
    std::optional<Cycle> cycle;
    if (is_cycle(mode, interval, kind))
        cycle.emplace(Cycle{*remind_at, interval, mode == "calendar", tick.times});

    SysMs scheduled = *remind_at;
    std::pair<SysMs, std::int64_t> next{};
    if (cycle) {
        SysMs lower = tick.midnight;
        if (tick.cutoff && *tick.cutoff + Ms(1) > lower)
            lower = *tick.cutoff + Ms(1);
        const auto [occurrence, steps] = cycle->at_or_after(lower);
        if (remaining < steps || occurrence > tick.now)
            return false;
        scheduled = occurrence;
        next = cycle->at_or_after(tick.now + Ms(1));
    } else if (!tick.plain_due(*remind_at)) {
        return false;
    }

    std::optional<std::string> source;
    if (const auto plan = text_member(reminder, "sourcePlanId"); !plan.empty())
        source = std::string(plan);
    else if (const auto id = text_member(reminder, "id"); !id.empty())
        source = std::string(id);
    const std::string_view message_kind = kind == "advance" ? "advance" : kind == "follow_up" ? "follow_up" : "custom";
    fired.push_back(message(note, entry, source, message_kind, scheduled, tick));
    reminder["status"] = "fired";
    reminder["firedAt"] = tick.now_text;
    reminder["updatedAt"] = tick.now_text;

    auto rearm = [&](SysMs at, std::int64_t left) {
        reminder["remindAt"] = tick.times.text(at);
        reminder["repeatRemaining"] = left;
        reminder["status"] = "scheduled";
        reminder["firedAt"] = nullptr;
    };
    if (cycle) {
        if (remaining >= next.second)
            rearm(next.first, remaining - next.second);
    } else if (kind == "follow_up" && remaining > 0 && interval >= 1 && interval <= 10080) {
        rearm(tick.now + std::chrono::minutes(interval), remaining - 1);
    }
    return true;
}

// Fires what is due in one note's timeline document, changing it in place.
std::vector<Json> fire_due_reminders(Json& document, std::string_view note, const TickTimes& tick) {
    std::vector<Json> fired;
    for (Json& entry : document.at("entries")) {
        if (!entry.is_object())
            continue;
        if (const auto archived = entry.find("archivedAt"); archived != entry.end() && !archived->is_null())
            continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string())
            continue;
        const std::string entry_id = id->get<std::string>();
        const auto done = entry.find("reminderFired");
        if (done == entry.end() || *done != true) {
            if (const auto at = time_member(entry, "remindAt", tick.times); at && tick.plain_due(*at)) {
                entry["reminderFired"] = true;
                fired.push_back(message(note, entry_id, std::nullopt, "base", *at, tick));
            }
        }
        const auto reminders = entry.find("advancedReminders");
        if (reminders == entry.end() || !reminders->is_array())
            continue;
        for (Json& reminder : *reminders)
            (void)fire_reminder(reminder, note, entry_id, tick, fired);
    }
    return fired;
}

bool quiet_now(const Json& settings, std::string_view now) {
    const auto enabled = settings.find("quietHoursEnabled");
    if (enabled == settings.end() || *enabled != true)
        return false;
    auto bound = [&](std::string_view key, std::string_view fallback) {
        const auto found = settings.find(key);
        return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
    };
    const std::string start = bound("quietHoursStart", "22:00");
    const std::string end = bound("quietHoursEnd", "07:00");
    if (start == end)
        return false;
    if (start < end)
        return start <= now && now < end;
    return start <= now || now < end;
}

const date::time_zone* find_zone(const std::string& name) {
    try {
        if (!name.empty())
            return date::locate_zone(name);
        if (const char* tz = std::getenv("TZ"); tz && *tz) {
            std::string_view wanted = tz;
            if (wanted.front() == ':')
                wanted.remove_prefix(1);
            if (const auto folder = wanted.find("zoneinfo/"); folder != std::string_view::npos)
                wanted.remove_prefix(folder + 9);
            try {
                return date::locate_zone(wanted);
            } catch (const std::exception&) {
            }
        }
        try {
            return date::current_zone();
        } catch (const std::exception&) {
            return date::locate_zone("UTC");
        }
    } catch (const std::exception&) {
        return nullptr;
    }
}

struct Emission {
    std::string note;
    std::vector<Json> messages;
};

}  // namespace

ProtectedReminderScan::ProtectedReminderScan(DesktopReady desktop_ready, Log log, std::string zone)
    : desktop_ready_(std::move(desktop_ready)), log_(std::move(log)), zone_name_(std::move(zone)) {}

Result<> ProtectedReminderScan::run(commands::AppHandle& app, commands::AppState& state,
                                    std::chrono::system_clock::time_point now, privacy::MonotonicInstant monotonic) {
    const auto policy = app.states().get<windows::WindowPolicy>();
    if (!policy || !policy->surface_configured || policy->login_required)
        return {};
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return {};
    store::Store& store = guard->store();
    privacy::PrivacyLockState& lock = store.privacy();
    if (lock.config.timeline_notes.empty())
        return {};
    if (lock.last_reminder_scan && monotonic - *lock.last_reminder_scan < std::chrono::seconds(1))
        return {};
    lock.last_reminder_scan = monotonic;
    if (!zone_looked_up_) {
        zone_ = find_zone(zone_name_);
        zone_looked_up_ = true;
    }
    if (!zone_)
        return {};
    const LocalTimes times(*zone_);
    const SysMs at = date::floor<Ms>(now);
    const LocalMs wall = times.local(at);
    const auto today = date::floor<date::days>(wall);
    const date::hh_mm_ss<Ms> clock{wall - today};

    auto& connection = store.connection();
    Json settings = Json::object();
    // Settings that do not read count as none, but are never written over.
    bool settings_writable = true;
    {
        auto read = connection.prepare("SELECT json FROM app_settings WHERE id=1");
        if (!read)
            return std::unexpected(std::string(kSettingsReadFailed));
        auto row = read->step();
        if (!row)
            return std::unexpected(std::string(kSettingsReadFailed));
        if (*row) {
            Json stored = Json::parse(read->column_text(0), nullptr, false);
            settings_writable = stored.is_object();
            if (settings_writable)
                settings = std::move(stored);
        }
    }

    std::optional<SysMs> cutoff;
    if (const auto found = settings.find("migrationReminderCutoff"); found != settings.end() && found->is_string())
        cutoff = parse_reminder_time(found->get_ref<const std::string&>(), times);
    if (quiet_now(settings, fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count())))
        return {};
    const TickTimes tick{.now = at,
                         .cutoff = cutoff,
                         .midnight = times.instant(LocalMs(today)).value_or(at),
                         .now_text = times.text(at),
                         .times = times};

    std::vector<Emission> queued;
    bool desktop_checked = false;
    const std::vector<std::string> notes(lock.config.timeline_notes.begin(), lock.config.timeline_notes.end());
    for (const std::string& note : notes) {
        std::string content;
        {
            auto read = connection.prepare(kReadNote);
            if (!read)
                return std::unexpected(std::string(kNoteReadFailed));
            auto row = store::BoundStatement(*read).text(note).query();
            if (!row)
                return std::unexpected(std::string(kNoteReadFailed));
            if (!*row)
                continue;
            content = read->column_text(0);
        }
        if (!lock.config.protected_notes.contains(note) || lock.unlocked_notes.contains(note))
            continue;
        if (const auto token = lock.edit_tokens.find(note);
            token != lock.edit_tokens.end() && token->second.closing_deadline && *token->second.closing_deadline > monotonic)
            continue;
        auto opened = state.privacy().unseal_private_text(std::move(content), note);
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        if (!opened->starts_with(kTimelinePrefix))
            continue;
        Json document = Json::parse(std::string_view(*opened).substr(kTimelinePrefix.size()), nullptr, false);
        const auto version = document.is_object() ? document.find("version") : document.end();
        if (!document.is_object() || version == document.end() || !version->is_number_integer() || *version != 1 ||
            !document.contains("entries") || !document.at("entries").is_array())
            continue;
        std::vector<Json> fired = fire_due_reminders(document, note, tick);
        if (fired.empty())
            continue;

        if (!desktop_checked) {
            const Result<bool> ready = desktop_ready_ ? desktop_ready_() : Result<bool>(true);
            if (!ready) {
                if (ready.error() != last_desktop_error_) {
                    if (log_)
                        log_(fmt::format("protected reminder desktop state: {}", ready.error()));
                    last_desktop_error_ = ready.error();
                }
                return {};
            }
            if (!*ready)
                return {};
            last_desktop_error_.reset();
            desktop_checked = true;
        }

        auto sealed = state.privacy().protect_private_text(std::string(kTimelinePrefix) + document.dump(), note);
        if (!sealed)
            return std::unexpected(std::move(sealed.error()));
        std::set<std::string> listed;
        if (const auto list = settings.find("timelineReminderMessages"); list != settings.end() && list->is_array())
            for (const Json& entry : *list)
                if (entry.is_object() && entry.contains("id") && entry.at("id").is_string())
                    listed.insert(entry.at("id").get<std::string>());
        std::erase_if(fired, [&](const Json& m) { return listed.contains(m.at("id").get<std::string>()); });

        if (!connection.execute("SAVEPOINT protected_reminders"))
            return std::unexpected(std::string(kSaveFailed));
        auto fail = [&](std::string_view text) -> Result<> {
            (void)connection.execute("ROLLBACK TO protected_reminders");
            (void)connection.execute("RELEASE protected_reminders");
            return std::unexpected(std::string(text));
        };
        {
            auto write = connection.prepare(kWriteNote);
            if (!write || !store::BoundStatement(*write).text(note).text(*sealed).run())
                return fail(kSaveFailed);
        }
        if (!fired.empty() && settings_writable) {
            store::sync_timeline_reminder_messages(settings, fired);
            auto write = connection.prepare(kWriteSettings);
            if (!write || !store::BoundStatement(*write).text(settings.dump()).run())
                return fail(kMessagesSaveFailed);
        }
        if (!connection.execute("RELEASE protected_reminders"))
            return fail(kSaveFailed);
        if (!fired.empty())
            queued.push_back({note, std::move(fired)});
    }
    for (Emission& emission : queued) {
        const std::size_t count = emission.messages.size();
        app.emit_to("main", "privacy-note-reminder",
                    Json{{"categoryId", emission.note}, {"count", count}, {"messages", std::move(emission.messages)}});
    }
    return {};
}

}  // namespace quorvelle::snapshot
