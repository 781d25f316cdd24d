#pragma once

#include <vector>

#include "commands/dispatcher.h"

namespace quorvelle::attachments {

// `save_todo_local_remark` (the content checked before the store is taken, then the owner, the whole
// to-do's quota and the write under one guard hold) and `load_legacy_todo_associations`.
[[nodiscard]] std::vector<commands::Command> local_remark_commands();

}  // namespace quorvelle::attachments
