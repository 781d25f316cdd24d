#pragma once

// The fast first reading of records from JSON text: simdjson's parsed document is read straight into
// the records through the same field tables as the full reader. It only ever answers "read" or "not
// sure": wherever the full reader could give an error, or a value of another form (a repeated key, a
// type it would refuse, a number it converts otherwise, deep nesting), it gives up and the caller reads
// the text again with the full reader, whose result and error texts are the system's. Internal to
// src/core/model/.

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <simdjson.h>

#include "model/record_io.h"

namespace quorvelle::model::detail {

using FastValue = simdjson::dom::element;

// Open values deeper than this are left to the full reader, which applies the nesting limit.
inline constexpr int kFastOpenDepth = 64;

inline bool read_fast(FastValue value, std::string& out) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        return false;
    out.assign(text);
    return true;
}

inline bool read_fast(FastValue value, bool& out) {
    return value.get_bool().get(out) == simdjson::SUCCESS;
}

// Only a JSON integer within the type's range, as the full reader takes it.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) bool read_fast(FastValue value, T& out) {
    if (value.type() == simdjson::dom::element_type::INT64) {
        const std::int64_t number = value.get_int64().value_unsafe();
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (std::is_unsigned_v<T> && number < 0) ||
            (std::numeric_limits<T>::max() < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
             number > static_cast<std::int64_t>(std::numeric_limits<T>::max())))
            return false;
        out = static_cast<T>(number);
        return true;
    }
    if (value.type() == simdjson::dom::element_type::UINT64) {
        const std::uint64_t number = value.get_uint64().value_unsafe();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(number);
        return true;
    }
    return false;
}

// A negative zero is left to the full reader, whose parser may read "-0" as the integer 0.
inline bool read_fast(FastValue value, double& out) {
    switch (value.type()) {
        case simdjson::dom::element_type::INT64:
            out = static_cast<double>(value.get_int64().value_unsafe());
            return true;
        case simdjson::dom::element_type::UINT64:
            out = static_cast<double>(value.get_uint64().value_unsafe());
            return true;
        case simdjson::dom::element_type::DOUBLE:
            out = value.get_double().value_unsafe();
            return !(out == 0.0 && std::signbit(out));
        default:
            return false;
    }
}

// Any value as the full parser would hold it; a key repeated within one object is left to it.
bool read_fast(FastValue value, Json& out, int depth = 0);

// Defined in the records' own files, through their field tables.
bool read_fast(FastValue value, TodoStep& out);
bool read_fast(FastValue value, CompletionTimeChange& out);
bool read_fast(FastValue value, TimelineRecordSource& out);
bool read_fast(FastValue value, TodoRecord& out);
bool read_fast(FastValue value, CategoryRecord& out);
bool read_fast(FastValue value, NoteRecord& out);
bool read_fast(FastValue value, TagRecord& out);
bool read_fast(FastValue value, TodoTemplate& out);
bool read_fast(FastValue value, QuickAddPreset& out);
bool read_fast(FastValue value, SavedFilter& out);
bool read_fast(FastValue value, AdvancedReminder& out);
bool read_fast(FastValue value, MigrationInfo& out);
bool read_fast(FastValue value, TimelineRemarkDraft& out);
bool read_fast(FastValue value, AppSnapshot& out);

template <class T>
bool read_fast(FastValue value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    T item{};
    if (!read_fast(value, item))
        return false;
    out = std::move(item);
    return true;
}

template <class T>
bool read_fast(FastValue value, std::vector<T>& out) {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS)
        return false;
    std::vector<T> items;
    items.reserve(array.size());
    for (FastValue element : array) {
        if (!read_fast(element, items.emplace_back()))
            return false;
    }
    out = std::move(items);
    return true;
}

template <class F>
bool read_member_fast(FastValue value, typename F::Record& record) {
    return read_fast(value, record.*F::member);
}

// A record from an object only (the array form is left to the full reader), keys compared exactly,
// each field at most once.
template <class R, class... F>
bool read_record_fast(FastValue value, R& out, const FieldTable<R, F...>& table, const RecordShape<R>& shape) {
    static constexpr std::array<bool (*)(FastValue, R&), sizeof...(F)> kReaders = {&read_member_fast<F>...};
    static_assert(sizeof...(F) <= 64, "fields fit the seen set");
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return false;
    R record = start_record(shape);
    std::bitset<64> seen;
    // Writers put the keys in field order, so the field after the last one found is tried first.
    std::size_t next = 0;
    for (const simdjson::dom::key_value_pair member : object) {
        std::size_t index = next;
        if (index >= sizeof...(F) || table.readers[index].key != member.key) {
            index = 0;
            while (index < sizeof...(F) && table.readers[index].key != member.key)
                ++index;
        }
        next = index + 1;
        if (index == sizeof...(F)) {
            // Records that keep unknown keys hold them in `kept`; the others pass over them.
            if constexpr (requires { record.kept; }) {
                if (shape.keep == nullptr)
                    continue;
                Json kept;
                if (!read_fast(member.value, kept) ||
                    !record.kept.emplace(std::string(member.key), std::move(kept)).second)
                    return false;
            }
            continue;
        }
        if (seen.test(index) || !kReaders[index](member.value, record))
            return false;
        seen.set(index);
    }
    if (!shape.required_length.empty() && seen.count() != sizeof...(F))
        return false;
    fill_fresh_fields(record, shape, seen.to_ullong());
    out = std::move(record);
    return true;
}

// Parses `text` with simdjson and reads it as T; none where the full reader must decide.
template <class T>
std::optional<T> read_text_fast(std::string_view text) {
    simdjson::dom::parser parser;
    FastValue root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    T item{};
    if (!read_fast(root, item))
        return std::nullopt;
    return item;
}

}  // namespace quorvelle::model::detail
