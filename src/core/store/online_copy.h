#pragma once

#include <functional>

#include "store/database.h"
#include "util/result.h"

namespace quorvelle::store {

// Called after each step of an online copy with the pages copied so far and the source's page count;
// an error stops the copy there with that text.
using CopyProgress = std::function<Result<>(int copied, int total)>;

// Copies `source` over `target` with SQLite's online backup: 256 pages a step, 5 ms after every step,
// so that other connections to the target get their turn. The target connection stays valid.
[[nodiscard]] Result<> online_copy(Connection& source, Connection& target, const CopyProgress& progress = {});

}  // namespace quorvelle::store
