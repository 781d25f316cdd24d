#include "model/legacy_records.h"

#include <string_view>

#include "model/record_io.h"
#include "util/random_ids.h"

namespace quorvelle::model {

namespace {

bool is_non_finite_text(const std::string& text) {
    return text == "NaN" || text == "Infinity" || text == "-Infinity";
}

// Whether a record's value leaves out its id: the key in an object, or the position `index` in an array.
bool id_missing(const Json& value, std::size_t index) {
    return value.is_object() ? !value.contains("id") : value.is_array() && value.size() <= index;
}

// The older files' ids are hyphenated UUIDs, and so is the id an import makes for a record without one.
template <class R>
Result<R> read_with_hyphenated_id(const Json& value, std::size_t id_index) {
    auto record = detail::read_as<R>(value);
    if (record && id_missing(value, id_index))
        record->id = util::new_hyphenated_uuid();
    return record;
}

template <class R>
Result<std::vector<R>> read_list(const Json& value, Result<R> (*read)(const Json&)) {
    if (!value.is_array())
        return std::unexpected(json::invalid_type(value, json::kExpectSequence));
    std::vector<R> records;
    records.reserve(value.size());
    for (const Json& element : value) {
        auto record = read(element);
        if (!record)
            return std::unexpected(std::move(record.error()));
        records.push_back(std::move(*record));
    }
    return records;
}

// Where `id` stands in each record's field order.
constexpr std::size_t kTodoIdIndex = 0;
constexpr std::size_t kNoteIdIndex = 0;
constexpr std::size_t kCategoryIdIndex = 3;
constexpr std::size_t kTagIdIndex = 0;

}  // namespace

void clear_non_finite_texts(Json& value) {
    // The parse refuses deep nesting, so the walk's depth is bounded.
    if (value.is_string()) {
        if (is_non_finite_text(value.get_ref<const std::string&>()))
            value = nullptr;
        return;
    }
    if (value.is_array()) {
        for (Json& element : value)
            clear_non_finite_texts(element);
        return;
    }
    if (value.is_object()) {
        for (auto& [key, member] : value.items())
            clear_non_finite_texts(member);
    }
}

Result<TodoRecord> read_legacy_todo(const Json& value) {
    return read_with_hyphenated_id<TodoRecord>(value, kTodoIdIndex);
}

Result<NoteRecord> read_legacy_note(const Json& value) {
    return read_with_hyphenated_id<NoteRecord>(value, kNoteIdIndex);
}

Result<CategoryRecord> read_legacy_category(const Json& value) {
    return read_with_hyphenated_id<CategoryRecord>(value, kCategoryIdIndex);
}

Result<TagRecord> read_legacy_tag(const Json& value) {
    return read_with_hyphenated_id<TagRecord>(value, kTagIdIndex);
}

Result<std::vector<TodoRecord>> read_legacy_todos(const Json& value) {
    return read_list(value, &read_legacy_todo);
}

Result<std::vector<NoteRecord>> read_legacy_notes(const Json& value) {
    return read_list(value, &read_legacy_note);
}

Result<std::vector<CategoryRecord>> read_legacy_categories(const Json& value) {
    return read_list(value, &read_legacy_category);
}

Result<std::vector<TagRecord>> read_legacy_tags(const Json& value) {
    return read_list(value, &read_legacy_tag);
}

}  // namespace quorvelle::model
