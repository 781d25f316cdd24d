/*
 * Moves seven kinds of record between JSON and structs. Each kind has one field table, which fixes
 * its keys, members and order, and one shape, which adds the values for missing keys. Reading goes
 * from a public reader through read_as and read_field to read_record with the shape; read_fast
 * hands the same table and shape to a second reader. Writing walks the table in write_record,
 * which is instantiated here for the text writer and the tree writer. The default_ functions make
 * new records for callers and also supply the ids and times that a record being read lacks.
 */
#include "model/side_records.h"

#include <array>

#include "model/record_identity.h"
#include "model/fast_record_read.h"
#include "model/record_io.h"
#include "util/random_ids.h"
#include "util/result.h"

namespace quorvelle::model {

using detail::field;
using detail::Omit;
using detail::ReadContext;
using detail::RecordShape;

namespace {

// Row order is part of the format: the array form is read by position and the text writer emits
// keys in this order. Swapping name and color here would make an array such as [id, name, color,
// 3] load its values into the wrong members or fail on their types.
constexpr auto kTagFields = detail::field_table(
    field<&TagRecord::id>("id"),
    field<&TagRecord::name>("name"),
    field<&TagRecord::color>("color"),
    field<&TagRecord::sort_order>("sortOrder"));

constexpr auto kTemplateFields = detail::field_table(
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
    field<&TodoTemplate::sort_order>("sortOrder"));

constexpr auto kPresetFields = detail::field_table(
    field<&QuickAddPreset::id>("id"),
    field<&QuickAddPreset::name>("name"),
    field<&QuickAddPreset::due_offset_days>("dueOffsetDays"),
    field<&QuickAddPreset::reminder_time>("reminderTime"),
    field<&QuickAddPreset::priority>("priority"),
    field<&QuickAddPreset::tag_ids>("tagIds"),
    field<&QuickAddPreset::repeat_rule>("repeatRule"),
    field<&QuickAddPreset::created_at>("createdAt"),
    field<&QuickAddPreset::updated_at>("updatedAt"),
    field<&QuickAddPreset::sort_order>("sortOrder"));

constexpr auto kFilterFields = detail::field_table(
    field<&SavedFilter::id>("id"),
    field<&SavedFilter::name>("name"),
    field<&SavedFilter::scope>("scope"),
    field<&SavedFilter::list_filter>("listFilter"),
    field<&SavedFilter::tag_ids>("tagIds"),
    field<&SavedFilter::priorities>("priorities"),
    field<&SavedFilter::reminder>("reminder"),
    field<&SavedFilter::created_at>("createdAt"),
    field<&SavedFilter::updated_at>("updatedAt"),
    field<&SavedFilter::sort_order>("sortOrder"));

// The two when_empty rows leave their key out when there is no content; the other rows are written
// each time, an absent optional as null. A key left out on writing still has its place in the
// array form: counted from 0, cycleMode is element 9, calendarRule 10 and repeatRemaining 11.
constexpr auto kReminderFields = detail::field_table(
    field<&AdvancedReminder::id>("id"),
    field<&AdvancedReminder::source_plan_id>("sourcePlanId"),
    field<&AdvancedReminder::repeat_until_done>("repeatUntilDone"),
    field<&AdvancedReminder::todo_id>("todoId"),
    field<&AdvancedReminder::remind_at>("remindAt"),
    field<&AdvancedReminder::kind>("kind"),
    field<&AdvancedReminder::label>("label"),
    field<&AdvancedReminder::offset_minutes>("offsetMinutes"),
    field<&AdvancedReminder::repeat_interval_minutes>("repeatIntervalMinutes"),
    field<&AdvancedReminder::cycle_mode, Omit::when_empty>("cycleMode"),
    field<&AdvancedReminder::calendar_rule, Omit::when_empty>("calendarRule"),
    field<&AdvancedReminder::repeat_remaining>("repeatRemaining"),
    field<&AdvancedReminder::status>("status"),
    field<&AdvancedReminder::fired_at>("firedAt"),
    field<&AdvancedReminder::dismissed_at>("dismissedAt"),
    field<&AdvancedReminder::created_at>("createdAt"),
    field<&AdvancedReminder::updated_at>("updatedAt"));

constexpr auto kMigrationFields = detail::field_table(
    field<&MigrationInfo::imported_legacy_data>("importedLegacyData"),
    field<&MigrationInfo::legacy_source>("legacySource"),
    field<&MigrationInfo::imported_at>("importedAt"));

constexpr auto kDraftFields = detail::field_table(
    field<&TimelineRemarkDraft::todo_id>("todoId"),
    field<&TimelineRemarkDraft::content>("content"));

// The key selects which seen bit is tested and the member selects what is moved, so both must name
// the same table row. A key that is not in the table stops the build, but a member paired with
// another row's key compiles.
constexpr std::array kTagRecordFresh{
    detail::fresh_field<&TagRecord::id>(kTagFields, "id")};

// Because `fresh` is set, a read starts from TagRecord{} and not from default_tag_record. Any
// further member that function comes to set must also be listed in kTagRecordFresh, or records
// read without its key will not get the new default.
const RecordShape<TagRecord> kTagShape{
    .expected = "struct TagRecord",
    .fields = kTagFields.readers,
    .make = &default_tag_record,
    .fresh = kTagRecordFresh,
};

// These are rows 0, 8 and 9. For an array of two valid elements the seen mask is (1 << 2) - 1 = 3,
// so the id from the input stays, while bits 8 and 9 are clear and both times come from one
// default_todo_template call.
constexpr std::array kTodoTemplateFresh{
    detail::fresh_field<&TodoTemplate::id>(kTemplateFields, "id"),
    detail::fresh_field<&TodoTemplate::created_at>(kTemplateFields, "createdAt"),
    detail::fresh_field<&TodoTemplate::updated_at>(kTemplateFields, "updatedAt")};

const RecordShape<TodoTemplate> kTemplateShape{
    .expected = "struct TodoTemplate",
    .fields = kTemplateFields.readers,
    .make = &default_todo_template,
    .fresh = kTodoTemplateFresh,
};

// Each field is filled on its own: a preset that has createdAt but no updatedAt gets the time of
// the read as updated_at, not a copy of its createdAt.
constexpr std::array kQuickAddPresetFresh{
    detail::fresh_field<&QuickAddPreset::id>(kPresetFields, "id"),
    detail::fresh_field<&QuickAddPreset::created_at>(kPresetFields, "createdAt"),
    detail::fresh_field<&QuickAddPreset::updated_at>(kPresetFields, "updatedAt")};

const RecordShape<QuickAddPreset> kPresetShape{
    .expected = "struct QuickAddPreset",
    .fields = kPresetFields.readers,
    .make = &default_quick_add_preset,
    .fresh = kQuickAddPresetFresh,
};

constexpr std::array kSavedFilterFresh{
    detail::fresh_field<&SavedFilter::id>(kFilterFields, "id"),
    detail::fresh_field<&SavedFilter::created_at>(kFilterFields, "createdAt"),
    detail::fresh_field<&SavedFilter::updated_at>(kFilterFields, "updatedAt")};

const RecordShape<SavedFilter> kFilterShape{
    .expected = "struct SavedFilter",
    .fields = kFilterFields.readers,
    .make = &default_saved_filter,
    .fresh = kSavedFilterFresh,
};

// The order within this list is free, since each entry carries its own index (0, 15, 4 and 16) and
// the missing ones are taken from the same made record.
constexpr std::array kAdvancedReminderFresh{
    detail::fresh_field<&AdvancedReminder::id>(kReminderFields, "id"),
    detail::fresh_field<&AdvancedReminder::created_at>(kReminderFields, "createdAt"),
    detail::fresh_field<&AdvancedReminder::remind_at>(kReminderFields, "remindAt"),
    detail::fresh_field<&AdvancedReminder::updated_at>(kReminderFields, "updatedAt")};

const RecordShape<AdvancedReminder> kReminderShape{
    .expected = "struct AdvancedReminder",
    .fields = kReminderFields.readers,
    .make = &default_advanced_reminder,
    .fresh = kAdvancedReminderFresh,
};

// With no fresh fields, the read starts from `make` itself, so missing keys keep the member
// defaults of MigrationInfo. An empty object or an empty array therefore reads successfully as a
// default record.
const RecordShape<MigrationInfo> kMigrationShape{
    .expected = "struct MigrationInfo",
    .fields = kMigrationFields.readers,
    .make = [] { return MigrationInfo{}; },
};

const RecordShape<TimelineRemarkDraft> kDraftShape{
    .expected = "struct TimelineRemarkDraft",
    .fields = kDraftFields.readers,
    .make = [] { return TimelineRemarkDraft{}; },
    .required_length = "struct TimelineRemarkDraft with 2 elements",
};

}  // namespace

namespace detail {

// `out` is assigned only after the whole record has been read, so it keeps its old value on an
// error. The shape sets no `keep`, so unknown keys are dropped.
Error read_field(const Json& value, TagRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kTagShape);
}

// Reports failure only as false, without the error text that read_field gives. The table and the
// shape passed here must belong to the same record type.
bool read_fast(FastValue value, TagRecord& out) {
    return read_record_fast(value, out, kTagFields, kTagShape);
}

Error read_field(const Json& value, TodoTemplate& out, const ReadContext& context) {
    return read_record(value, out, context, kTemplateShape);
}

bool read_fast(FastValue value, TodoTemplate& out) {
    return read_record_fast(value, out, kTemplateFields, kTemplateShape);
}

Error read_field(const Json& value, QuickAddPreset& out, const ReadContext& context) {
    return read_record(value, out, context, kPresetShape);
}

bool read_fast(FastValue value, QuickAddPreset& out) {
    return read_record_fast(value, out, kPresetFields, kPresetShape);
}

Error read_field(const Json& value, SavedFilter& out, const ReadContext& context) {
    return read_record(value, out, context, kFilterShape);
}

bool read_fast(FastValue value, SavedFilter& out) {
    return read_record_fast(value, out, kFilterFields, kFilterShape);
}

Error read_field(const Json& value, AdvancedReminder& out, const ReadContext& context) {
    return read_record(value, out, context, kReminderShape);
}

bool read_fast(FastValue value, AdvancedReminder& out) {
    return read_record_fast(value, out, kReminderFields, kReminderShape);
}

Error read_field(const Json& value, MigrationInfo& out, const ReadContext& context) {
    return read_record(value, out, context, kMigrationShape);
}

bool read_fast(FastValue value, MigrationInfo& out) {
    return read_record_fast(value, out, kMigrationFields, kMigrationShape);
}

Error read_field(const Json& value, TimelineRemarkDraft& out, const ReadContext& context) {
    return read_record(value, out, context, kDraftShape);
}

bool read_fast(FastValue value, TimelineRemarkDraft& out) {
    return read_record_fast(value, out, kDraftFields, kDraftShape);
}

// record_io.h only declares these templates, so the bodies here reach other source files solely
// through the explicit instantiations below.
template <class Out>
void write_record(const TagRecord& record, Out& out) {
    write_object(record, out, kTagFields);
}

template <class Out>
void write_record(const TodoTemplate& record, Out& out) {
    write_object(record, out, kTemplateFields);
}

template <class Out>
void write_record(const QuickAddPreset& record, Out& out) {
    write_object(record, out, kPresetFields);
}

template <class Out>
void write_record(const SavedFilter& record, Out& out) {
    write_object(record, out, kFilterFields);
}

template <class Out>
void write_record(const AdvancedReminder& record, Out& out) {
    write_object(record, out, kReminderFields);
}

template <class Out>
void write_record(const MigrationInfo& record, Out& out) {
    write_object(record, out, kMigrationFields);
}

// These must follow the template definitions and stay inside namespace detail, where the macro's
// unqualified TreeWriter and write_record resolve. A new record type with a writer needs its own
// line here.
QUORVELLE_WRITE_RECORD_FOR_BOTH(TagRecord)
QUORVELLE_WRITE_RECORD_FOR_BOTH(TodoTemplate)
QUORVELLE_WRITE_RECORD_FOR_BOTH(QuickAddPreset)
QUORVELLE_WRITE_RECORD_FOR_BOTH(SavedFilter)
QUORVELLE_WRITE_RECORD_FOR_BOTH(AdvancedReminder)
QUORVELLE_WRITE_RECORD_FOR_BOTH(MigrationInfo)

}  // namespace detail

// Also the shape's `make`: it runs once for each record read without an id, and not at all when
// the id is present.
TagRecord default_tag_record() {
    TagRecord tag;
    tag.id = util::new_record_id();
    return tag;
}

// The clock is read once and copied, so both times of a new template are equal; two calls could
// give different values.
TodoTemplate default_todo_template() {
    TodoTemplate item;
    item.id = util::new_record_id();
    item.created_at = now_timestamp();
    item.updated_at = item.created_at;
    return item;
}

QuickAddPreset default_quick_add_preset() {
    QuickAddPreset preset;
    preset.id = util::new_record_id();
    preset.created_at = now_timestamp();
    preset.updated_at = preset.created_at;
    return preset;
}

SavedFilter default_saved_filter() {
    SavedFilter filter;
    filter.id = util::new_record_id();
    filter.created_at = now_timestamp();
    filter.updated_at = filter.created_at;
    return filter;
}

// A new reminder is due at its own creation time until the caller sets remind_at. A read that
// lacks only remindAt gets the time of the read there, whatever createdAt the input holds.
AdvancedReminder default_advanced_reminder() {
    AdvancedReminder reminder;
    reminder.id = util::new_record_id();
    reminder.created_at = now_timestamp();
    reminder.remind_at = reminder.created_at;
    reminder.updated_at = reminder.created_at;
    return reminder;
}

// Only an array is accepted: null is an error, not an empty list, while [] gives an empty list.
// The first bad element fails the whole call, so no partial list is returned. No duplicate notes
// are passed on, so repeated keys are not refused on this path.
Result<std::vector<TagRecord>> read_tag_records(const Json& value) {
    return detail::read_as<std::vector<TagRecord>>(value);
}

Result<std::vector<TodoTemplate>> read_todo_templates(const Json& value) {
    return detail::read_as<std::vector<TodoTemplate>>(value);
}

Result<std::vector<QuickAddPreset>> read_quick_add_presets(const Json& value) {
    return detail::read_as<std::vector<QuickAddPreset>>(value);
}

Result<std::vector<SavedFilter>> read_saved_filters(const Json& value) {
    return detail::read_as<std::vector<SavedFilter>>(value);
}

Result<std::vector<AdvancedReminder>> read_advanced_reminders(const Json& value) {
    return detail::read_as<std::vector<AdvancedReminder>>(value);
}

Result<MigrationInfo> read_migration_info(const Json& value) {
    return detail::read_as<MigrationInfo>(value);
}

Result<TimelineRemarkDraft> read_timeline_remark_draft(const Json& value) {
    return detail::read_as<TimelineRemarkDraft>(value);
}

Result<std::vector<TimelineRemarkDraft>> read_timeline_remark_drafts(const Json& value) {
    return detail::read_as<std::vector<TimelineRemarkDraft>>(value);
}

void write_tag_record(const TagRecord& tag, json::TextWriter& out) {
    detail::write_record(tag, out);
}

void write_todo_template(const TodoTemplate& item, json::TextWriter& out) {
    detail::write_record(item, out);
}

void write_quick_add_preset(const QuickAddPreset& preset, json::TextWriter& out) {
    detail::write_record(preset, out);
}

void write_saved_filter(const SavedFilter& filter, json::TextWriter& out) {
    detail::write_record(filter, out);
}

void write_advanced_reminder(const AdvancedReminder& reminder, json::TextWriter& out) {
    detail::write_record(reminder, out);
}

void write_migration_info(const MigrationInfo& migration, json::TextWriter& out) {
    detail::write_record(migration, out);
}

// Unlike the text writer, the tree does not keep the table's order: its keys are sorted, so a tag
// comes out as color, id, name, sortOrder.
Json tag_record_to_json_value(const TagRecord& tag) {
    return detail::to_tree(tag);
}

Json todo_template_to_json_value(const TodoTemplate& item) {
    return detail::to_tree(item);
}

Json quick_add_preset_to_json_value(const QuickAddPreset& preset) {
    return detail::to_tree(preset);
}

Json saved_filter_to_json_value(const SavedFilter& filter) {
    return detail::to_tree(filter);
}

Json advanced_reminder_to_json_value(const AdvancedReminder& reminder) {
    return detail::to_tree(reminder);
}

Json migration_info_to_json_value(const MigrationInfo& migration) {
    return detail::to_tree(migration);
}

}  // namespace quorvelle::model
