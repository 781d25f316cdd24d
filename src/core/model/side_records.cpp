#include "model/side_records.h"

#include <array>

#include "model/record_identity.h"
#include "model/record_io.h"

namespace quorvelle::model {

using detail::field;
using detail::Field;
using detail::ReadContext;
using detail::RecordShape;

namespace {

constexpr std::array<Field<TagRecord>, 4> kTagFields{
    field<&TagRecord::id>("id"),
    field<&TagRecord::name>("name"),
    field<&TagRecord::color>("color"),
    field<&TagRecord::sort_order>("sortOrder"),
};

constexpr std::array<Field<TodoTemplate>, 11> kTemplateFields{
    field<&TodoTemplate::id>("id"),
    field<&TodoTemplate::name>("name"),
    field<&TodoTemplate::title>("title"),
    field<&TodoTemplate::notes>("notes"),
    field<&TodoTemplate::priority>("priority"),
    field<&TodoTemplate::tag_ids>("tagIds"),
    field<&TodoTemplate::steps>("steps"),
    field<&TodoTemplate::due_offset_days>("dueOffsetDays"),
    field<&TodoTemplate::created_at>("createdAt"),
    field<&TodoTemplate::updated_at>("updatedAt"),
    field<&TodoTemplate::sort_order>("sortOrder"),
};

constexpr std::array<Field<QuickAddPreset>, 10> kPresetFields{
    field<&QuickAddPreset::id>("id"),
    field<&QuickAddPreset::name>("name"),
    field<&QuickAddPreset::due_offset_days>("dueOffsetDays"),
    field<&QuickAddPreset::reminder_time>("reminderTime"),
    field<&QuickAddPreset::priority>("priority"),
    field<&QuickAddPreset::tag_ids>("tagIds"),
    field<&QuickAddPreset::repeat_rule>("repeatRule"),
    field<&QuickAddPreset::created_at>("createdAt"),
    field<&QuickAddPreset::updated_at>("updatedAt"),
    field<&QuickAddPreset::sort_order>("sortOrder"),
};

constexpr std::array<Field<SavedFilter>, 10> kFilterFields{
    field<&SavedFilter::id>("id"),
    field<&SavedFilter::name>("name"),
    field<&SavedFilter::scope>("scope"),
    field<&SavedFilter::list_filter>("listFilter"),
    field<&SavedFilter::tag_ids>("tagIds"),
    field<&SavedFilter::priorities>("priorities"),
    field<&SavedFilter::reminder>("reminder"),
    field<&SavedFilter::created_at>("createdAt"),
    field<&SavedFilter::updated_at>("updatedAt"),
    field<&SavedFilter::sort_order>("sortOrder"),
};

constexpr std::array<Field<AdvancedReminder>, 17> kReminderFields{
    field<&AdvancedReminder::id>("id"),
    field<&AdvancedReminder::source_plan_id>("sourcePlanId"),
    field<&AdvancedReminder::repeat_until_done>("repeatUntilDone"),
    field<&AdvancedReminder::todo_id>("todoId"),
    field<&AdvancedReminder::remind_at>("remindAt"),
    field<&AdvancedReminder::kind>("kind"),
    field<&AdvancedReminder::label>("label"),
    field<&AdvancedReminder::offset_minutes>("offsetMinutes"),
    field<&AdvancedReminder::repeat_interval_minutes>("repeatIntervalMinutes"),
    field<&AdvancedReminder::cycle_mode>("cycleMode"),
    field<&AdvancedReminder::calendar_rule>("calendarRule"),
    field<&AdvancedReminder::repeat_remaining>("repeatRemaining"),
    field<&AdvancedReminder::status>("status"),
    field<&AdvancedReminder::fired_at>("firedAt"),
    field<&AdvancedReminder::dismissed_at>("dismissedAt"),
    field<&AdvancedReminder::created_at>("createdAt"),
    field<&AdvancedReminder::updated_at>("updatedAt"),
};

constexpr std::array<Field<MigrationInfo>, 3> kMigrationFields{
    field<&MigrationInfo::imported_legacy_data>("importedLegacyData"),
    field<&MigrationInfo::legacy_source>("legacySource"),
    field<&MigrationInfo::imported_at>("importedAt"),
};

constexpr std::array<Field<TimelineRemarkDraft>, 2> kDraftFields{
    field<&TimelineRemarkDraft::todo_id>("todoId"),
    field<&TimelineRemarkDraft::content>("content"),
};

const RecordShape<TagRecord> kTagShape{
    .expected = "struct TagRecord",
    .fields = kTagFields,
    .make = &default_tag_record,
};

const RecordShape<TodoTemplate> kTemplateShape{
    .expected = "struct TodoTemplate",
    .fields = kTemplateFields,
    .make = &default_todo_template,
};

const RecordShape<QuickAddPreset> kPresetShape{
    .expected = "struct QuickAddPreset",
    .fields = kPresetFields,
    .make = &default_quick_add_preset,
};

const RecordShape<SavedFilter> kFilterShape{
    .expected = "struct SavedFilter",
    .fields = kFilterFields,
    .make = &default_saved_filter,
};

const RecordShape<AdvancedReminder> kReminderShape{
    .expected = "struct AdvancedReminder",
    .fields = kReminderFields,
    .make = &default_advanced_reminder,
};

const RecordShape<MigrationInfo> kMigrationShape{
    .expected = "struct MigrationInfo",
    .fields = kMigrationFields,
    .make = [] { return MigrationInfo{}; },
};

const RecordShape<TimelineRemarkDraft> kDraftShape{
    .expected = "struct TimelineRemarkDraft",
    .fields = kDraftFields,
    .make = [] { return TimelineRemarkDraft{}; },
    .required_length = "struct TimelineRemarkDraft with 2 elements",
};

template <class Out>
void emit_tag(const TagRecord& tag, Out& out) {
    out.begin_object();
    out.key("id");
    out.string(tag.id);
    out.key("name");
    out.string(tag.name);
    out.key("color");
    out.string(tag.color);
    out.key("sortOrder");
    out.integer(tag.sort_order);
    out.end_object();
}

template <class Out>
void emit_template(const TodoTemplate& item, Out& out) {
    out.begin_object();
    out.key("id");
    out.string(item.id);
    out.key("name");
    out.string(item.name);
    out.key("title");
    out.string(item.title);
    out.key("notes");
    out.string(item.notes);
    out.key("priority");
    out.integer(item.priority);
    out.key("tagIds");
    out.string_array(item.tag_ids);
    out.key("steps");
    write_todo_steps(item.steps, out);
    out.key("dueOffsetDays");
    out.optional_integer(item.due_offset_days);
    out.key("createdAt");
    out.string(item.created_at);
    out.key("updatedAt");
    out.string(item.updated_at);
    out.key("sortOrder");
    out.integer(item.sort_order);
    out.end_object();
}

template <class Out>
void emit_preset(const QuickAddPreset& preset, Out& out) {
    out.begin_object();
    out.key("id");
    out.string(preset.id);
    out.key("name");
    out.string(preset.name);
    out.key("dueOffsetDays");
    out.optional_integer(preset.due_offset_days);
    out.key("reminderTime");
    out.optional_string(preset.reminder_time);
    out.key("priority");
    out.integer(preset.priority);
    out.key("tagIds");
    out.string_array(preset.tag_ids);
    out.key("repeatRule");
    out.optional_string(preset.repeat_rule);
    out.key("createdAt");
    out.string(preset.created_at);
    out.key("updatedAt");
    out.string(preset.updated_at);
    out.key("sortOrder");
    out.integer(preset.sort_order);
    out.end_object();
}

template <class Out>
void emit_filter(const SavedFilter& filter, Out& out) {
    out.begin_object();
    out.key("id");
    out.string(filter.id);
    out.key("name");
    out.string(filter.name);
    out.key("scope");
    out.string(filter.scope);
    out.key("listFilter");
    out.string(filter.list_filter);
    out.key("tagIds");
    out.string_array(filter.tag_ids);
    out.key("priorities");
    out.integer_array(filter.priorities);
    out.key("reminder");
    out.string(filter.reminder);
    out.key("createdAt");
    out.string(filter.created_at);
    out.key("updatedAt");
    out.string(filter.updated_at);
    out.key("sortOrder");
    out.integer(filter.sort_order);
    out.end_object();
}

template <class Out>
void emit_reminder(const AdvancedReminder& reminder, Out& out) {
    out.begin_object();
    out.key("id");
    out.string(reminder.id);
    out.key("sourcePlanId");
    out.optional_string(reminder.source_plan_id);
    out.key("repeatUntilDone");
    out.boolean(reminder.repeat_until_done);
    out.key("todoId");
    out.string(reminder.todo_id);
    out.key("remindAt");
    out.string(reminder.remind_at);
    out.key("kind");
    out.string(reminder.kind);
    out.key("label");
    out.string(reminder.label);
    out.key("offsetMinutes");
    out.optional_integer(reminder.offset_minutes);
    out.key("repeatIntervalMinutes");
    out.optional_integer(reminder.repeat_interval_minutes);
    if (reminder.cycle_mode) {
        out.key("cycleMode");
        out.string(*reminder.cycle_mode);
    }
    // A held null would read back as absent, so it is left out like an absent rule.
    if (reminder.calendar_rule && !reminder.calendar_rule->is_null()) {
        out.key("calendarRule");
        out.value(*reminder.calendar_rule);
    }
    out.key("repeatRemaining");
    out.integer(reminder.repeat_remaining);
    out.key("status");
    out.string(reminder.status);
    out.key("firedAt");
    out.optional_string(reminder.fired_at);
    out.key("dismissedAt");
    out.optional_string(reminder.dismissed_at);
    out.key("createdAt");
    out.string(reminder.created_at);
    out.key("updatedAt");
    out.string(reminder.updated_at);
    out.end_object();
}

template <class Out>
void emit_migration(const MigrationInfo& migration, Out& out) {
    out.begin_object();
    out.key("importedLegacyData");
    out.boolean(migration.imported_legacy_data);
    out.key("legacySource");
    out.optional_string(migration.legacy_source);
    out.key("importedAt");
    out.optional_string(migration.imported_at);
    out.end_object();
}

}  // namespace

namespace detail {

Error read_field(const Json& value, TagRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kTagShape);
}

Error read_field(const Json& value, TodoTemplate& out, const ReadContext& context) {
    return read_record(value, out, context, kTemplateShape);
}

Error read_field(const Json& value, QuickAddPreset& out, const ReadContext& context) {
    return read_record(value, out, context, kPresetShape);
}

Error read_field(const Json& value, SavedFilter& out, const ReadContext& context) {
    return read_record(value, out, context, kFilterShape);
}

Error read_field(const Json& value, AdvancedReminder& out, const ReadContext& context) {
    return read_record(value, out, context, kReminderShape);
}

Error read_field(const Json& value, MigrationInfo& out, const ReadContext& context) {
    return read_record(value, out, context, kMigrationShape);
}

Error read_field(const Json& value, TimelineRemarkDraft& out, const ReadContext& context) {
    return read_record(value, out, context, kDraftShape);
}

void write_tag_record(const TagRecord& tag, TreeWriter& out) {
    emit_tag(tag, out);
}

void write_todo_template(const TodoTemplate& item, TreeWriter& out) {
    emit_template(item, out);
}

void write_quick_add_preset(const QuickAddPreset& preset, TreeWriter& out) {
    emit_preset(preset, out);
}

void write_saved_filter(const SavedFilter& filter, TreeWriter& out) {
    emit_filter(filter, out);
}

void write_advanced_reminder(const AdvancedReminder& reminder, TreeWriter& out) {
    emit_reminder(reminder, out);
}

void write_migration_info(const MigrationInfo& migration, TreeWriter& out) {
    emit_migration(migration, out);
}

}  // namespace detail

TagRecord default_tag_record() {
    TagRecord tag;
    tag.id = new_record_id();
    return tag;
}

TodoTemplate default_todo_template() {
    TodoTemplate item;
    item.id = new_record_id();
    item.created_at = now_timestamp();
    item.updated_at = item.created_at;
    return item;
}

QuickAddPreset default_quick_add_preset() {
    QuickAddPreset preset;
    preset.id = new_record_id();
    preset.created_at = now_timestamp();
    preset.updated_at = preset.created_at;
    return preset;
}

SavedFilter default_saved_filter() {
    SavedFilter filter;
    filter.id = new_record_id();
    filter.created_at = now_timestamp();
    filter.updated_at = filter.created_at;
    return filter;
}

AdvancedReminder default_advanced_reminder() {
    AdvancedReminder reminder;
    reminder.id = new_record_id();
    reminder.created_at = now_timestamp();
    reminder.remind_at = reminder.created_at;
    reminder.updated_at = reminder.created_at;
    return reminder;
}

std::expected<std::vector<TagRecord>, std::string> read_tag_records(const Json& value) {
    return detail::read_as<std::vector<TagRecord>>(value);
}

std::expected<std::vector<TodoTemplate>, std::string> read_todo_templates(const Json& value) {
    return detail::read_as<std::vector<TodoTemplate>>(value);
}

std::expected<std::vector<QuickAddPreset>, std::string> read_quick_add_presets(const Json& value) {
    return detail::read_as<std::vector<QuickAddPreset>>(value);
}

std::expected<std::vector<SavedFilter>, std::string> read_saved_filters(const Json& value) {
    return detail::read_as<std::vector<SavedFilter>>(value);
}

std::expected<std::vector<AdvancedReminder>, std::string> read_advanced_reminders(const Json& value) {
    return detail::read_as<std::vector<AdvancedReminder>>(value);
}

std::expected<MigrationInfo, std::string> read_migration_info(const Json& value) {
    return detail::read_as<MigrationInfo>(value);
}

std::expected<TimelineRemarkDraft, std::string> read_timeline_remark_draft(const Json& value) {
    return detail::read_as<TimelineRemarkDraft>(value);
}

std::expected<std::vector<TimelineRemarkDraft>, std::string> read_timeline_remark_drafts(const Json& value) {
    return detail::read_as<std::vector<TimelineRemarkDraft>>(value);
}

void write_tag_record(const TagRecord& tag, json::TextWriter& out) {
    emit_tag(tag, out);
}

void write_todo_template(const TodoTemplate& item, json::TextWriter& out) {
    emit_template(item, out);
}

void write_quick_add_preset(const QuickAddPreset& preset, json::TextWriter& out) {
    emit_preset(preset, out);
}

void write_saved_filter(const SavedFilter& filter, json::TextWriter& out) {
    emit_filter(filter, out);
}

void write_advanced_reminder(const AdvancedReminder& reminder, json::TextWriter& out) {
    emit_reminder(reminder, out);
}

void write_migration_info(const MigrationInfo& migration, json::TextWriter& out) {
    emit_migration(migration, out);
}

Json tag_record_to_json_value(const TagRecord& tag) {
    return detail::to_tree(tag, &emit_tag<detail::TreeWriter>);
}

Json todo_template_to_json_value(const TodoTemplate& item) {
    return detail::to_tree(item, &emit_template<detail::TreeWriter>);
}

Json quick_add_preset_to_json_value(const QuickAddPreset& preset) {
    return detail::to_tree(preset, &emit_preset<detail::TreeWriter>);
}

Json saved_filter_to_json_value(const SavedFilter& filter) {
    return detail::to_tree(filter, &emit_filter<detail::TreeWriter>);
}

Json advanced_reminder_to_json_value(const AdvancedReminder& reminder) {
    return detail::to_tree(reminder, &emit_reminder<detail::TreeWriter>);
}

Json migration_info_to_json_value(const MigrationInfo& migration) {
    return detail::to_tree(migration, &emit_migration<detail::TreeWriter>);
}

}  // namespace quorvelle::model
