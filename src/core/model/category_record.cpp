/*
 * Reads and writes categories and the notes of the older list, each through its own field table
 * and record shape. The shape names the function that makes a new record, which ties reading to
 * the same ids and timestamps that newly created records get. The public functions at the end are
 * thin entries into the shared record code, which reaches these tables through overloads chosen by
 * record type.
 */
#include "model/category_record.h"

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

// This table serves reading as well as writing, so renaming a key here changes both at once, and
// text already stored under the old key would no longer match. The privacy fields are part of this
// JSON form even though the row does not store them.
constexpr auto kCategoryFields = detail::field_table(
    field<&CategoryRecord::privacy_protected>("privacyProtected"),
    field<&CategoryRecord::privacy_locked>("privacyLocked"),
    field<&CategoryRecord::privacy_edit_token>("privacyEditToken"),
    field<&CategoryRecord::id>("id"),
    field<&CategoryRecord::title>("title"),
    field<&CategoryRecord::title_references, Omit::when_empty>("titleReferences"),
    field<&CategoryRecord::kind>("kind"),
    field<&CategoryRecord::sort_order>("sortOrder"),
    field<&CategoryRecord::content>("content"),
    field<&CategoryRecord::created_at>("createdAt"),
    field<&CategoryRecord::updated_at>("updatedAt"),
    field<&CategoryRecord::is_floating>("isFloating"),
    field<&CategoryRecord::float_left>("floatLeft"),
    field<&CategoryRecord::float_top>("floatTop"),
    field<&CategoryRecord::float_width>("floatWidth"),
    field<&CategoryRecord::float_height>("floatHeight"),
    field<&CategoryRecord::is_float_pinned>("isFloatPinned"),
    field<&CategoryRecord::is_archived>("isArchived"),
    field<&CategoryRecord::archived_at>("archivedAt"),
    field<&CategoryRecord::archived_from_index>("archivedFromIndex"),
    field<&CategoryRecord::rail_pin_order>("railPinOrder"),
    field<&CategoryRecord::tag_ids>("tagIds"),
    field<&CategoryRecord::deleted_at>("deletedAt"));

// Only `NoteRecord` uses these six keys. A `CategoryRecord` whose `kind` is 0 is also a note, but
// it goes through the larger table above.
constexpr auto kNoteFields = detail::field_table(
    field<&NoteRecord::id>("id"),
    field<&NoteRecord::title>("title"),
    field<&NoteRecord::content>("content"),
    field<&NoteRecord::created_at>("createdAt"),
    field<&NoteRecord::updated_at>("updatedAt"),
    field<&NoteRecord::sort_order>("sortOrder"));

// These are the members whose starting value is generated for each record instead of being a
// constant: the id and the two times. The list has to stay in step with what `new_category_record`
// sets.
constexpr std::array kCategoryRecordFresh{
    detail::fresh_field<&CategoryRecord::id>(kCategoryFields, "id"),
    detail::fresh_field<&CategoryRecord::created_at>(kCategoryFields, "createdAt"),
    detail::fresh_field<&CategoryRecord::updated_at>(kCategoryFields, "updatedAt")};

constexpr std::array kNoteRecordFresh{
    detail::fresh_field<&NoteRecord::id>(kNoteFields, "id"),
    detail::fresh_field<&NoteRecord::created_at>(kNoteFields, "createdAt"),
    detail::fresh_field<&NoteRecord::updated_at>(kNoteFields, "updatedAt")};

// Because `make` is `new_category_record`, the starting record already has an id, both times and
// the defaults of the struct, such as `kind` 1 and a floating size of 300 by 340.
const RecordShape<CategoryRecord> kCategoryShape{
    .expected = "struct CategoryRecord",
    .fields = kCategoryFields.readers,
    .make = &new_category_record,
    .fresh = kCategoryRecordFresh,
};

// The same arrangement for the older notes: `new_note_record` supplies the start, and its three
// generated members are listed in `fresh`.
const RecordShape<NoteRecord> kNoteShape{
    .expected = "struct NoteRecord",
    .fields = kNoteFields.readers,
    .make = &new_note_record,
    .fresh = kNoteRecordFresh,
};

}  // namespace

namespace detail {

Error read_field(const Json& value, CategoryRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kCategoryShape);
}

bool read_fast(FastValue value, CategoryRecord& out) {
    return read_record_fast(value, out, kCategoryFields, kCategoryShape);
}

Error read_field(const Json& value, NoteRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kNoteShape);
}

bool read_fast(FastValue value, NoteRecord& out) {
    return read_record_fast(value, out, kNoteFields, kNoteShape);
}

template <class Out>
void write_record(const CategoryRecord& record, Out& out) {
    write_object(record, out, kCategoryFields);
}

template <class Out>
void write_record(const NoteRecord& record, Out& out) {
    write_object(record, out, kNoteFields);
}

QUORVELLE_WRITE_RECORD_FOR_BOTH(CategoryRecord)
QUORVELLE_WRITE_RECORD_FOR_BOTH(NoteRecord)

}  // namespace detail

CategoryRecord new_category_record() {
    CategoryRecord category;
    category.id = util::new_record_id();
    category.created_at = now_timestamp();
    // Copying the first reading keeps the two times equal even if the clock moves on between the
    // statements.
    category.updated_at = category.created_at;
    return category;
}

NoteRecord new_note_record() {
    NoteRecord note;
    note.id = util::new_record_id();
    note.created_at = now_timestamp();
    note.updated_at = note.created_at;
    return note;
}

// The answer is either the complete list or an error, never the records read so far together with
// an error.
Result<std::vector<CategoryRecord>> read_category_records(const Json& value) {
    return detail::read_as<std::vector<CategoryRecord>>(value);
}

Result<CategoryRecord> read_category_record(const Json& value) {
    return detail::read_as<CategoryRecord>(value);
}

Result<std::vector<NoteRecord>> read_note_records(const Json& value) {
    return detail::read_as<std::vector<NoteRecord>>(value);
}

// The text is added to the caller's writer, which stays open, so the caller can place the record
// inside a larger array or object.
void write_category_record(const CategoryRecord& category, json::TextWriter& out) {
    detail::write_record(category, out);
}

void write_note_record(const NoteRecord& note, json::TextWriter& out) {
    detail::write_record(note, out);
}

Json category_to_json_value(const CategoryRecord& category) {
    return detail::to_tree(category);
}

Json note_record_to_json_value(const NoteRecord& note) {
    return detail::to_tree(note);
}

}  // namespace quorvelle::model
