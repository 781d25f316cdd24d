/*
 * Merges an imported snapshot into the current one and saves the result in the store. The work
 * runs in a fixed order: new records are added with their tag ids mapped, values that can be
 * repaired are normalised over the whole merged snapshot, and what remains is validated, with a
 * refusal for the first rule broken. Current records win over imported ones with the same id, and
 * the current settings stay. The store is written only after the merge has been accepted and a
 * backup made, so a refused import changes no rows.
 */
#include "transfer/imported_merge.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "snapshot/save_snapshot.h"
#include "store/database_backups.h"
#include "store/row_loading.h"
#include "util/text_files.h"

namespace quorvelle::transfer {

namespace {

using model::AppSnapshot;
using model::Json;
using store::StoreError;
// Views of ids held by records; a set is built only over a list that no longer grows or moves while the
// set is used (appends go into room reserved first), so that no id is copied.
using IdSet = std::unordered_set<std::string_view>;

constexpr std::int64_t kListKind = 1;
constexpr std::size_t kMaxNameCharacters = 30;
constexpr std::size_t kMaxTitleCharacters = 120;
constexpr std::size_t kMaxLabelCharacters = 60;
constexpr std::int64_t kMaxOffsetDays = 365;
constexpr std::int64_t kMaxPriority = 3;
// 525600 minutes are 365 days, the same span as kMaxOffsetDays; the 10080 below is seven days.
constexpr std::int64_t kMaxOffsetMinutes = 525600;
constexpr std::int64_t kMinRepeatMinutes = 5;
constexpr std::int64_t kMaxRepeatMinutes = 10080;
constexpr std::int64_t kMaxIntervalMinutes = 1440;
constexpr std::int64_t kMinutesPerDay = 1440;
constexpr std::int64_t kMaxRepeatRemaining = 19;
constexpr std::size_t kMaxReminderTimes = 6;

constexpr std::array<std::string_view, 3> kScopes = {"today", "week", "month"};
constexpr std::array<std::string_view, 4> kListFilters = {"open", "today", "overdue", "undated"};
constexpr std::array<std::string_view, 3> kReminderFilters = {"all", "with", "without"};
// Rules that start with "custom:" are accepted beside these; normalise checks for that prefix
// itself.
constexpr std::array<std::string_view, 6> kRepeatRules = {"daily",   "weekdays", "statutory-workdays",
                                                          "weekly",  "monthly",  "after-week"};
constexpr std::array<std::string_view, 3> kReminderKinds = {"advance", "follow_up", "custom"};
constexpr std::array<std::string_view, 3> kReminderStatuses = {"scheduled", "fired", "dismissed"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view value) {
    return std::ranges::find(values, value) != values.end();
}

StoreError refusal(std::string_view text) { return StoreError::invalid_import(std::string(text)); }

// Folds only A to Z and leaves other bytes alone, so UTF-8 text stays intact, but "Ä" and "ä"
// remain different names.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Counts code points, not bytes, so the name limits treat scripts alike: "便签" is 2 characters
// though it takes 6 bytes in UTF-8.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        (void)util::next_code_point(text);
        ++count;
    }
    return count;
}

// The first `limit` characters.
std::string first_characters(std::string_view text, std::size_t limit) {
    // What is left in rest is the tail beyond the limit; taking its length off the whole puts the
    // cut between code points, never inside one. A shorter text comes back whole.
    std::string_view rest = text;
    for (std::size_t i = 0; i < limit && !rest.empty(); ++i)
        (void)util::next_code_point(rest);
    return std::string(text.substr(0, text.size() - rest.size()));
}

bool blank(std::string_view text) { return util::trim_white_space(text).empty(); }

// The blank test ignores surrounding white space, but the length test counts it.
bool named(std::string_view name, std::size_t limit) {
    return !blank(name) && character_count(name) <= limit;
}

bool within(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// An unsigned decimal number of exactly two characters, a plus in front being one of them.
std::optional<int> two_character_number(std::string_view part) {
    if (part.size() != 2)
        return std::nullopt;
    // With the plus gone a single digit remains: "+5" gives 5, while a lone "5" has already failed
    // the length test.
    if (part.front() == '+')
        part.remove_prefix(1);
    if (part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    for (char c : part)
        value = value * 10 + (c - '0');
    return value;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be from 1 to 12, as it indexes the table; callers check it first. February
    // has 29 days in 2000 and 2024, 28 in 1900.
    return month == 2 && leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Drops tag ids that name no tag in the set. It runs over current and imported records alike, so
// dangling ids from either side disappear.
template <class Record>
void keep_known_tags(std::vector<Record>& records, const IdSet& tags) {
    for (Record& record : records)
        std::erase_if(record.tag_ids, [&](const std::string& id) { return !tags.contains(id); });
}

// The set views the id strings inside the records, so it must not outlive them, and the vector
// must not reallocate while it is used.
template <class Record>
IdSet ids_of(const std::vector<Record>& records) {
    IdSet ids;
    ids.reserve(records.size() * 2);
    for (const Record& record : records)
        ids.insert(record.id);
    return ids;
}

// Appends the records of `imported` whose id is new, each passed through `adopt` first.
template <class Record, class Adopt>
void append_new(std::vector<Record>& merged, std::vector<Record>& imported, Adopt adopt) {
    // Short strings live inside their record, so a reallocation would leave the views in ids
    // dangling. Reserving for the case that every record is new rules that out.
    merged.reserve(merged.size() + imported.size());
    IdSet ids = ids_of(merged);
    for (Record& record : imported) {
        if (ids.contains(record.id))
            continue;
        adopt(record);
        merged.push_back(std::move(record));
        // The view is taken from the stored record, because the moved-from one no longer holds the
        // id. Inserting it also makes the first of several imported records with one id win.
        ids.insert(merged.back().id);
    }
}

// Ids must be non-blank and unique within one list; the same id may occur in different lists.
template <class Record>
bool ids_sound(const std::vector<Record>& records) {
    IdSet seen;
    seen.reserve(records.size() * 2);
    for (const Record& record : records) {
        if (blank(record.id) || !seen.insert(record.id).second)
            return false;
    }
    return true;
}

bool integer_in(const Json& value, std::int64_t low, std::int64_t high) {
    // Unsigned values are compared with high before the cast, since one above the int64 range
    // would turn negative. The signed branch below takes the remaining integers; a float such as
    // 3.0 is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(high) && static_cast<std::int64_t>(number) >= low;
    }
    return value.is_number_integer() && within(value.get<std::int64_t>(), low, high);
}

// An array of `low_count` to `high_count` integers, each from `low` to `high`.
bool integer_list(const Json& rule, std::string_view key, std::size_t low_count, std::size_t high_count,
                  std::int64_t low, std::int64_t high) {
    const auto found = rule.find(key);
    if (found == rule.end() || !found->is_array() || found->size() < low_count || found->size() > high_count)
        return false;
    return std::ranges::all_of(*found, [&](const Json& item) { return integer_in(item, low, high); });
}

// Accepts one to six distinct valid times plus a frequency. "daily" needs nothing more, "weekly"
// needs one to seven weekdays from 0 to 6, and "monthly" needs a month day and may limit the
// months.
bool calendar_rule_sound(const Json& rule) {
    if (!rule.is_object())
        return false;
    const auto times = rule.find("times");
    if (times == rule.end() || !times->is_array() || times->empty() || times->size() > kMaxReminderTimes)
        return false;
    std::unordered_set<std::string> seen;
    for (const Json& time : *times) {
        if (!time.is_string() || !is_time_text(time.get_ref<const std::string&>()) ||
            !seen.insert(time.get<std::string>()).second)
            return false;
    }
    const auto frequency = rule.find("frequency");
    if (frequency == rule.end() || !frequency->is_string())
        return false;
    const auto& name = frequency->get_ref<const std::string&>();
    if (name == "daily")
        return true;
    if (name == "weekly")
        return integer_list(rule, "weekdays", 1, 7, 0, 6);
    if (name == "monthly") {
        const auto day = rule.find("monthDay");
        if (day == rule.end())
            return false;
        // The month day is either the text "last" or an integer from 1 to 31.
        if (!(day->is_string() && day->get_ref<const std::string&>() == "last") && !integer_in(*day, 1, 31))
            return false;
        // The months key may be absent or an empty list; if present it must be a list of integers
        // from 1 to 12.
        return !rule.contains("months") || integer_list(rule, "months", 0, 12, 1, 12);
    }
    return false;
}

// Checks that kind, cycle mode, interval and calendar rule fit together. normalise_reminder uses
// it to decide on a repair and validate to refuse, so both follow the same rules.
bool repeat_sound(const model::AdvancedReminder& reminder) {
    const bool follow_up = reminder.kind == "follow_up";
    if (reminder.calendar_rule) {
        // An unset cycle mode also compares unequal to "calendar", so a rule without a mode fails
        // here.
        if (reminder.cycle_mode != "calendar" || !follow_up || !calendar_rule_sound(*reminder.calendar_rule))
            return false;
    }
    const auto& interval = reminder.repeat_interval_minutes;
    // Without a cycle mode the interval is optional and the kind does not matter; the range is 5
    // to 10080 minutes.
    if (!reminder.cycle_mode)
        return !interval || within(*interval, kMinRepeatMinutes, kMaxRepeatMinutes);
    if (*reminder.cycle_mode == "interval")
        return follow_up && interval && within(*interval, kMinRepeatMinutes, kMaxIntervalMinutes);
    // Calendar intervals are whole days, from 1 to 365: 2880 passes as two days, 2000 does not.
    // The calendar rule itself may be absent.
    if (*reminder.cycle_mode == "calendar")
        return follow_up && interval && within(*interval, kMinutesPerDay, kMaxOffsetMinutes) &&
               *interval % kMinutesPerDay == 0;
    return false;
}

// Moves the new records of imported into merged, leaving imported unfit for further use. Tags must
// come before the records that refer to them, since remap needs the finished id map.
void merge_records(AppSnapshot& merged, AppSnapshot& imported) {
    std::string fixed_list;
    if (auto list = std::ranges::find(merged.categories, kListKind, &model::CategoryRecord::kind);
        list != merged.categories.end())
        fixed_list = list->id;

    // As in append_new, the room is reserved first because category_ids views ids inside this
    // vector.
    merged.categories.reserve(merged.categories.size() + imported.categories.size());
    IdSet category_ids = ids_of(merged.categories);
    const std::size_t first_added = merged.categories.size();
    for (model::CategoryRecord& category : imported.categories) {
        // Only notes are taken over; imported lists are left out, and their to-dos go to the
        // current fixed list below.
        if (!model::is_note(category) || category_ids.contains(category.id))
            continue;
        merged.categories.push_back(std::move(category));
        category_ids.insert(merged.categories.back().id);
    }

    // Tags by name first, ASCII case aside; an imported id then maps onto the tag that stays.
    std::unordered_map<std::string, std::string> by_name;
    // tag_ids views ids inside this vector, so it must not reallocate while tags are added.
    merged.tags.reserve(merged.tags.size() + imported.tags.size());
    IdSet tag_ids;
    for (const model::TagRecord& tag : merged.tags) {
        by_name.emplace(ascii_lower(tag.name), tag.id);
        tag_ids.insert(tag.id);
    }
    std::unordered_map<std::string, std::string> mapped;
    for (const model::TagRecord& tag : imported.tags) {
        std::string lower = ascii_lower(tag.name);
        // If "Work" exists with id a, an imported "work" with id b is not added, and b maps to a.
        // Because added names join by_name, this also joins imported tags that differ only in
        // case.
        if (auto same = by_name.find(lower); same != by_name.end()) {
            mapped.insert_or_assign(tag.id, same->second);
            continue;
        }
        mapped.insert_or_assign(tag.id, tag.id);
        // The id is taken by a tag with another name: the present tag stays and the imported name
        // is dropped, while references keep the id.
        if (tag_ids.contains(tag.id))
            continue;
        by_name.emplace(std::move(lower), tag.id);
        merged.tags.push_back(tag);
        tag_ids.insert(merged.tags.back().id);
    }
    // Replaces each id by its mapped tag and keeps unmapped ids that merged knows; others are
    // dropped. The order of the ids is preserved.
    auto remap = [&](std::vector<std::string>& ids) {
        std::vector<std::string> kept;
        kept.reserve(ids.size());
        for (std::string& id : ids) {
            if (auto found = mapped.find(id); found != mapped.end())
                kept.push_back(found->second);
            else if (tag_ids.contains(id))
                kept.push_back(std::move(id));
        }
        ids = std::move(kept);
    };
    auto remap_tags = [&](auto& record) { remap(record.tag_ids); };

    // Only the notes added above are remapped. Ids in current records already refer to current
    // tags, and the map speaks of imported ids, which may coincide with them.
    for (std::size_t i = first_added; i < merged.categories.size(); ++i)
        remap(merged.categories[i].tag_ids);
    // The category is overwritten because the imported one may name a list that was not taken
    // over. An empty fixed_list does no lasting harm, as normalise then refuses the merge.
    append_new(merged.todos, imported.todos, [&](model::TodoRecord& todo) {
        todo.category_id = fixed_list;
        remap(todo.tag_ids);
    });
    append_new(merged.notes, imported.notes, [](model::NoteRecord&) {});
    append_new(merged.templates, imported.templates, remap_tags);
    append_new(merged.quick_add_presets, imported.quick_add_presets, remap_tags);
    append_new(merged.saved_filters, imported.saved_filters, remap_tags);
    append_new(merged.advanced_reminders, imported.advanced_reminders, [](model::AdvancedReminder&) {});
    // normalise assigns activeCategoryId by key, which throws on JSON such as an array or a
    // string.
    if (!merged.settings.is_object())
        merged.settings = Json::object();
}

void clamp_offset_days(std::optional<std::int64_t>& days) {
    if (days && !within(*days, 0, kMaxOffsetDays))
        days.reset();
}

// Brings a reminder into the ranges validate checks, except for remind_at, which is left as it is
// and can still cause a refusal.
void normalise_reminder(model::AdvancedReminder& reminder) {
    reminder.label = first_characters(util::trim_white_space(reminder.label), kMaxLabelCharacters);
    if (reminder.offset_minutes && !within(*reminder.offset_minutes, 1, kMaxOffsetMinutes))
        reminder.offset_minutes.reset();
    // Clearing the mode and rule leaves a plain interval, kept if it is in the plain range. A
    // follow-up in "interval" mode with 2000 minutes exceeds 1440, so it loses its mode but keeps
    // the 2000. The result then passes repeat_sound.
    if (!repeat_sound(reminder)) {
        reminder.cycle_mode.reset();
        reminder.calendar_rule.reset();
        if (reminder.repeat_interval_minutes &&
            !within(*reminder.repeat_interval_minutes, kMinRepeatMinutes, kMaxRepeatMinutes))
            reminder.repeat_interval_minutes.reset();
    }
    reminder.repeat_remaining = std::clamp<std::int64_t>(reminder.repeat_remaining, 0, kMaxRepeatRemaining);
    if (!one_of(kReminderKinds, reminder.kind))
        reminder.kind = "custom";
    if (!one_of(kReminderStatuses, reminder.status))
        reminder.status = "scheduled";
    // This follows the status repair, so a reminder whose unknown status became "scheduled" loses
    // its fired and dismissed times too.
    if (reminder.status == "scheduled") {
        reminder.fired_at.reset();
        reminder.dismissed_at.reset();
    }
}

// Repairs current and imported records alike. The first category of the list kind becomes the
// fixed list; without one there is nowhere to put the to-dos, so the merge is refused.
std::expected<void, StoreError> normalise(AppSnapshot& merged) {
    auto fixed = std::ranges::find(merged.categories, kListKind, &model::CategoryRecord::kind);
    if (fixed == merged.categories.end())
        return std::unexpected(refusal(kNoFixedListText));
    fixed->is_archived = false;
    fixed->archived_at.reset();
    fixed->archived_from_index.reset();
    fixed->sort_order = 0;
    // The id and position are copied out because the rebuild below moves the categories away,
    // after which the iterator can no longer be used.
    const std::string fixed_id = fixed->id;
    const auto fixed_at = static_cast<std::size_t>(fixed - merged.categories.begin());
    std::vector<model::CategoryRecord> kept;
    kept.reserve(merged.categories.size());
    for (std::size_t i = 0; i < merged.categories.size(); ++i) {
        // Keeps the notes and the one fixed list in their order; any further list is dropped.
        if (i == fixed_at || model::is_note(merged.categories[i]))
            kept.push_back(std::move(merged.categories[i]));
    }
    merged.categories = std::move(kept);

    const IdSet tags = ids_of(merged.tags);
    keep_known_tags(merged.categories, tags);
    keep_known_tags(merged.todos, tags);
    keep_known_tags(merged.templates, tags);
    keep_known_tags(merged.quick_add_presets, tags);
    keep_known_tags(merged.saved_filters, tags);
    // To-dos of dropped lists would otherwise name a category that no longer exists, and validate
    // would refuse them.
    for (model::TodoRecord& todo : merged.todos)
        todo.category_id = fixed_id;

    for (model::TodoTemplate& item : merged.templates) {
        item.priority = std::clamp<std::int64_t>(item.priority, 0, kMaxPriority);
        clamp_offset_days(item.due_offset_days);
    }
    for (model::QuickAddPreset& preset : merged.quick_add_presets) {
        preset.priority = std::clamp<std::int64_t>(preset.priority, 0, kMaxPriority);
        clamp_offset_days(preset.due_offset_days);
        // A reminder time needs a due offset, so this must follow the clamp above: an offset of
        // 400 days is cleared there, and the time goes with it. An offset of 0 counts as present.
        if (preset.reminder_time && (!is_time_text(*preset.reminder_time) || !preset.due_offset_days))
            preset.reminder_time.reset();
        if (preset.repeat_rule && !one_of(kRepeatRules, *preset.repeat_rule) &&
            !preset.repeat_rule->starts_with("custom:"))
            preset.repeat_rule.reset();
    }
    for (model::SavedFilter& filter : merged.saved_filters) {
        // Priorities outside the range are removed here, not clamped as in templates. Sorting
        // first lets unique find repeats that are apart: 3, 1, 3, 9 becomes 1, 3.
        std::erase_if(filter.priorities, [](std::int64_t p) { return !within(p, 0, kMaxPriority); });
        std::ranges::sort(filter.priorities);
        const auto repeated = std::ranges::unique(filter.priorities);
        filter.priorities.erase(repeated.begin(), repeated.end());
        if (!one_of(kScopes, filter.scope))
            filter.scope = "today";
        if (!one_of(kListFilters, filter.list_filter))
            filter.list_filter = "open";
        if (!one_of(kReminderFilters, filter.reminder))
            filter.reminder = "all";
    }
    const IdSet todos = ids_of(merged.todos);
    // Reminders of unknown to-dos are removed instead of failing the import; validate requires
    // that each one's to-do exists.
    std::erase_if(merged.advanced_reminders,
                  [&](const model::AdvancedReminder& reminder) { return !todos.contains(reminder.todo_id); });
    for (model::AdvancedReminder& reminder : merged.advanced_reminders)
        normalise_reminder(reminder);

    bool active_kept = false;
    // The stored choice stays only if it names a category that survived the rebuild and is not
    // archived; otherwise the fixed list becomes active.
    if (auto active = merged.settings.find("activeCategoryId");
        active != merged.settings.end() && active->is_string()) {
        const auto& id = active->get_ref<const std::string&>();
        active_kept = std::ranges::any_of(merged.categories, [&](const model::CategoryRecord& category) {
            return category.id == id && !category.is_archived;
        });
    }
    if (!active_kept)
        merged.settings["activeCategoryId"] = fixed_id;
    merged.schema_version = kSupportedSchemaVersion;
    return {};
}

// Checks the rules that normalise cannot repair, such as ids, names and list sizes, and repeats
// some that it does. It changes nothing and returns the first failure, so the order of the checks
// decides which text the user sees.
std::expected<void, StoreError> validate(const AppSnapshot& merged) {
    auto bad_ids = [](std::string_view list) {
        return std::unexpected(StoreError::invalid_import(fmt::format(fmt::runtime(kBadIdsText), list)));
    };
    if (!ids_sound(merged.categories))
        return bad_ids("分类");
    if (!ids_sound(merged.quick_add_presets))
        return bad_ids("快速添加预设");
    if (!ids_sound(merged.saved_filters))
        return bad_ids("筛选方案");
    if (!ids_sound(merged.advanced_reminders))
        return bad_ids("高级提醒");
    if (!ids_sound(merged.todos))
        return bad_ids("待办");
    if (!ids_sound(merged.notes))
        return bad_ids("便签");
    if (!ids_sound(merged.tags))
        return bad_ids("标签");
    if (!ids_sound(merged.templates))
        return bad_ids("待办模板");

    // Uses the same folding as the merge, so "Work" and "work" cannot both stay, even if both were
    // in the current data.
    std::unordered_set<std::string> names;
    for (const model::TagRecord& tag : merged.tags) {
        if (blank(tag.name) || !names.insert(ascii_lower(tag.name)).second)
            return std::unexpected(refusal(kBadTagNamesText));
    }
    const IdSet categories = ids_of(merged.categories);
    // normalise has put the to-dos into the fixed list, so this guards that result against later
    // changes there.
    if (!std::ranges::all_of(merged.todos, [&](const auto& todo) { return categories.contains(todo.category_id); }))
        return std::unexpected(refusal(kUnknownCategoryText));
    if (!std::ranges::all_of(merged.templates, [](const model::TodoTemplate& item) {
            return named(item.name, kMaxNameCharacters) && named(item.title, kMaxTitleCharacters);
        }))
        return std::unexpected(refusal(kBadTemplateText));
    if (!std::ranges::all_of(merged.quick_add_presets, [](const model::QuickAddPreset& preset) {
            return named(preset.name, kMaxNameCharacters) &&
                   (!preset.reminder_time || is_time_text(*preset.reminder_time));
        }))
        return std::unexpected(refusal(kBadPresetText));
    // The limit covers current and imported presets together, so an import that is small by itself
    // can still be refused. The same holds for the saved filters below.
    if (merged.quick_add_presets.size() > kMaxQuickAddPresets)
        return std::unexpected(refusal(kTooManyPresetsText));
    if (!std::ranges::all_of(merged.saved_filters, [](const model::SavedFilter& filter) {
            return named(filter.name, kMaxNameCharacters) && one_of(kScopes, filter.scope) &&
                   one_of(kListFilters, filter.list_filter) && one_of(kReminderFilters, filter.reminder) &&
                   std::ranges::all_of(filter.priorities, [](std::int64_t p) { return within(p, 0, kMaxPriority); });
        }))
        return std::unexpected(refusal(kBadFilterText));
    if (merged.saved_filters.size() > kMaxSavedFilters)
        return std::unexpected(refusal(kTooManyFiltersText));
    const IdSet todos = ids_of(merged.todos);
    // A malformed remind_at is refused here, not dropped, so a single one stops the whole import.
    if (!std::ranges::all_of(merged.advanced_reminders, [&](const model::AdvancedReminder& reminder) {
            return todos.contains(reminder.todo_id) && is_offset_date_time(reminder.remind_at) &&
                   one_of(kReminderKinds, reminder.kind) && one_of(kReminderStatuses, reminder.status) &&
                   character_count(reminder.label) <= kMaxLabelCharacters &&
                   reminder.repeat_remaining <= kMaxRepeatRemaining && repeat_sound(reminder);
        }))
        return std::unexpected(refusal(kBadReminderText));
    // The limit applies to the total, not to each to-do, so one may hold more than its share if
    // others hold fewer. The maximum allows one share even with no to-dos.
    if (merged.advanced_reminders.size() > std::max(kRemindersPerTodo, kRemindersPerTodo * merged.todos.size()))
        return std::unexpected(refusal(kReminderCountText));
    return {};
}

}  // namespace

// Splits at the first colon and wants two characters on each side: "09:30" and "+9:30" pass, while
// "9:30", "24:00" and "09:30:00" fail.
bool is_time_text(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto hours = two_character_number(text.substr(0, colon));
    const auto minutes = two_character_number(text.substr(colon + 1));
    return hours && minutes && *hours <= 23 && *minutes <= 59;
}

// The shortest accepted text has 20 characters, such as "2024-02-29T10:00:00Z"; the length test
// must come first, as the fixed positions are read without further checks.
bool is_offset_date_time(std::string_view text) {
    // YYYY-MM-DD?HH:MM:SS, then fractions, then the offset.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':')
        return false;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ')
        return false;
    const auto year = util::fixed_digits(text, 0, 4);
    const auto month = util::fixed_digits(text, 5, 2);
    const auto day = util::fixed_digits(text, 8, 2);
    const auto hour = util::fixed_digits(text, 11, 2);
    const auto minute = util::fixed_digits(text, 14, 2);
    const auto second = util::fixed_digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return false;
    // The month is tested before days_in_month is called, which would otherwise index outside its
    // table. A second of 60 is allowed for leap seconds.
    if (!within(*month, 1, 12) || !within(*day, 1, days_in_month(*year, *month)) || *hour > 23 ||
        *minute > 59 || *second > 60)
        return false;
    // Position 19 follows the seconds and exists thanks to the length test. A point needs at least
    // one digit after it, with no upper limit on their number.
    std::size_t at = 19;
    if (text[at] == '.') {
        const std::size_t digits = at + 1;
        at = digits;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digits)
            return false;
    }
    // The whole rest must be the offset: Z, or a form like "+08:00" with hours up to 23. Trailing
    // text or a missing offset fails.
    const std::string_view offset = text.substr(at);
    if (offset == "Z" || offset == "z")
        return true;
    if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':')
        return false;
    const auto offset_hours = util::fixed_digits(offset, 1, 2);
    const auto offset_minutes = util::fixed_digits(offset, 4, 2);
    return offset_hours && offset_minutes && *offset_hours <= 23 && *offset_minutes <= 59;
}

// Works on its own copies and touches no store. The version and the presence of categories are
// checked before any record is moved.
std::expected<AppSnapshot, StoreError> merge_imported_snapshot(AppSnapshot current, AppSnapshot imported) {
    if (imported.schema_version > kSupportedSchemaVersion)
        return std::unexpected(StoreError::invalid_import(
            fmt::format(fmt::runtime(kNewerVersionText), imported.schema_version, kSupportedSchemaVersion)));
    if (imported.categories.empty())
        return std::unexpected(refusal(kNoCategoriesText));
    merge_records(current, imported);
    if (auto normalised = normalise(current); !normalised)
        return std::unexpected(std::move(normalised.error()));
    if (auto valid = validate(current); !valid)
        return std::unexpected(std::move(valid.error()));
    return current;
}

// Loads, merges, backs up, writes and loads again. An error at any of these steps is returned at
// once.
std::expected<AppSnapshot, StoreError> merge_into_store(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                        AppSnapshot imported) {
    auto current = store::load_all_rows(store);
    if (!current)
        return std::unexpected(std::move(current.error()));
    auto merged = merge_imported_snapshot(std::move(*current), std::move(imported));
    if (!merged)
        return std::unexpected(std::move(merged.error()));
    // Made after the merge has succeeded, so a refused import leaves no backup behind, and before
    // the write, which does not start if the backup fails.
    if (auto backup = store::create_database_backup(store, false); !backup)
        return std::unexpected(std::move(backup.error()));
    if (auto written = snapshot::apply_snapshot(store, privacy, *merged, {}); !written)
        return std::unexpected(std::move(written.error()));
    // As after every save; its outcome does not change the import's.
    (void)store::auto_backup_before_save(store);
    // Reading the rows again returns what the store now holds, not the merged snapshot in memory.
    // An error here comes after the import has been written.
    return store::load_all_rows(store);
}

}  // namespace quorvelle::transfer
