#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "commands/account_data_commands.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::account {

inline constexpr std::string_view kClosureNotConfirmedText = "账号服务尚未确认注销";
inline constexpr std::string_view kSpaceChangedText = "账号数据空间已变更";

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Removes the local data of the signed-in account once the account service confirmed its closure (the
// closed-account marker, taken once): holds the recording-operations lock throughout, closes the
// account's windows, puts the locked data context back in the slot and clears the profile folder, whose
// ".owner" and other markers stay.
[[nodiscard]] Result<> clear_closed_account_profile(commands::AppState& state,
                                                    const commands::AccountDataServices& services,
                                                    const SteadyClock& now);

// `clear_closed_account_profile`: inline, "main" only, the `AppState` (key "state"); replies null.
[[nodiscard]] commands::Command clear_closed_account_profile_command(
    commands::AccountDataServices services, SteadyClock now = std::chrono::steady_clock::now);

}  // namespace quorvelle::account
