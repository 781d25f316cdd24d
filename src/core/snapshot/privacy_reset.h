#pragma once

#include <chrono>
#include <functional>

#include "account/account_verification.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace quorvelle::snapshot {

// A sent reset code counts for this long.
inline constexpr std::chrono::seconds kResetCodeLifetime{300};

struct PrivacyResetServices {
    account::VerificationServices verification;
    // Who is signed in on the native side; null: nobody can be, and every reset is refused.
    const commands::SignedInAccount* account = nullptr;
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// `privacy_send_reset_code` {phone} ("main"): asks the account service for an SMS code for the open
// account and replies the seconds before another may be asked for (1 to 300).
[[nodiscard]] commands::Command privacy_send_reset_code_command(PrivacyResetServices services);

// `privacy_reset_password` {phone, method, credential, newPassword} ("main"): proves the signed-in
// account again by its login password or the sent code and, only when the service names that same
// account, sets the new lock password with everything locked; replies the masked data set and emits
// "privacy-changed". Until then nothing changes.
[[nodiscard]] commands::Command privacy_reset_password_command(PrivacyResetServices services);

}  // namespace quorvelle::snapshot
