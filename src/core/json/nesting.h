#pragma once

#include <cstddef>
#include <string_view>

namespace quorvelle::json {

// Payloads from pages are parsed and later copied recursively; refusing deep nesting up front keeps a
// hostile or broken page from exhausting the stack.
inline constexpr std::size_t kMaxPayloadNesting = 128;

// True when arrays and objects in `text` nest deeper than `limit` (strings are skipped, escapes
// honoured). Malformed text is left for the parser to refuse.
[[nodiscard]] bool nesting_exceeds(std::string_view text, std::size_t limit = kMaxPayloadNesting);

}  // namespace quorvelle::json
