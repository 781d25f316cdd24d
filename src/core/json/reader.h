#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/nesting.h"
#include "util/result.h"

namespace quorvelle::json {

// The reader error texts shared by the command arguments and the records. Every reader gives the
// value or exactly one of these texts.

// The parser's message without nlohmann's "[json.exception.parse_error.101] " prefix.
[[nodiscard]] std::string parser_message(const std::exception& error);

// The parse error for a NUL byte outside a string at `offset`, positioned as the parser positions its
// own: "parse error at line 1, column 13: syntax error while parsing value - invalid literal; last
// read: '<U+0000>'".
[[nodiscard]] nlohmann::json::parse_error nul_parse_error(std::string_view text, std::size_t offset);

// The one way every reader of outside text parses it: nlohmann's parse, except that a NUL outside a
// string (which nlohmann would take for the end of the text, ignoring what follows) is refused like
// any other stray byte: thrown as `parse_error`, or a discarded value without exceptions.
template <class Json = nlohmann::json>
[[nodiscard]] Json parse_text(std::string_view text, typename Json::parser_callback_t callback = nullptr,
                              bool allow_exceptions = true) {
    if (const auto nul = first_nul_outside_strings(text)) {
        if (!allow_exceptions)
            return Json(Json::value_t::discarded);
        throw nul_parse_error(text, *nul);
    }
    return Json::parse(text, std::move(callback), allow_exceptions);
}

// `parse_text` of a whole document in which a key given twice in one object is refused with
// "duplicate field `{key}`" (the first repeated key); any parse failure is the parser's message.
[[nodiscard]] Result<nlohmann::json> parse_unique_keys(std::string_view text);

// For readers that parse with their own SAX handler: the parser's message for a NUL outside a string.
[[nodiscard]] std::optional<std::string> nul_outside_strings_error(std::string_view text);

// What was found, as the error texts name it: "null", "boolean `true`", "integer `-5`",
// "floating point `2.0`" (always with a fraction part or an exponent), "string \"text\"", "sequence",
// "map".
[[nodiscard]] std::string describe_found(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}"
[[nodiscard]] std::string invalid_type(const nlohmann::json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
[[nodiscard]] std::string invalid_value(const nlohmann::json& found, std::string_view expected);
// "missing field `{key}`"
[[nodiscard]] std::string missing_field(std::string_view key);
// "duplicate field `{key}`"
[[nodiscard]] std::string duplicate_field(std::string_view key);
// "invalid length {count}, expected {expected}"
[[nodiscard]] std::string invalid_length(std::size_t count, std::string_view expected);

// Names of what a reader expects, as they appear in the texts.
inline constexpr std::string_view kExpectBoolean = "a boolean";
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectU8 = "u8";
inline constexpr std::string_view kExpectU16 = "u16";
inline constexpr std::string_view kExpectU32 = "u32";
inline constexpr std::string_view kExpectU64 = "u64";
inline constexpr std::string_view kExpectI32 = "i32";
inline constexpr std::string_view kExpectI64 = "i64";
inline constexpr std::string_view kExpectF64 = "f64";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";

// `true` or `false` only.
[[nodiscard]] Result<bool> read_bool(const nlohmann::json& value);
// A JSON string only.
[[nodiscard]] Result<std::string> read_string(const nlohmann::json& value);
// Integers take only a JSON integer within the type's range: a float (even 2.0) is an invalid type, an
// integer out of range an invalid value.
[[nodiscard]] Result<std::uint8_t> read_u8(const nlohmann::json& value);
[[nodiscard]] Result<std::uint16_t> read_u16(const nlohmann::json& value);
[[nodiscard]] Result<std::uint32_t> read_u32(const nlohmann::json& value);
[[nodiscard]] Result<std::uint64_t> read_u64(const nlohmann::json& value);
[[nodiscard]] Result<std::int32_t> read_i32(const nlohmann::json& value);
[[nodiscard]] Result<std::int64_t> read_i64(const nlohmann::json& value);
// Any JSON number; an integer is read as the same value.
[[nodiscard]] Result<double> read_f64(const nlohmann::json& value);
// A JSON object whose members are all strings (expected "a map"; a member of another kind gives the
// text for that member with expected "a string").
[[nodiscard]] Result<std::map<std::string, std::string>> read_string_map(const nlohmann::json& value);
// A JSON array whose elements are all strings (expected "a sequence"; an element of another kind gives
// the text for that element with expected "a string").
[[nodiscard]] Result<std::vector<std::string>> read_string_list(const nlohmann::json& value);

}  // namespace quorvelle::json
