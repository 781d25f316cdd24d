/*
 * Checks the rules merge_imported_snapshot applies when imported data joins the current data.
 * Tests prepare both sides, change the fields that matter, and compare the merged snapshot or the
 * refusal text. Three outcomes recur: a record is kept with its links rewritten, a bad field is
 * cleared or brought into range, or the whole import is refused with an error. Where ids clash,
 * the current note or tag stays, and imported settings, privacy and migration state are not taken
 * over. The text checks for times and offset date-times are also tested directly.
 */
#include "transfer/imported_merge.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transfer/transfer_test_support.h"

namespace quorvelle::transfer {
namespace {

using model::AppSnapshot;
using model::Json;

std::string error_text(const store::StoreError& error) { return store::store_error_text(error); }

// Takes current by value because the merge consumes it, which leaves the caller's own snapshot
// usable. A failed merge is recorded and gives an empty snapshot, so the test continues with no
// records.
AppSnapshot merged_ok(AppSnapshot current, const AppSnapshot& imported) {
    auto merged = merge_imported_snapshot(std::move(current), imported);
    EXPECT_TRUE(merged.has_value()) << (merged ? "" : error_text(merged.error()));
    return merged ? std::move(*merged) : AppSnapshot();
}

model::AdvancedReminder reminder(std::string id, std::string todo_id) {
    model::AdvancedReminder record;
    record.id = std::move(id);
    record.todo_id = std::move(todo_id);
    record.remind_at = "2025-03-01T09:00:00+08:00";
    return record;
}

TEST(ImportedMergeTest, TimeTexts) {
    // Both sides of the colon need exactly two characters, and a plus sign may be one of them:
    // +9:30 passes while 9:30 is too short. A minus sign, a second colon and values past 23 or 59
    // are refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"09:30", true}, {"00:00", true}, {"23:59", true}, {"+9:30", true}, {"09:+5", true},
        {"9:30", false}, {"24:00", false}, {"12:60", false}, {"12:30:00", false}, {"1230", false},
        {"ab:cd", false}, {"-1:30", false}, {"", false},  {"12:", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(is_time_text(text), valid) << text;
}

TEST(ImportedMergeTest, OffsetDateTimes) {
    // The date and time may be joined by T, t or a space, and the offset is Z, z or hours and
    // minutes with a colon. A fraction needs at least one digit after the point. 29 February
    // passes for 2024, a leap year, and fails for 2025.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"2025-03-01T09:00:00+08:00", true},  {"2025-03-01 09:00:00Z", true},
        {"2025-03-01t09:00:00.125-05:30", true}, {"2024-02-29T00:00:00z", true},
        {"2025-02-29T00:00:00Z", false},     {"2025-03-01T09:00:00", false},
        {"2025-03-01T24:00:00Z", false},     {"2025-13-01T09:00:00Z", false},
        {"2025-03-01X09:00:00Z", false},     {"2025-03-01T09:00:00.Z", false},
        {"2025-03-01T09:00:00+0800", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(is_offset_date_time(text), valid) << text;
}

TEST(ImportedMergeTest, TagsMatchByNameIgnoringAsciiCaseAndRecordsFollowTheKeptTag) {
    AppSnapshot current = testing::basic_snapshot();
    current.tags = {testing::tag("work", "Work")};
    AppSnapshot imported = testing::basic_snapshot();
    // wORK matches the current Work by name, so their-work is replaced by the kept id work. Home
    // is new and is added. The third tag has the id work, which the current side already uses, so
    // it is dropped although its name differs.
    imported.tags = {testing::tag("their-work", "wORK"), testing::tag("home", "Home"), testing::tag("work", "Other")};
    // The ids are mapped through the tag match: their-work becomes work, home stays, and gone
    // names no tag and disappears.
    imported.todos = {testing::todo("t1", "list", {"their-work", "home", "gone"})};
    model::TodoTemplate item;
    item.id = "template";
    item.name = "n";
    item.title = "t";
    item.tag_ids = {"their-work"};
    imported.templates = {item};

    const AppSnapshot merged = merged_ok(current, imported);
    ASSERT_EQ(merged.tags.size(), 2u);
    EXPECT_EQ(merged.tags[0].name, "Work");
    EXPECT_EQ(merged.tags[1].id, "home");
    ASSERT_EQ(merged.todos.size(), 1u);
    EXPECT_EQ(merged.todos[0].tag_ids, (std::vector<std::string>{"work", "home"}));
    EXPECT_EQ(merged.templates.at(0).tag_ids, (std::vector<std::string>{"work"}));
}

TEST(ImportedMergeTest, ToDosLandInTheFixedListAndNoSecondListStays) {
    AppSnapshot current = testing::basic_snapshot();
    // A second list on the current side is removed too, and its to-do own moves to the fixed list.
    current.categories.push_back(testing::list("second", "第二个"));
    // The fixed list starts out archived; the merge has to bring it back, clearing both the flag
    // and the date.
    current.categories[0].is_archived = true;
    current.categories[0].archived_at = "2025-01-02T00:00:00+08:00";
    current.todos = {testing::todo("own", "second")};
    AppSnapshot imported;
    // theirs is a list and does not survive, while their-note is added. note clashes with a
    // current id, so the current content stays and the imported text is dropped.
    imported.categories = {testing::list("theirs"), testing::note("their-note", "x"), testing::note("note", "changed")};
    imported.todos = {testing::todo("t1", "theirs"), testing::todo("own", "theirs")};

    const AppSnapshot merged = merged_ok(current, imported);
    std::vector<std::string> ids;
    for (const auto& category : merged.categories)
        ids.push_back(category.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"list", "note", "their-note"}));
    EXPECT_FALSE(merged.categories[0].is_archived);
    EXPECT_FALSE(merged.categories[0].archived_at);
    EXPECT_EQ(merged.categories[1].content, "<p>plain</p>");
    ASSERT_EQ(merged.todos.size(), 2u);
    EXPECT_EQ(merged.todos[0].title, "to-do own");
    for (const auto& todo : merged.todos)
        EXPECT_EQ(todo.category_id, "list") << todo.id;
}

TEST(ImportedMergeTest, TheActiveCategoryFallsBackToTheFixedList) {
    struct Case {
        std::string name;
        Json active;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a live note", "note", "note"},
        {"an archived note", "archived", "list"},
        {"an unknown id", "nowhere", "list"},
        {"not a text", 3, "list"},
        {"missing", nullptr, "list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSnapshot current = testing::basic_snapshot();
        current.categories.push_back(testing::note("archived", "x"));
        current.categories.back().is_archived = true;
        current.settings = Json::object();
        if (!c.active.is_null())
            current.settings["activeCategoryId"] = c.active;
        const AppSnapshot merged = merged_ok(current, testing::basic_snapshot());
        EXPECT_EQ(merged.settings.value("activeCategoryId", Json()), c.expected);
        EXPECT_EQ(merged.schema_version, 17);
    }
}

TEST(ImportedMergeTest, PresetsTemplatesAndFiltersAreNormalised) {
    AppSnapshot imported = testing::basic_snapshot();
    auto preset = [](std::string id, std::optional<std::int64_t> days, std::string time, std::string repeat) {
        model::QuickAddPreset record;
        record.id = std::move(id);
        record.name = "p";
        record.due_offset_days = days;
        record.reminder_time = std::move(time);
        record.repeat_rule = std::move(repeat);
        record.priority = 7;
        return record;
    };
    // A reminder time needs a day to hang on: no-days loses 09:30 but keeps weekly. The 400 days
    // of far are cleared, and its time and yearly go as well. bad-time has a day, but 9:30 is not
    // a valid time text because the hour has one digit.
    imported.quick_add_presets = {preset("no-days", std::nullopt, "09:30", "weekly"),
                                  preset("days", 2, "09:30", "custom:every-3"),
                                  preset("far", 400, "09:30", "yearly"), preset("bad-time", 1, "9:30", "daily")};
    model::SavedFilter filter;
    filter.id = "filter";
    filter.name = "f";
    // Filter priorities are sifted, not clamped as the preset's 7 is to 3: here 9 and -1 are
    // dropped, the repeated 3 is merged and the rest sorted, giving 1, 3.
    filter.priorities = {3, 9, 1, 3, -1};
    filter.scope = "year";
    filter.list_filter = "done";
    filter.reminder = "some";
    imported.saved_filters = {filter};

    const AppSnapshot merged = merged_ok(testing::basic_snapshot(), imported);
    const auto& presets = merged.quick_add_presets;
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_FALSE(presets[0].reminder_time);
    EXPECT_EQ(presets[0].repeat_rule, "weekly");
    EXPECT_EQ(presets[1].reminder_time, "09:30");
    EXPECT_EQ(presets[1].repeat_rule, "custom:every-3");
    EXPECT_EQ(presets[1].priority, 3);
    EXPECT_FALSE(presets[2].due_offset_days);
    EXPECT_FALSE(presets[2].reminder_time);
    EXPECT_FALSE(presets[2].repeat_rule);
    EXPECT_FALSE(presets[3].reminder_time);
    const model::SavedFilter& kept = merged.saved_filters.at(0);
    EXPECT_EQ(kept.priorities, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(kept.scope, "today");
    EXPECT_EQ(kept.list_filter, "open");
    EXPECT_EQ(kept.reminder, "all");
}

TEST(ImportedMergeTest, ARepeatThatFailsItsCheckLosesItsCycle) {
    AppSnapshot imported = testing::basic_snapshot();
    imported.todos = {testing::todo("t1", "list")};
    auto cycled = [](std::string id, std::string mode, std::int64_t minutes, std::optional<Json> rule) {
        model::AdvancedReminder record = reminder(std::move(id), "t1");
        record.kind = "follow_up";
        record.cycle_mode = std::move(mode);
        record.repeat_interval_minutes = minutes;
        record.calendar_rule = std::move(rule);
        return record;
    };
    const Json daily = {{"times", {"09:00", "18:00"}}, {"frequency", "daily"}};
    const Json monthly = {{"times", {"09:00"}}, {"frequency", "monthly"}, {"monthDay", "last"}, {"months", {1, 12}}};
    // In calendar mode 2880 minutes, or 2 x 1440, passes, while 2000 is not a whole number of days
    // and loses the cycle but keeps its interval. 20001 loses the interval as well. A repeated
    // time or the weekday 7 also costs the cycle. In interval mode 60 passes and 1500 does not.
    imported.advanced_reminders = {
        cycled("calendar-2000", "calendar", 2000, daily),
        cycled("calendar-20000", "calendar", 20001, daily),
        cycled("calendar-days", "calendar", 2880, daily),
        cycled("monthly", "calendar", 1440, monthly),
        cycled("repeated-times", "calendar", 1440, Json{{"times", {"09:00", "09:00"}}, {"frequency", "daily"}}),
        cycled("bad-weekday", "calendar", 1440, Json{{"times", {"09:00"}}, {"frequency", "weekly"}, {"weekdays", {7}}}),
        cycled("interval", "interval", 60, std::nullopt),
        cycled("long-interval", "interval", 1500, std::nullopt),
    };
    model::AdvancedReminder fired = reminder("fired", "t1");
    fired.status = "odd";
    fired.kind = "other";
    fired.fired_at = "2025-03-01T09:00:00+08:00";
    // A count above the range is lowered to 19 and not cleared, whereas the offset of 0 below is
    // cleared.
    fired.repeat_remaining = 40;
    fired.offset_minutes = 0;
    // Trimming must come before the cut to 60 characters: cutting first would keep the two leading
    // spaces and leave only 58 letters.
    fired.label = "  " + std::string(70, 'a') + "  ";
    imported.advanced_reminders.push_back(fired);
    // Names a to-do that neither side has, so it is dropped without refusing the import.
    imported.advanced_reminders.push_back(reminder("orphan", "no-such-todo"));

    const AppSnapshot merged = merged_ok(testing::basic_snapshot(), imported);
    std::map<std::string, model::AdvancedReminder> by_id;
    for (const auto& item : merged.advanced_reminders)
        by_id.emplace(item.id, item);
    EXPECT_FALSE(by_id.contains("orphan"));
    struct Expect {
        std::string id;
        bool cycle_kept;
        std::optional<std::int64_t> interval;
    };
    for (const Expect& e : std::vector<Expect>{{"calendar-2000", false, 2000},
                                               {"calendar-20000", false, std::nullopt},
                                               {"calendar-days", true, 2880},
                                               {"monthly", true, 1440},
                                               {"repeated-times", false, 1440},
                                               {"bad-weekday", false, 1440},
                                               {"interval", true, 60},
                                               {"long-interval", false, 1500}}) {
        SCOPED_TRACE(e.id);
        const model::AdvancedReminder& item = by_id.at(e.id);
        EXPECT_EQ(item.cycle_mode.has_value(), e.cycle_kept);
        // A rule may remain only beside a kept calendar cycle; the interval case keeps its cycle
        // and has no rule.
        EXPECT_EQ(item.calendar_rule.has_value(), e.cycle_kept && item.cycle_mode == "calendar");
        EXPECT_EQ(item.repeat_interval_minutes, e.interval);
    }
    const model::AdvancedReminder& normalised = by_id.at("fired");
    EXPECT_EQ(normalised.status, "scheduled");
    EXPECT_EQ(normalised.kind, "custom");
    EXPECT_FALSE(normalised.fired_at);
    EXPECT_EQ(normalised.repeat_remaining, 19);
    EXPECT_FALSE(normalised.offset_minutes);
    EXPECT_EQ(normalised.label, std::string(60, 'a'));
}

TEST(ImportedMergeTest, TheReminderLimitGrowsWithTheToDos) {
    struct Case {
        int todos;
        int reminders;
        bool accepted;
    };
    // The limit works out at 40 times the number of to-dos: 1 x 40 = 40 and 3 x 40 = 120 are
    // accepted, and one more is refused.
    for (const Case& c : std::vector<Case>{{1, 40, true}, {1, 41, false}, {3, 120, true}, {3, 121, false}}) {
        SCOPED_TRACE(std::to_string(c.todos) + " to-dos, " + std::to_string(c.reminders) + " reminders");
        AppSnapshot imported = testing::basic_snapshot();
        for (int i = 0; i < c.todos; ++i)
            imported.todos.push_back(testing::todo("t" + std::to_string(i), "list"));
        for (int i = 0; i < c.reminders; ++i)
            imported.advanced_reminders.push_back(reminder("r" + std::to_string(i), "t" + std::to_string(i % c.todos)));
        auto merged = merge_imported_snapshot(testing::basic_snapshot(), imported);
        EXPECT_EQ(merged.has_value(), c.accepted);
        if (!merged) {
            EXPECT_EQ(error_text(merged.error()), "导入数据无效：高级提醒数量异常");
        }
    }
}

TEST(ImportedMergeTest, MergedDataThatBreaksARuleIsRefused) {
    struct Case {
        std::string name;
        std::function<void(AppSnapshot& current, AppSnapshot& imported)> change;
        std::string refusal;
    };
    // The name is part of the id, so preset-0mine and preset-0theirs do not clash and both sides
    // count in full. 6 + 7 = 13 then exceeds the limit of 12, which neither side does alone.
    auto presets = [](AppSnapshot& snapshot, int count, std::string name) {
        for (int i = 0; i < count; ++i) {
            model::QuickAddPreset preset;
            preset.id = "preset-" + std::to_string(i) + name;
            preset.name = name;
            snapshot.quick_add_presets.push_back(preset);
        }
    };
    // Several changes touch only the current side, so the rules apply to the merged result and not
    // just to what is imported. Without the fixed list in current the merge is refused even though
    // the imported side still has one.
    const std::vector<Case> cases = {
        {"a newer version", [](AppSnapshot&, AppSnapshot& i) { i.schema_version = 18; },
         "数据版本 18 高于当前支持的版本 17"},
        {"no categories", [](AppSnapshot&, AppSnapshot& i) { i.categories.clear(); }, "缺少分类数据"},
        {"no fixed list", [](AppSnapshot& c, AppSnapshot&) { c.categories.erase(c.categories.begin()); },
         "缺少固定待办分类"},
        {"a repeated to-do id",
         [](AppSnapshot& c, AppSnapshot&) { c.todos = {testing::todo("a", "list"), testing::todo("a", "list")}; },
         "待办包含空或重复 ID"},
        {"a blank tag id", [](AppSnapshot& c, AppSnapshot&) { c.tags = {testing::tag(" ", "x")}; },
         "标签包含空或重复 ID"},
        {"tag names equal in lower case",
         [](AppSnapshot& c, AppSnapshot&) { c.tags = {testing::tag("a", "Work"), testing::tag("b", "work")}; },
         "标签名称为空或重复"},
        {"a blank tag name", [](AppSnapshot& c, AppSnapshot&) { c.tags = {testing::tag("a", " \t")}; },
         "标签名称为空或重复"},
        {"a template name of 31 characters",
         [](AppSnapshot&, AppSnapshot& i) {
             model::TodoTemplate item;
             item.id = "t";
             item.name = std::string(31, 'n');
             item.title = "title";
             i.templates = {item};
         },
         "待办模板名称或内容无效"},
        {"a blank preset name", [&](AppSnapshot&, AppSnapshot& i) { presets(i, 1, " "); }, "快速添加预设内容无效"},
        {"13 presets in all",
         [&](AppSnapshot& c, AppSnapshot& i) {
             presets(c, 6, "mine");
             presets(i, 7, "theirs");
         },
         "快速添加预设不能超过 12 个"},
        {"21 filters",
         [](AppSnapshot&, AppSnapshot& i) {
             // The filters share a name but not an id, so their number, 21, is what breaks a rule.
             for (int n = 0; n < 21; ++n) {
                 model::SavedFilter filter;
                 filter.id = "f" + std::to_string(n);
                 filter.name = "f";
                 i.saved_filters.push_back(filter);
             }
         },
         "筛选方案不能超过 20 个"},
        {"a filter name of 31 characters",
         [](AppSnapshot&, AppSnapshot& i) {
             model::SavedFilter filter;
             filter.id = "f";
             filter.name = std::string(31, 'f');
             i.saved_filters = {filter};
         },
         "筛选方案内容无效"},
        {"a reminder time without an offset",
         [](AppSnapshot&, AppSnapshot& i) {
             // The to-do has to exist, because a reminder whose to-do is unknown is dropped and
             // does not cause a refusal.
             i.todos = {testing::todo("t", "list")};
             model::AdvancedReminder item = reminder("r", "t");
             item.remind_at = "2025-03-01 09:00";
             i.advanced_reminders = {item};
         },
         "高级提醒内容无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSnapshot current = testing::basic_snapshot();
        AppSnapshot imported = testing::basic_snapshot();
        c.change(current, imported);
        auto merged = merge_imported_snapshot(current, imported);
        // Has to be fatal: calling error() on a result that holds a value is undefined.
        ASSERT_FALSE(merged.has_value());
        EXPECT_EQ(error_text(merged.error()), "导入数据无效：" + c.refusal);
    }
}

TEST(ImportedMergeTest, ImportedSettingsPrivacyAndMigrationStayOut) {
    AppSnapshot current = testing::basic_snapshot();
    // Settings that are not a JSON object are replaced by a new one, here holding just the
    // fallback activeCategoryId.
    current.settings = Json::array();
    AppSnapshot imported = testing::basic_snapshot();
    // None of the three imported values set here may reach the result: the expected settings lack
    // themeId, privacy is empty and the legacy flag is false.
    imported.settings = {{"themeId", "theirs"}};
    imported.privacy = Json{{"configured", true}};
    imported.migration.imported_legacy_data = true;
    const AppSnapshot merged = merged_ok(current, imported);
    EXPECT_EQ(merged.settings, (Json{{"activeCategoryId", "list"}}));
    EXPECT_FALSE(merged.privacy);
    EXPECT_FALSE(merged.migration.imported_legacy_data);
}

}  // namespace
}  // namespace quorvelle::transfer
