#pragma once

#include "commands/dispatcher.h"

namespace quorvelle::commands {

// `account_data_scope`: the open account data space's id as text, or the store guard's refusal (also
// when no data space is open). The windows send it with their requests so that the main panel can
// refuse one made for another account.
[[nodiscard]] Command account_data_scope_command();

}  // namespace quorvelle::commands
