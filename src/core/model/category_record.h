#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "util/result.h"

namespace quorvelle::model {

using Json = nlohmann::json;

// A to-do category (`kind` 1) or a note (`kind` 0). The three privacy fields are not stored with the
// row: the loader derives them from the data space's privacy state.
struct CategoryRecord {
    bool privacy_protected = false;
    bool privacy_locked = false;
    std::optional<std::string> privacy_edit_token;
    std::string id;
    std::string title;
    std::vector<Json> title_references;  // written only when not empty
    std::int64_t kind = 1;
    std::int64_t sort_order = 0;
    std::string content;
    std::string created_at;
    std::string updated_at;
    bool is_floating = false;
    std::optional<double> float_left;
    std::optional<double> float_top;
    double float_width = 300.0;
    double float_height = 340.0;
    bool is_float_pinned = false;
    bool is_archived = false;
    std::optional<std::string> archived_at;
    std::optional<std::int64_t> archived_from_index;
    std::int64_t rail_pin_order = 0;
    std::vector<std::string> tag_ids;
    std::optional<std::string> deleted_at;

    friend bool operator==(const CategoryRecord&, const CategoryRecord&) = default;
};

// The `kind` of a note.
inline constexpr std::int64_t kNoteKind = 0;

[[nodiscard]] constexpr bool is_note(const CategoryRecord& category) {
    return category.kind == kNoteKind;
}

// A note of the older note list, passed through unchanged.
struct NoteRecord {
    std::string id;
    std::string title;
    std::string content;
    std::string created_at;
    std::string updated_at;
    std::int64_t sort_order = 0;

    friend bool operator==(const NoteRecord&, const NoteRecord&) = default;
};

// A fresh id, `created_at` = `updated_at` = now (one clock reading), the other fields as initialised.
[[nodiscard]] CategoryRecord new_category_record();
[[nodiscard]] NoteRecord new_note_record();

[[nodiscard]] Result<std::vector<CategoryRecord>> read_category_records(const Json& value);
[[nodiscard]] Result<CategoryRecord> read_category_record(const Json& value);
[[nodiscard]] Result<std::vector<NoteRecord>> read_note_records(const Json& value);

void write_category_record(const CategoryRecord& category, json::TextWriter& out);
void write_note_record(const NoteRecord& note, json::TextWriter& out);

// Key-ordered JSON value with the same keys and omissions as the text form.
[[nodiscard]] Json category_to_json_value(const CategoryRecord& category);
[[nodiscard]] Json note_record_to_json_value(const NoteRecord& note);

}  // namespace quorvelle::model
