#pragma once

#include <regex>
#include <string>

namespace quorvelle::model::testing {

// 32 lower-case hexadecimal digits of a version-4 UUID.
inline bool is_fresh_id(const std::string& id) {
    static const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    return std::regex_match(id, form);
}

// Local RFC 3339 time with 0, 3, 6 or 9 fractional digits and a numeric offset.
inline bool is_local_timestamp(const std::string& text) {
    static const std::regex form(
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d{2}:\d{2})");
    return std::regex_match(text, form);
}

}  // namespace quorvelle::model::testing
