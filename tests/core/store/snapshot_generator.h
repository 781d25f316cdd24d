/*
 * Builds seeded random app snapshots and works out how each should look after a store has written
 * and reloaded it. next() fills categories, then tags, then to-dos, because a to-do belongs to the
 * first category and picks from the tags already in the snapshot; the later lists look at nothing
 * built before them. One engine supplies the randomness and one counter the ids, and both run on
 * between calls. as_loaded() uses neither: it changes its own copy, so a test can write the
 * original and compare the reload with the result.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/app_snapshot.h"

namespace quorvelle::store::testing {

// Random snapshots that a store can hold: unique ids, each list's sort orders distinct, to-do tags
// naming existing tags, texts with CJK and quotes, optional fields both present and absent.
class SnapshotGenerator {
  public:
    // A seed repeats its snapshots with one standard library, though another may map the engine's
    // output to ranges differently. Adding, removing or moving a draw shifts the values after it
    // for a given seed.
    explicit SnapshotGenerator(std::uint32_t seed) : random_(seed) {}

    model::AppSnapshot next() {
        model::AppSnapshot snapshot;
        snapshot.schema_version = 17;
        const int categories = pick(1, 4);
        for (int i = 0; i < categories; ++i)
            snapshot.categories.push_back(category(i));
        const int tags = pick(0, 4);
        for (int i = 0; i < tags; ++i) {
            model::TagRecord tag;
            tag.id = id("tag");
            // id() has just used one serial, so the name takes the next: with serial_ at 7 the id
            // is tag-7 and the name ends in 8.
            tag.name = "标签" + std::to_string(serial_++);
            tag.color = maybe() ? "#E8734A" : "#4D7FA8";
            tag.sort_order = i;
            snapshot.tags.push_back(tag);
        }
        const int todos = pick(0, 5);
        for (int i = 0; i < todos; ++i)
            snapshot.todos.push_back(todo(i, snapshot));
        for (int i = 0, n = pick(0, 2); i < n; ++i) {
            model::NoteRecord note;
            note.id = id("legacy");
            note.title = text();
            note.content = text();
            note.created_at = stamp();
            note.updated_at = stamp();
            note.sort_order = i;
            snapshot.notes.push_back(note);
        }
        for (int i = 0, n = pick(0, 2); i < n; ++i) {
            model::TodoTemplate item;
            item.id = id("template");
            item.name = text();
            item.title = text();
            item.notes = text();
            item.priority = pick(0, 3);
            // A fresh id matches no entry in snapshot.tags, so a template's tag list has to come
            // back unchanged with no tag behind it.
            item.tag_ids = {id("t")};
            item.steps = steps();
            if (maybe())
                item.due_offset_days = pick(-3, 3);
            item.created_at = stamp();
            item.updated_at = stamp();
            item.sort_order = i;
            snapshot.templates.push_back(item);
        }
        for (int i = 0, n = pick(0, 2); i < n; ++i) {
            model::QuickAddPreset preset;
            preset.id = id("preset");
            preset.name = text();
            // The range includes 0, so an offset of 0 has to stay distinct from no offset.
            preset.due_offset_days = maybe() ? std::optional<std::int64_t>(pick(0, 5)) : std::nullopt;
            if (maybe())
                preset.reminder_time = "09:30";
            preset.priority = pick(0, 3);
            if (maybe())
                preset.repeat_rule = "daily";
            preset.created_at = stamp();
            preset.updated_at = stamp();
            preset.sort_order = i;
            snapshot.quick_add_presets.push_back(preset);
        }
        for (int i = 0, n = pick(0, 2); i < n; ++i) {
            model::SavedFilter filter;
            filter.id = id("filter");
            filter.name = text();
            filter.priorities = {1, 3};
            filter.tag_ids = {"x"};
            filter.created_at = stamp();
            filter.updated_at = stamp();
            filter.sort_order = i;
            snapshot.saved_filters.push_back(filter);
        }
        // With at most two reminders the dates are 2025-04-01 and 2025-04-02, so insertion order
        // is already load order and as_loaded() need not sort this list.
        for (int i = 0, n = pick(0, 2); i < n; ++i) {
            model::AdvancedReminder reminder;
            reminder.id = id("reminder");
            reminder.todo_id = id("todo");
            // Reminders load ordered by `remind_at`.
            reminder.remind_at = "2025-04-0" + std::to_string(i + 1) + "T08:00:00";
            reminder.label = text();
            if (maybe())
                reminder.offset_minutes = pick(1, 90);
            if (maybe())
                reminder.calendar_rule = model::Json{{"kind", "weekly"}, {"days", {1, 3}}};
            if (maybe())
                reminder.cycle_mode = "daily";
            reminder.repeat_until_done = maybe();
            reminder.created_at = stamp();
            reminder.updated_at = stamp();
            snapshot.advanced_reminders.push_back(reminder);
        }
        snapshot.settings = model::Json{{"themeId", text()}, {"boardScope", pick(0, 3)}, {"ratio", 0.5}};
        return snapshot;
    }

  private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool maybe() { return pick(0, 1) == 1; }
    // The counter is shared by all kinds and never goes back, so ids differ within a snapshot and
    // between snapshots of one generator. Two generators both start at 0 and can repeat each
    // other's ids.
    std::string id(std::string_view kind) { return std::string(kind) + "-" + std::to_string(serial_++); }
    // The day is one digit behind a fixed 0, so the range must stay within 1 to 9. Each call draws
    // afresh, so an updated_at can be earlier than its created_at.
    std::string stamp() { return "2025-03-0" + std::to_string(pick(1, 9)) + "T10:00:00.250+08:00"; }
    // Pieces are drawn with replacement, so texts can repeat or be empty and cannot serve to tell
    // records apart.
    std::string text() {
        static const std::vector<std::string> pieces = {"买菜",    "\"quoted\"",        "line\nbreak", "",
                                                        "emoji 😀", "tab\tand \\ slash", "普通文本"};
        // pick() includes both ends, hence the minus one: seven pieces give indexes 0 to 6.
        return pieces[pick(0, static_cast<int>(pieces.size()) - 1)];
    }

    std::vector<model::TodoStep> steps() {
        std::vector<model::TodoStep> list;
        for (int i = 0, n = pick(0, 2); i < n; ++i) {
            model::TodoStep step;
            step.id = id("step");
            step.title = text();
            step.is_done = maybe();
            step.priority = pick(0, 3);
            if (maybe())
                step.due_date = "2025-05-01";
            if (maybe())
                step.kept["repeatSourceStepId"] = id("source");
            list.push_back(step);
        }
        return list;
    }

    model::CategoryRecord category(int index) {
        model::CategoryRecord category;
        category.id = id("category");
        category.title = text();
        category.kind = pick(0, 1);
        category.sort_order = index;
        // is_note() gets the record as filled so far, so fields it depends on must be assigned
        // above this line.
        category.content = model::is_note(category) ? text() : "";
        category.created_at = stamp();
        category.updated_at = stamp();
        category.is_floating = maybe();
        if (maybe())
            category.float_left = 12.75 * pick(1, 40);
        // Most multiples of 0.1 have no exact binary form, so a store that rounds doubles would
        // show up here.
        if (maybe())
            category.float_top = 0.1 * pick(1, 40);
        category.float_width = 300.0 + pick(0, 50);
        category.is_archived = maybe();
        if (category.is_archived) {
            category.archived_at = stamp();
            category.archived_from_index = pick(0, 4);
        }
        category.rail_pin_order = pick(0, 2);
        if (maybe())
            category.tag_ids = {id("t")};
        if (maybe())
            category.title_references = {model::Json{{"kind", "todo"}, {"id", "x"}, {"from", 0}, {"to", 1}}};
        return category;
    }

    model::TodoRecord todo(int index, const model::AppSnapshot& snapshot) {
        model::TodoRecord todo;
        todo.id = id("todo");
        todo.title = text();
        todo.is_done = maybe();
        todo.progress_percent = static_cast<std::uint8_t>(pick(0, 100));
        // Two draws give three outcomes: left at its default half the time, otherwise set to true
        // or to false.
        if (maybe())
            todo.progress_visible = maybe();
        if (maybe())
            todo.progress_mode = "manual";
        todo.created_at = stamp();
        if (todo.is_done)
            todo.completed_at = stamp();
        if (maybe())
            todo.updated_at = stamp();
        if (maybe())
            todo.due_date = "2025-06-1" + std::to_string(pick(0, 9));
        todo.schedule_has_time = maybe();
        todo.reminder_fired = maybe();
        todo.notes = text();
        todo.sort_order = index;
        todo.priority = pick(0, 3);
        todo.category_id = snapshot.categories.front().id;
        if (maybe())
            todo.list_id = "__default__";
        // Each tag is offered once, so no to-do holds a tag twice. They are added in creation
        // order, which is not text order once serials gain a digit: tag-9 is added before tag-11
        // but sorts after it.
        for (const model::TagRecord& tag : snapshot.tags)
            if (maybe())
                todo.tag_ids.push_back(tag.id);
        // Repeat fields are set as a group or not at all, so no to-do has a series id without a
        // rule.
        if (maybe()) {
            todo.repeat_rule = "daily";
            todo.repeat_ahead_count = static_cast<std::uint32_t>(pick(0, 5));
            todo.repeat_series_id = id("series");
            todo.repeat_content_version = "2025-01-01T00:00:00Z";
            todo.repeat_occurrence_date = "2025-06-10";
            todo.repeat_occurrence_edited = maybe();
        }
        todo.steps = steps();
        if (maybe())
            todo.completion_time_changes = {{std::nullopt, stamp(), stamp()}};
        if (maybe())
            todo.source_timeline_record = model::TimelineRecordSource{id("note"), id("entry")};
        if (maybe())
            todo.title_formats = {model::Json{{"bold", true}, {"from", 0}}};
        if (maybe())
            todo.deleted_at = stamp();
        todo.is_pinned = maybe();
        todo.pin_order = pick(0, 3);
        return todo;
    }

    std::mt19937 random_;
    int serial_ = 0;
};

// What a load gives back for a written snapshot: the store's orders, tag links by id, progress below
// 100, the sync revision in the settings and the loaded schema version.
inline model::AppSnapshot as_loaded(model::AppSnapshot snapshot) {
    snapshot.schema_version = 17;
    // Privacy state in the input is cleared, here for the snapshot and below for each category, so
    // a reload is expected to report none.
    snapshot.privacy.reset();
    for (model::TodoRecord& todo : snapshot.todos) {
        // std::unique drops only neighbouring duplicates, so the sort has to come first.
        std::sort(todo.tag_ids.begin(), todo.tag_ids.end());
        todo.tag_ids.erase(std::unique(todo.tag_ids.begin(), todo.tag_ids.end()), todo.tag_ids.end());
        // Only 100 changes, to 99. The template argument is spelled out because 99 is an int and
        // std::min would otherwise see two types.
        todo.progress_percent = std::min<std::uint8_t>(todo.progress_percent, 99);
    }
    for (model::CategoryRecord& category : snapshot.categories) {
        category.privacy_protected = false;
        category.privacy_locked = false;
        category.privacy_edit_token.reset();
    }
    // A revision already present is overwritten with 0; settings that are not an object pass
    // through unchanged.
    if (snapshot.settings.is_object())
        snapshot.settings["cloudSyncRevision"] = 0;
    return snapshot;
}

}  // namespace quorvelle::store::testing
