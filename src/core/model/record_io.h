#pragma once

// The shared machinery of the record readers and writers. Internal to src/core/model/.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "model/app_snapshot.h"

namespace quorvelle::model::detail {

// Objects of a document parsed from text that had a key more than once: the map's address (stable
// while the document lives) and the repeated keys.
class DuplicateKeys {
  public:
    void add(const Json::object_t* object, const std::string& key);
    // Keeps a replaced value alive, so that its maps' addresses are never reused within the document.
    void retire(Json value);
    [[nodiscard]] bool contains(const Json& object, const std::string& key) const;
    [[nodiscard]] bool empty() const { return keys_.empty(); }

  private:
    std::unordered_map<const Json::object_t*, std::vector<std::string>> keys_;
    std::vector<Json> retired_;
};

// Parses JSON text; a repeated key keeps its last value, as a parsed command argument does, and is
// noted in `duplicates` so that record readers can refuse it. Arrays and objects nested more than 127
// deep fail with "recursion limit exceeded".
[[nodiscard]] std::expected<Json, std::string> parse_noting_duplicates(std::string_view text,
                                                                       DuplicateKeys& duplicates);

struct ReadContext {
    const DuplicateKeys* duplicates = nullptr;
};

// Each reader fills `out` or returns the error text.
using Error = std::optional<std::string>;

Error read_field(const Json& value, std::string& out, const ReadContext& context);
Error read_field(const Json& value, bool& out, const ReadContext& context);
Error read_field(const Json& value, std::uint8_t& out, const ReadContext& context);
Error read_field(const Json& value, std::uint32_t& out, const ReadContext& context);
Error read_field(const Json& value, std::int64_t& out, const ReadContext& context);
Error read_field(const Json& value, double& out, const ReadContext& context);
// Any value, null included, held as it came.
Error read_field(const Json& value, Json& out, const ReadContext& context);

Error read_field(const Json& value, TodoStep& out, const ReadContext& context);
Error read_field(const Json& value, CompletionTimeChange& out, const ReadContext& context);
Error read_field(const Json& value, TimelineRecordSource& out, const ReadContext& context);
Error read_field(const Json& value, TodoRecord& out, const ReadContext& context);
Error read_field(const Json& value, CategoryRecord& out, const ReadContext& context);
Error read_field(const Json& value, NoteRecord& out, const ReadContext& context);
Error read_field(const Json& value, TagRecord& out, const ReadContext& context);
Error read_field(const Json& value, TodoTemplate& out, const ReadContext& context);
Error read_field(const Json& value, QuickAddPreset& out, const ReadContext& context);
Error read_field(const Json& value, SavedFilter& out, const ReadContext& context);
Error read_field(const Json& value, AdvancedReminder& out, const ReadContext& context);
Error read_field(const Json& value, MigrationInfo& out, const ReadContext& context);
Error read_field(const Json& value, TimelineRemarkDraft& out, const ReadContext& context);
Error read_field(const Json& value, AppSnapshot& out, const ReadContext& context);

// null is absent; anything else is read as T.
template <class T>
Error read_field(const Json& value, std::optional<T>& out, const ReadContext& context) {
    if (value.is_null()) {
        out.reset();
        return std::nullopt;
    }
    T item{};
    if (auto error = read_field(value, item, context))
        return error;
    out = std::move(item);
    return std::nullopt;
}

template <class T>
Error read_field(const Json& value, std::vector<T>& out, const ReadContext& context) {
    if (!value.is_array())
        return json::invalid_type(value, json::kExpectSequence);
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& element : value) {
        T item{};
        if (auto error = read_field(element, item, context))
            return error;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return std::nullopt;
}

template <class R>
struct Field {
    std::string_view key;
    Error (*read)(const Json& value, R& record, const ReadContext& context);
};

template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
};

template <auto Member>
Error read_member(const Json& value, typename MemberOf<decltype(Member)>::Class& record,
                  const ReadContext& context) {
    return read_field(value, record.*Member, context);
}

// A field read straight into the member.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::Class> field(std::string_view key) {
    return {key, &read_member<Member>};
}

template <class R>
struct RecordShape {
    std::string_view expected;  // "struct TodoRecord"
    std::span<const Field<R>> fields;
    R (*make)();  // the record whose values missing keys keep
    // Records without defaults: a missing key fails, and a short array fails with this length text.
    std::string_view required_length;
    bool accepts_array = true;
    // Where set, keys that are none of the fields stay with the record.
    void (*keep)(R& record, const std::string& key, const Json& value) = nullptr;
};

inline constexpr std::string_view kSurplusElements = "fewer elements in array";

// Reads one record from an object (keys compared exactly; unknown keys passed over or kept) or, where
// the shape allows, from an array of field values in field order.
template <class R>
Error read_record(const Json& value, R& out, const ReadContext& context, const RecordShape<R>& shape) {
    const auto& fields = shape.fields;
    const bool required = !shape.required_length.empty();
    if (value.is_object()) {
        R record = shape.make();
        std::vector<bool> seen(required ? fields.size() : 0, false);
        const bool check_duplicates = context.duplicates != nullptr && !context.duplicates->empty();
        for (const auto& [key, member] : value.template get_ref<const Json::object_t&>()) {
            std::size_t index = 0;
            while (index < fields.size() && fields[index].key != key)
                ++index;
            if (index == fields.size()) {
                if (shape.keep != nullptr)
                    shape.keep(record, key, member);
                continue;
            }
            if (check_duplicates && context.duplicates->contains(value, key))
                return json::duplicate_field(key);
            if (auto error = fields[index].read(member, record, context))
                return error;
            if (required)
                seen[index] = true;
        }
        for (std::size_t index = 0; index < seen.size(); ++index) {
            if (!seen[index])
                return json::missing_field(fields[index].key);
        }
        out = std::move(record);
        return std::nullopt;
    }
    if (value.is_array() && shape.accepts_array) {
        R record = shape.make();
        const std::size_t count = value.size();
        const std::size_t present = std::min(count, fields.size());
        for (std::size_t index = 0; index < present; ++index) {
            if (auto error = fields[index].read(value[index], record, context))
                return error;
        }
        if (required && count < fields.size())
            return json::invalid_length(count, shape.required_length);
        if (count > fields.size())
            return json::invalid_length(count, kSurplusElements);
        out = std::move(record);
        return std::nullopt;
    }
    return json::invalid_type(value, shape.expected);
}

// Writes records as a key-ordered JSON value through the same calls a `json::TextWriter` takes;
// non-finite floats become null.
class TreeWriter {
  public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t number);
    void unsigned_integer(std::uint64_t number);
    void float64(double number);
    void boolean(bool flag);
    void null();
    void value(const Json& value);

    void optional_string(const std::optional<std::string>& text);
    void optional_integer(const std::optional<std::int64_t>& number);
    void optional_unsigned(const std::optional<std::uint32_t>& number);
    void optional_float64(const std::optional<double>& number);
    void optional_boolean(const std::optional<bool>& flag);
    void optional_value(const std::optional<Json>& value);

    void string_array(const std::vector<std::string>& texts);
    void integer_array(const std::vector<std::int64_t>& numbers);
    void value_array(const std::vector<Json>& values);

    [[nodiscard]] Json take() { return std::move(result_); }

  private:
    void put(Json value);

    struct Frame {
        Json value;
        std::string key;  // its key in the parent object
    };
    std::vector<Frame> stack_;
    std::string pending_key_;
    Json result_;
};

// The key-ordered JSON value that `emit` writes for `record`.
template <class R>
Json to_tree(const R& record, void (*emit)(const std::type_identity_t<R>&, TreeWriter&)) {
    TreeWriter out;
    emit(record, out);
    return out.take();
}

// Tree forms of the records other files nest.
void write_todo_step(const TodoStep& step, TreeWriter& out);
void write_todo_steps(const std::vector<TodoStep>& steps, TreeWriter& out);
void write_todo_record(const TodoRecord& todo, TreeWriter& out);
void write_category_record(const CategoryRecord& category, TreeWriter& out);
void write_note_record(const NoteRecord& note, TreeWriter& out);
void write_tag_record(const TagRecord& tag, TreeWriter& out);
void write_todo_template(const TodoTemplate& item, TreeWriter& out);
void write_quick_add_preset(const QuickAddPreset& preset, TreeWriter& out);
void write_saved_filter(const SavedFilter& filter, TreeWriter& out);
void write_advanced_reminder(const AdvancedReminder& reminder, TreeWriter& out);
void write_migration_info(const MigrationInfo& migration, TreeWriter& out);

// Runs a reader over `value`, giving the record or the error text.
template <class T>
std::expected<T, std::string> read_as(const Json& value, const ReadContext& context = {}) {
    T item{};
    if (auto error = read_field(value, item, context))
        return std::unexpected(std::move(*error));
    return item;
}

// Parses `text` noting duplicates, then reads it as T.
template <class T>
std::expected<T, std::string> read_text_as(std::string_view text) {
    DuplicateKeys duplicates;
    auto value = parse_noting_duplicates(text, duplicates);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return read_as<T>(*value, ReadContext{&duplicates});
}

}  // namespace quorvelle::model::detail
