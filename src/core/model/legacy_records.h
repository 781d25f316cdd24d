#pragma once

// The records of the older data folder's JSON files. They come from a parsed file, so a key written
// twice in one object has already kept only its later value; the keys, types and defaults are the
// snapshot records' own field tables.

#include <vector>

#include <nlohmann/json.hpp>

#include "model/category_record.h"
#include "model/side_records.h"
#include "model/todo_record.h"
#include "util/result.h"

namespace quorvelle::model {

// Older versions wrote non-finite numbers as the texts "NaN", "Infinity" and "-Infinity": every string
// that is exactly one of them becomes null, at any depth (object keys stay). Other spellings stay text.
void clear_non_finite_texts(Json& value);

// One record from an object or an array of its field values; the reader's error text otherwise.
[[nodiscard]] Result<TodoRecord> read_legacy_todo(const Json& value);
[[nodiscard]] Result<NoteRecord> read_legacy_note(const Json& value);
[[nodiscard]] Result<CategoryRecord> read_legacy_category(const Json& value);
[[nodiscard]] Result<TagRecord> read_legacy_tag(const Json& value);

// A whole file's value: an array of records, read in file order; the first refusal ends the read.
[[nodiscard]] Result<std::vector<TodoRecord>> read_legacy_todos(const Json& value);
[[nodiscard]] Result<std::vector<NoteRecord>> read_legacy_notes(const Json& value);
[[nodiscard]] Result<std::vector<CategoryRecord>> read_legacy_categories(const Json& value);
[[nodiscard]] Result<std::vector<TagRecord>> read_legacy_tags(const Json& value);

}  // namespace quorvelle::model
