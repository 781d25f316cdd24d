/*
 * Turns parsed JSON values into C++ types and words the errors for values that do not fit. The
 * typed readers return either the value or a text built by the shared error helpers, so the same
 * mistake reads alike in each of them. Parsing with a check for repeated keys also ends in such a
 * text, with the parser's exceptions caught on the way.
 */
#include "json/reader.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "json/writer.h"
#include "util/result.h"

namespace quorvelle::json {

// nlohmann puts an identifier in front of its messages: "[json.exception.parse_error.101] parse
// error at ..." is cut to "parse error at ...". A text without that prefix comes back whole.
std::string parser_message(const std::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with('[')) {
        if (const auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

nlohmann::json::parse_error nul_parse_error(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const auto line_start = before.rfind('\n');
    nlohmann::detail::position_t position;
    position.chars_read_total = offset + 1;
    position.lines_read = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    position.chars_read_current_line = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return nlohmann::json::parse_error::create(
        101, position, "syntax error while parsing value - invalid literal; last read: '<U+0000>'", nullptr);
}

std::optional<std::string> nul_outside_strings_error(std::string_view text) {
    if (const auto nul = first_nul_outside_strings(text))
        return parser_message(nul_parse_error(text, *nul));
    return std::nullopt;
}

// The parser keeps one value for a repeated key, so repeats must be caught while parsing. A syntax
// error wins over a repeat, because the repeat is reported only once the whole text has parsed.
Result<nlohmann::json> parse_unique_keys(std::string_view text) {
    using Json = nlohmann::json;
    // One set per open object, innermost last. {"a":{"a":1}} passes since each "a" lands in its
    // own set, while {"a":1,"a":2} fails with "duplicate field `a`".
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> repeated;
    Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == Json::parse_event_t::object_end && !keys.empty())
            keys.pop_back();
        else if (event == Json::parse_event_t::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second && !repeated)
            repeated = parsed.get<std::string>();
        // True keeps every value; the callback only watches. The first repeated key is the one
        // remembered.
        return true;
    };
    try {
        Json value = parse_text(text, watch);
        if (repeated)
            return std::unexpected(duplicate_field(*repeated));
        return value;
    } catch (const std::exception& error) {
        return std::unexpected(parser_message(error));
    }
}

namespace {

using value_t = nlohmann::json::value_t;

// The writer's float text; a value that is not finite (never parsed from text) is named, not nulled.
std::string found_float_text(double number) {
    return std::isfinite(number) ? float_text(number) : fmt::format("{}", number);
}

// The parser stores negative integers as signed and the others as unsigned, so both cases are
// needed. `std::in_range` compares without converting first: for a u8, 300 and -1 are both an
// invalid value, whereas 1.0 is a float and thus an invalid type.
template <class T>
Result<T> read_integer(const nlohmann::json& value, std::string_view expected) {
    switch (value.type()) {
        case value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (!std::in_range<T>(number))
                return std::unexpected(invalid_value(value, expected));
            return static_cast<T>(number);
        }
        case value_t::number_integer: {
            const auto number = value.get<std::int64_t>();
            if (!std::in_range<T>(number))
                return std::unexpected(invalid_value(value, expected));
            return static_cast<T>(number);
        }
        default:
            return std::unexpected(invalid_type(value, expected));
    }
}

}  // namespace

std::string describe_found(const nlohmann::json& value) {
    switch (value.type()) {
        case value_t::null:
        case value_t::discarded:
            return "null";
        case value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case value_t::number_float:
            return fmt::format("floating point `{}`", found_float_text(value.get<double>()));
        case value_t::string:
            // The string goes in as it is, without JSON escapes, so quotes inside it appear bare
            // in the message.
            return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
        case value_t::array:
            return "sequence";
        case value_t::object:
            return "map";
        case value_t::binary:
            return "byte array";
    }
    return "null";
}

// For a value of the wrong kind; `invalid_value` is for the right kind out of range.
std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", count, expected);
}

Result<bool> read_bool(const nlohmann::json& value) {
    if (!value.is_boolean())
        return std::unexpected(invalid_type(value, kExpectBoolean));
    return value.get<bool>();
}

Result<std::string> read_string(const nlohmann::json& value) {
    if (!value.is_string())
        return std::unexpected(invalid_type(value, kExpectString));
    return value.get<std::string>();
}

Result<std::uint8_t> read_u8(const nlohmann::json& value) {
    return read_integer<std::uint8_t>(value, kExpectU8);
}

Result<std::uint16_t> read_u16(const nlohmann::json& value) {
    return read_integer<std::uint16_t>(value, kExpectU16);
}

Result<std::uint32_t> read_u32(const nlohmann::json& value) {
    return read_integer<std::uint32_t>(value, kExpectU32);
}

Result<std::uint64_t> read_u64(const nlohmann::json& value) {
    return read_integer<std::uint64_t>(value, kExpectU64);
}

Result<std::int32_t> read_i32(const nlohmann::json& value) {
    return read_integer<std::int32_t>(value, kExpectI32);
}

Result<std::int64_t> read_i64(const nlohmann::json& value) {
    return read_integer<std::int64_t>(value, kExpectI64);
}

// Accepts integers as well, so 1 and 1.0 read the same. Beyond 2^53 the conversion rounds:
// 9007199254740993 becomes 9007199254740992.
Result<double> read_f64(const nlohmann::json& value) {
    switch (value.type()) {
        case value_t::number_float:
            return value.get<double>();
        case value_t::number_integer:
            return static_cast<double>(value.get<std::int64_t>());
        case value_t::number_unsigned:
            return static_cast<double>(value.get<std::uint64_t>());
        default:
            return std::unexpected(invalid_type(value, kExpectF64));
    }
}

// All or nothing: the first member that is not a string, null included, fails the whole map. The
// error tells what was found but not under which key.
Result<std::map<std::string, std::string>> read_string_map(const nlohmann::json& value) {
    if (!value.is_object())
        return std::unexpected(invalid_type(value, kExpectMap));
    std::map<std::string, std::string> texts;
    for (const auto& [key, member] : value.items()) {
        auto text = read_string(member);
        if (!text)
            return std::unexpected(std::move(text.error()));
        texts.emplace(key, std::move(*text));
    }
    return texts;
}

// Keeps the array's order and repeats. As with the map, one element that is not a string fails the
// list, and the error does not give its index.
Result<std::vector<std::string>> read_string_list(const nlohmann::json& value) {
    if (!value.is_array())
        return std::unexpected(invalid_type(value, kExpectSequence));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
        auto text = read_string(element);
        if (!text)
            return std::unexpected(std::move(text.error()));
        texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace quorvelle::json
