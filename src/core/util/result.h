#pragma once

#include <expected>
#include <string>

namespace quorvelle {

// A value or the error text shown to the user; `Result<>` when success carries no value.
template <typename T = void>
using Result = std::expected<T, std::string>;

}  // namespace quorvelle
