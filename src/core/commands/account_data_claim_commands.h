#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/account_data_commands.h"
#include "store/account_data_claims.h"
#include "util/result.h"

namespace quorvelle::commands {

inline constexpr std::string_view kSpaceChangedWhileDismissingText = "当前账号数据空间发生变化，已停止操作";
inline constexpr std::string_view kSpaceChangedWhileMergingText = "当前账号数据空间发生变化，已停止恢复";
// A set-up without the transfer file cannot merge legacy data into an existing profile; the claim then
// refuses before it writes anything.
inline constexpr std::string_view kLegacyMergeUnavailableText = "暂时无法把旧版本数据合并到已有的账号数据中，原有内容均未更改";

// The body of `claim_legacy_account_data`: the legacy data of the data home becomes the signed-in
// account's, copied into a new profile (under the store lock) when it has none. Replies "ready" with the
// open store's counts.
[[nodiscard]] Result<store::AccountDataActivation> claim_legacy_account_data(
    AppState& state, const AccountDataServices& services, bool subject_given);

// The body of `dismiss_account_recovery_data`: ".account-data-recovery-dismissed" in the open profile.
[[nodiscard]] Result<store::AccountDataActivation> dismiss_account_recovery_data(
    AppState& state, const AccountDataServices& services);

// `claim_legacy_account_data` {`qaSubject`?}: inline, any window, the `AppState` (key "state").
[[nodiscard]] Command claim_legacy_account_data_command(AccountDataServices services);
// `dismiss_account_recovery_data`: inline, any window, the `AppState` (key "state").
[[nodiscard]] Command dismiss_account_recovery_data_command(AccountDataServices services);

}  // namespace quorvelle::commands
