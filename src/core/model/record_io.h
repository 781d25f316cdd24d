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
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "model/app_snapshot.h"
#include "util/result.h"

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
    // A set per object: a document may repeat many thousand keys.
    std::unordered_map<const Json::object_t*, std::unordered_set<std::string>> keys_;
    std::vector<Json> retired_;
};

// Parses JSON text; a repeated key keeps its last value, as a parsed command argument does, and is
// noted in `duplicates` so that record readers can refuse it. Arrays and objects nested more than 127
// deep fail with "recursion limit exceeded".
[[nodiscard]] Result<Json> parse_noting_duplicates(std::string_view text, DuplicateKeys& duplicates);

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

// One entry of a reader's key lookup.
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
    using Value = T;
};

template <auto Member>
Error read_member(const Json& value, typename MemberOf<decltype(Member)>::Class& record,
                  const ReadContext& context) {
    return read_field(value, record.*Member, context);
}

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// Each record written through its own file's field table; defined there for both writers.
template <class Out>
void write_record(const TodoStep& record, Out& out);
template <class Out>
void write_record(const CompletionTimeChange& record, Out& out);
template <class Out>
void write_record(const TimelineRecordSource& record, Out& out);
template <class Out>
void write_record(const TodoRecord& record, Out& out);
template <class Out>
void write_record(const CategoryRecord& record, Out& out);
template <class Out>
void write_record(const NoteRecord& record, Out& out);
template <class Out>
void write_record(const TagRecord& record, Out& out);
template <class Out>
void write_record(const TodoTemplate& record, Out& out);
template <class Out>
void write_record(const QuickAddPreset& record, Out& out);
template <class Out>
void write_record(const SavedFilter& record, Out& out);
template <class Out>
void write_record(const AdvancedReminder& record, Out& out);
template <class Out>
void write_record(const MigrationInfo& record, Out& out);
template <class Out>
void write_record(const AppSnapshot& record, Out& out);

// The JSON form of a member follows from its type: an absent value is null, a list an array, a record
// an object.
template <class Out, class T>
void write_value(Out& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string>)
        out.string(value);
    else if constexpr (std::is_same_v<T, bool>)
        out.boolean(value);
    else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t>)
        out.unsigned_integer(value);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        out.integer(value);
    else if constexpr (std::is_same_v<T, double>)
        out.float64(value);
    else if constexpr (std::is_same_v<T, Json>)
        out.value(value);
    else if constexpr (kIsOptional<T>) {
        if (value)
            write_value(out, *value);
        else
            out.null();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        out.string_array(value);
    else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>)
        out.integer_array(value);
    else if constexpr (std::is_same_v<T, std::vector<Json>>)
        out.value_array(value);
    else if constexpr (kIsVector<T>) {
        out.begin_array();
        for (const auto& element : value)
            write_value(out, element);
        out.end_array();
    } else
        write_record(value, out);
}

// Which members a writer leaves out.
enum class Omit {
    never,
    // An empty list, an absent value, a held null (it would read back as absent) or false.
    when_empty,
};

template <class T>
bool has_content(const T& value) {
    if constexpr (std::is_same_v<T, std::optional<Json>>)
        return value && !value->is_null();
    else if constexpr (kIsOptional<T>)
        return value.has_value();
    else if constexpr (kIsVector<T>)
        return !value.empty();
    else {
        static_assert(std::is_same_v<T, bool>, "no empty form for this member type");
        return value;
    }
}

// One row of a record's field table: its JSON key, its member and when the writer leaves it out. The
// value of a missing key is the member's value in the shape's `make` record.
template <auto Member, Omit Omission>
struct MemberField {
    using Record = typename MemberOf<decltype(Member)>::Class;
    using Value = typename MemberOf<decltype(Member)>::Value;
    static constexpr auto member = Member;

    std::string_view key;
    json::MemberName written_key{key};

    [[nodiscard]] constexpr Field<Record> reader() const { return {key, &read_member<Member>}; }
    [[nodiscard]] static bool written(const Record& record) {
        if constexpr (Omission == Omit::when_empty)
            return has_content(record.*Member);
        else
            return true;
    }
    template <class Out>
    void write(const Record& record, Out& out) const {
        if (!written(record))
            return;
        out.key(written_key);
        write_value(out, record.*Member);
    }
};

template <auto Member, Omit Omission = Omit::never>
constexpr MemberField<Member, Omission> field(std::string_view key) {
    return {key};
}

// A record's fields in order: the reader looks keys up in `readers` (and reads arrays in this order),
// the writer walks `members`.
template <class R, class... F>
struct FieldTable {
    std::tuple<F...> members;
    std::array<Field<R>, sizeof...(F)> readers;

    template <class Visit>
    void for_each(Visit&& visit) const {
        std::apply([&](const auto&... each) { (visit(each), ...); }, members);
    }
};

template <class First, class... Rest>
constexpr auto field_table(First first, Rest... rest) {
    using R = typename First::Record;
    static_assert((std::is_same_v<R, typename Rest::Record> && ...), "fields of one record");
    return FieldTable<R, First, Rest...>{{first, rest...}, {first.reader(), rest.reader()...}};
}

// The object form: `before` writes members ahead of the fields (a record's kept keys).
template <class Out, class R, class... F, class Before>
void write_object(const R& record, Out& out, const FieldTable<R, F...>& table, Before before) {
    out.begin_object();
    before();
    table.for_each([&](const auto& each) { each.write(record, out); });
    out.end_object();
}

template <class Out, class R, class... F>
void write_object(const R& record, Out& out, const FieldTable<R, F...>& table) {
    write_object(record, out, table, [] {});
}

// The object form with the member of type `V` (one that is always written) written by `write` in its
// place: its value comes from elsewhere than the record.
template <class V, class Out, class R, class... F, class Write>
void write_object_replacing(const R& record, Out& out, const FieldTable<R, F...>& table, Write write) {
    out.begin_object();
    table.for_each([&](const auto& each) {
        if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(each)>::Value, V>) {
            out.key(each.written_key);
            write();
        } else {
            each.write(record, out);
        }
    });
    out.end_object();
}

// A field whose default a shape's `make` makes anew for each record (an id, the time now): `index` in
// the field table, and how its value is moved from a made record.
template <class R>
struct FreshField {
    std::size_t index;
    void (*take)(R& record, R& made);
};

template <auto Member, class Table>
constexpr FreshField<typename MemberOf<decltype(Member)>::Class> fresh_field(const Table& table,
                                                                            std::string_view key) {
    using R = typename MemberOf<decltype(Member)>::Class;
    std::size_t index = 0;
    while (table.readers[index].key != key)  // past the end: not a constant, so a build error
        ++index;
    return {index, [](R& record, R& made) { record.*Member = std::move(made.*Member); }};
}

template <class R>
struct RecordShape {
    std::string_view expected;  // "struct TodoRecord"
    std::span<const Field<R>> fields;
    R (*make)();  // the record whose values missing keys keep
    // Where set, `make` differs from `R{}` only in these fields: a read starts from `R{}` and takes them
    // from one `make` record only when a key of theirs is missing, so that no id or time is made for
    // nothing.
    std::span<const FreshField<R>> fresh = {};
    // Records without defaults: a missing key fails, and a short array fails with this length text.
    std::string_view required_length;
    bool accepts_array = true;
    // Where set, keys that are none of the fields stay with the record.
    void (*keep)(R& record, const std::string& key, const Json& value) = nullptr;
};

inline constexpr std::string_view kSurplusElements = "fewer elements in array";

// The record a read starts from.
template <class R>
R start_record(const RecordShape<R>& shape) {
    return shape.fresh.empty() ? shape.make() : R{};
}

// Gives the fresh fields whose keys were not seen (`seen` by field index) the values `make` gives them.
template <class R>
void fill_fresh_fields(R& record, const RecordShape<R>& shape, std::uint64_t seen) {
    const auto missing = [&](const FreshField<R>& field) { return (seen >> field.index & 1u) == 0; };
    if (std::ranges::none_of(shape.fresh, missing))
        return;
    R made = shape.make();
    for (const FreshField<R>& field : shape.fresh) {
        if (missing(field))
            field.take(record, made);
    }
}

// Reads one record from an object (keys compared exactly; unknown keys passed over or kept) or, where
// the shape allows, from an array of field values in field order.
template <class R>
Error read_record(const Json& value, R& out, const ReadContext& context, const RecordShape<R>& shape) {
    const auto& fields = shape.fields;
    const bool required = !shape.required_length.empty();
    if (value.is_object()) {
        R record = start_record(shape);
        std::uint64_t seen_fields = 0;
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
            if (index < 64)
                seen_fields |= std::uint64_t{1} << index;
        }
        for (std::size_t index = 0; index < seen.size(); ++index) {
            if (!seen[index])
                return json::missing_field(fields[index].key);
        }
        fill_fresh_fields(record, shape, seen_fields);
        out = std::move(record);
        return std::nullopt;
    }
    if (value.is_array() && shape.accepts_array) {
        R record = start_record(shape);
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
        fill_fresh_fields(record, shape, present >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << present) - 1);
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
    void key(const json::MemberName& name) { key(name.name()); }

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

// The key-ordered JSON value of `record`.
template <class R>
Json to_tree(const R& record) {
    TreeWriter out;
    write_record(record, out);
    return out.take();
}

// Runs a reader over `value`, giving the record or the error text.
template <class T>
Result<T> read_as(const Json& value, const ReadContext& context = {}) {
    T item{};
    if (auto error = read_field(value, item, context))
        return std::unexpected(std::move(*error));
    return item;
}

// Parses `text` noting duplicates, then reads it as T.
template <class T>
Result<T> read_text_as(std::string_view text) {
    DuplicateKeys duplicates;
    auto value = parse_noting_duplicates(text, duplicates);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return read_as<T>(*value, ReadContext{&duplicates});
}

}  // namespace quorvelle::model::detail

// In a record's file: makes its `write_record` for the text and the tree writer.
#define QUORVELLE_WRITE_RECORD_FOR_BOTH(Record)                                                     \
    template void write_record<::quorvelle::json::TextWriter>(const Record&, ::quorvelle::json::TextWriter&); \
    template void write_record<TreeWriter>(const Record&, TreeWriter&);
