#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"
#include "util/result.h"

namespace quorvelle::store {
class Store;
}

namespace quorvelle::notes {

// The store's error text for a database failure.
[[nodiscard]] std::string database_text(const std::string& message);

// A statement with its text parameters bound in order; failures are the store's error text.
[[nodiscard]] Result<store::Statement> prepare_bound(store::Store& store, std::string_view sql,
                                                     std::initializer_list<std::string_view> texts);
// The statement standing at its first row, or none when it has no row.
[[nodiscard]] Result<std::optional<store::Statement>> first_row(store::Store& store, std::string_view sql,
                                                                std::initializer_list<std::string_view> texts);

}  // namespace quorvelle::notes
