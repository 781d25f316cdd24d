#pragma once

#include <string>

namespace quorvelle::util {

// A version-4 UUID from the operating system's random source, as 32 lower-case hexadecimal digits
// without hyphens.
[[nodiscard]] std::string new_record_id();
// The same kind of UUID in its hyphenated 8-4-4-4-12 form, for temporary file names.
[[nodiscard]] std::string new_hyphenated_uuid();

}  // namespace quorvelle::util
