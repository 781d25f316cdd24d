#pragma once

#include <string_view>

#include "util/result.h"

namespace quorvelle::store {
class Store;
}

namespace quorvelle::notes {

// The whole to-do's attachments (its own remark and those of its live steps) checked with `content`
// in place of the remark of `step_id` (empty: the to-do's own): only a change that grows the to-do past
// a limit and past what it held is refused, with the quota's texts. Failures of the store are its text.
[[nodiscard]] Result<> check_todo_remark_quota(store::Store& store, std::string_view todo_id,
                                               std::string_view step_id, std::string_view content);

}  // namespace quorvelle::notes
