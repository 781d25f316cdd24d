#pragma once

#include "commands/dispatcher.h"

namespace quorvelle::snapshot {

// `account_data_scope`: the id of the open account data space as text, under the store guard, whose
// refusal (also when no space is open) is the reply.
[[nodiscard]] commands::Command account_data_scope_command();

}  // namespace quorvelle::snapshot
