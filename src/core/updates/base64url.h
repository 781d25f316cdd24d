#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvelle::updates {

// The URL-safe alphabet without padding, read strictly: "=" or any byte outside the alphabet, a length
// that leaves a lone character, or a last character with unused bits set is refused, so every byte
// string has exactly one accepted text.
[[nodiscard]] std::optional<std::string> decode_base64url(std::string_view text);
[[nodiscard]] std::string encode_base64url(std::string_view bytes);

}  // namespace quorvelle::updates
