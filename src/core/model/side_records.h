/*
 * Holds the plain value types kept beside the to-dos, with the functions that carry them to and
 * from JSON. Incoming JSON goes through a read function, which yields records or an error;
 * outgoing records go either to a TextWriter or into a Json value. The default builders start a
 * new record and fill the id and timestamps that the member initialisers leave empty. The records
 * hold no pointers to each other: they refer by string id. Remark drafts only travel inward, so
 * they have readers but no builder or writer here.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "model/todo_record.h"
#include "util/result.h"

namespace quorvelle::model {

using Json = nlohmann::json;

// Member initialisers are the values of a missing key; the builders add ids and timestamps.

struct TagRecord {
    std::string id;
    std::string name;
    std::string color = "#E8734A";
    std::int64_t sort_order = 0;

    // Compares every member, the id included, so two tags from separate default_tag_record calls
    // are not equal.
    friend bool operator==(const TagRecord&, const TagRecord&) = default;
};

struct TodoTemplate {
    std::string id;
    std::string name;
    std::string title;
    std::string notes;
    std::int64_t priority = 0;
    std::vector<std::string> tag_ids;
    std::vector<TodoStep> steps;
    // A missing key reads as absent here, while the same key in QuickAddPreset reads as 0.
    std::optional<std::int64_t> due_offset_days;
    std::string created_at;
    std::string updated_at;
    std::int64_t sort_order = 0;

    friend bool operator==(const TodoTemplate&, const TodoTemplate&) = default;
};

struct QuickAddPreset {
    std::string id;
    std::string name;
    // A missing key reads as 0, an explicit null as absent.
    std::optional<std::int64_t> due_offset_days = 0;
    // Unlike the due offset above, this has no initial value, so a missing key and an explicit
    // null both end as absent.
    std::optional<std::string> reminder_time;
    std::int64_t priority = 0;
    std::vector<std::string> tag_ids;
    std::optional<std::string> repeat_rule;
    std::string created_at;
    std::string updated_at;
    std::int64_t sort_order = 0;

    friend bool operator==(const QuickAddPreset&, const QuickAddPreset&) = default;
};

// The initialisers describe a usable filter on their own: scope "today", list "open", reminder
// "all", and no tags or priorities. The three are plain strings, so the type itself does not limit
// which values they hold.
struct SavedFilter {
    std::string id;
    std::string name;
    std::string scope = "today";
    std::string list_filter = "open";
    std::vector<std::string> tag_ids;
    std::vector<std::int64_t> priorities;
    std::string reminder = "all";
    std::string created_at;
    std::string updated_at;
    std::int64_t sort_order = 0;

    friend bool operator==(const SavedFilter&, const SavedFilter&) = default;
};

struct AdvancedReminder {
    std::string id;
    std::optional<std::string> source_plan_id;
    bool repeat_until_done = false;
    std::string todo_id;
    std::string remind_at;
    std::string kind = "custom";
    std::string label;
    // Absent is distinct from 0 here and in the interval below, so test for presence before using
    // the number.
    std::optional<std::int64_t> offset_minutes;
    std::optional<std::int64_t> repeat_interval_minutes;
    std::optional<std::string> cycle_mode;  // written only when present
    std::optional<Json> calendar_rule;      // written only when present; null reads as absent
    std::int64_t repeat_remaining = 0;
    std::string status = "scheduled";
    std::optional<std::string> fired_at;
    std::optional<std::string> dismissed_at;
    std::string created_at;
    std::string updated_at;

    friend bool operator==(const AdvancedReminder&, const AdvancedReminder&) = default;
};

// Whether the older data folder was imported (kept in `app_meta`).
struct MigrationInfo {
    // The initial state says that nothing was imported, with both details absent.
    bool imported_legacy_data = false;
    std::optional<std::string> legacy_source;
    std::optional<std::string> imported_at;

    friend bool operator==(const MigrationInfo&, const MigrationInfo&) = default;
};

// The rich remark of a to-do made from a timeline entry, sent beside the snapshot; both keys required.
struct TimelineRemarkDraft {
    std::string todo_id;
    std::string content;

    friend bool operator==(const TimelineRemarkDraft&, const TimelineRemarkDraft&) = default;
};

// Fresh id; every timestamp of one record is the same clock reading. Tags have no timestamps.
[[nodiscard]] TagRecord default_tag_record();
[[nodiscard]] TodoTemplate default_todo_template();
[[nodiscard]] QuickAddPreset default_quick_add_preset();
[[nodiscard]] SavedFilter default_saved_filter();
// `remind_at` = `created_at` = `updated_at` = now.
[[nodiscard]] AdvancedReminder default_advanced_reminder();

// A caller gets either a list or an error text, never both, so check the result before using it.
[[nodiscard]] Result<std::vector<TagRecord>> read_tag_records(const Json& value);
[[nodiscard]] Result<std::vector<TodoTemplate>> read_todo_templates(const Json& value);
[[nodiscard]] Result<std::vector<QuickAddPreset>> read_quick_add_presets(const Json& value);
[[nodiscard]] Result<std::vector<SavedFilter>> read_saved_filters(const Json& value);
[[nodiscard]] Result<std::vector<AdvancedReminder>> read_advanced_reminders(const Json& value);
// Takes one object, not a list like the readers above.
[[nodiscard]] Result<MigrationInfo> read_migration_info(const Json& value);
[[nodiscard]] Result<TimelineRemarkDraft> read_timeline_remark_draft(const Json& value);
// The `timelineRemarks` argument: an array of drafts.
[[nodiscard]] Result<std::vector<TimelineRemarkDraft>> read_timeline_remark_drafts(const Json& value);

// Writers append to the caller's TextWriter and return nothing; the caller owns the writer and any
// list around the record.
void write_tag_record(const TagRecord& tag, json::TextWriter& out);
void write_todo_template(const TodoTemplate& item, json::TextWriter& out);
void write_quick_add_preset(const QuickAddPreset& preset, json::TextWriter& out);
void write_saved_filter(const SavedFilter& filter, json::TextWriter& out);
void write_advanced_reminder(const AdvancedReminder& reminder, json::TextWriter& out);
void write_migration_info(const MigrationInfo& migration, json::TextWriter& out);

// Builds a separate Json value for callers that need a tree and not text.
[[nodiscard]] Json tag_record_to_json_value(const TagRecord& tag);
[[nodiscard]] Json todo_template_to_json_value(const TodoTemplate& item);
[[nodiscard]] Json quick_add_preset_to_json_value(const QuickAddPreset& preset);
[[nodiscard]] Json saved_filter_to_json_value(const SavedFilter& filter);
[[nodiscard]] Json advanced_reminder_to_json_value(const AdvancedReminder& reminder);
[[nodiscard]] Json migration_info_to_json_value(const MigrationInfo& migration);

}  // namespace quorvelle::model
