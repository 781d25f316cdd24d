#include "model/category_record.h"

#include <array>

#include "model/record_identity.h"
#include "model/record_io.h"

namespace quorvelle::model {

using detail::field;
using detail::Field;
using detail::ReadContext;
using detail::RecordShape;

namespace {

constexpr std::array<Field<CategoryRecord>, 23> kCategoryFields{
    field<&CategoryRecord::privacy_protected>("privacyProtected"),
    field<&CategoryRecord::privacy_locked>("privacyLocked"),
    field<&CategoryRecord::privacy_edit_token>("privacyEditToken"),
    field<&CategoryRecord::id>("id"),
    field<&CategoryRecord::title>("title"),
    field<&CategoryRecord::title_references>("titleReferences"),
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
    field<&CategoryRecord::deleted_at>("deletedAt"),
};

constexpr std::array<Field<NoteRecord>, 6> kNoteFields{
    field<&NoteRecord::id>("id"),
    field<&NoteRecord::title>("title"),
    field<&NoteRecord::content>("content"),
    field<&NoteRecord::created_at>("createdAt"),
    field<&NoteRecord::updated_at>("updatedAt"),
    field<&NoteRecord::sort_order>("sortOrder"),
};

const RecordShape<CategoryRecord> kCategoryShape{
    .expected = "struct CategoryRecord",
    .fields = kCategoryFields,
    .make = &new_category_record,
};

const RecordShape<NoteRecord> kNoteShape{
    .expected = "struct NoteRecord",
    .fields = kNoteFields,
    .make = &new_note_record,
};

template <class Out>
void emit_category(const CategoryRecord& category, Out& out) {
    out.begin_object();
    out.key("privacyProtected");
    out.boolean(category.privacy_protected);
    out.key("privacyLocked");
    out.boolean(category.privacy_locked);
    out.key("privacyEditToken");
    out.optional_string(category.privacy_edit_token);
    out.key("id");
    out.string(category.id);
    out.key("title");
    out.string(category.title);
    if (!category.title_references.empty()) {
        out.key("titleReferences");
        out.value_array(category.title_references);
    }
    out.key("kind");
    out.integer(category.kind);
    out.key("sortOrder");
    out.integer(category.sort_order);
    out.key("content");
    out.string(category.content);
    out.key("createdAt");
    out.string(category.created_at);
    out.key("updatedAt");
    out.string(category.updated_at);
    out.key("isFloating");
    out.boolean(category.is_floating);
    out.key("floatLeft");
    out.optional_float64(category.float_left);
    out.key("floatTop");
    out.optional_float64(category.float_top);
    out.key("floatWidth");
    out.float64(category.float_width);
    out.key("floatHeight");
    out.float64(category.float_height);
    out.key("isFloatPinned");
    out.boolean(category.is_float_pinned);
    out.key("isArchived");
    out.boolean(category.is_archived);
    out.key("archivedAt");
    out.optional_string(category.archived_at);
    out.key("archivedFromIndex");
    out.optional_integer(category.archived_from_index);
    out.key("railPinOrder");
    out.integer(category.rail_pin_order);
    out.key("tagIds");
    out.string_array(category.tag_ids);
    out.key("deletedAt");
    out.optional_string(category.deleted_at);
    out.end_object();
}

template <class Out>
void emit_note(const NoteRecord& note, Out& out) {
    out.begin_object();
    out.key("id");
    out.string(note.id);
    out.key("title");
    out.string(note.title);
    out.key("content");
    out.string(note.content);
    out.key("createdAt");
    out.string(note.created_at);
    out.key("updatedAt");
    out.string(note.updated_at);
    out.key("sortOrder");
    out.integer(note.sort_order);
    out.end_object();
}

}  // namespace

namespace detail {

Error read_field(const Json& value, CategoryRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kCategoryShape);
}

Error read_field(const Json& value, NoteRecord& out, const ReadContext& context) {
    return read_record(value, out, context, kNoteShape);
}

void write_category_record(const CategoryRecord& category, TreeWriter& out) {
    emit_category(category, out);
}

void write_note_record(const NoteRecord& note, TreeWriter& out) {
    emit_note(note, out);
}

}  // namespace detail

CategoryRecord new_category_record() {
    CategoryRecord category;
    category.id = new_record_id();
    category.created_at = now_timestamp();
    category.updated_at = category.created_at;
    return category;
}

NoteRecord new_note_record() {
    NoteRecord note;
    note.id = new_record_id();
    note.created_at = now_timestamp();
    note.updated_at = note.created_at;
    return note;
}

std::expected<std::vector<CategoryRecord>, std::string> read_category_records(const Json& value) {
    return detail::read_as<std::vector<CategoryRecord>>(value);
}

std::expected<CategoryRecord, std::string> read_category_record(const Json& value) {
    return detail::read_as<CategoryRecord>(value);
}

std::expected<std::vector<NoteRecord>, std::string> read_note_records(const Json& value) {
    return detail::read_as<std::vector<NoteRecord>>(value);
}

void write_category_record(const CategoryRecord& category, json::TextWriter& out) {
    emit_category(category, out);
}

void write_note_record(const NoteRecord& note, json::TextWriter& out) {
    emit_note(note, out);
}

Json category_to_json_value(const CategoryRecord& category) {
    return detail::to_tree(category, &emit_category<detail::TreeWriter>);
}

Json note_record_to_json_value(const NoteRecord& note) {
    return detail::to_tree(note, &emit_note<detail::TreeWriter>);
}

}  // namespace quorvelle::model
