#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvelle::calendar {

// One element of an ActiveSync WBXML tree: a code page and a tag code, the text met directly inside it
// (inline strings, string-table references and opaque data, in order) and its children.
struct WbxmlElement {
    std::uint8_t page = 0;
    std::uint8_t tag = 0;
    std::string text;
    std::vector<WbxmlElement> children;
};

inline constexpr std::size_t kMaxWbxmlBody = 2097152;
inline constexpr std::size_t kMaxWbxmlTags = 50000;
inline constexpr std::size_t kMaxWbxmlDepth = 64;

// The first element of `list` with that page and tag, or none.
[[nodiscard]] const WbxmlElement* find_child(std::span<const WbxmlElement> list, std::uint8_t page, std::uint8_t tag);
// Its text, or the empty text when there is no such element.
[[nodiscard]] std::string_view child_text(std::span<const WbxmlElement> list, std::uint8_t page, std::uint8_t tag);

// WBXML 1.3, unknown public identifier, UTF-8, no string table; page switches carry on across siblings.
[[nodiscard]] std::string encode_wbxml_document(const WbxmlElement& root);
// Appends one element and its subtree, switching pages from `current_page` as needed.
void write_wbxml_element(std::string& out, const WbxmlElement& element, std::uint8_t& current_page);

// The root element of a response body, or the user's message for the first fault. Iterative; at most
// 50000 tags nested at most 64 deep.
[[nodiscard]] Result<WbxmlElement> decode_wbxml_document(std::string_view body);

}  // namespace quorvelle::calendar
