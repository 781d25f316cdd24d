#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvelle::json {

// Payloads from pages are parsed and later copied recursively; refusing deep nesting up front keeps a
// hostile or broken page from exhausting the stack.
inline constexpr std::size_t kMaxPayloadNesting = 128;

// True when arrays and objects in `text` nest deeper than `limit` (strings are skipped, escapes
// honoured). Malformed text is left for the parser to refuse; the count stops where the parser does,
// at a NUL outside a string (`first_nul_outside_strings`).
[[nodiscard]] bool nesting_exceeds(std::string_view text, std::size_t limit = kMaxPayloadNesting);

// The offset of the first NUL byte outside a string, if any. nlohmann's lexer takes a NUL for the end
// of the text, so the readers refuse it themselves (`parse_text`); inside a string the parser refuses
// it as a control character.
[[nodiscard]] std::optional<std::size_t> first_nul_outside_strings(std::string_view text);

}  // namespace quorvelle::json
