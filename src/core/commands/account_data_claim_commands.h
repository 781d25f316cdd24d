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

inline constexpr std::string_view kSpaceNotReadyText = "当前账号数据空间未就绪";
inline constexpr std::string_view kNoQaDataText = "未找到可安全迁移的旧测试版数据";
inline constexpr std::string_view kNoRecoverySourceText = "没有找到可安全确认的历史账号数据；原文件不会被更改";

// The body of `claim_qa_account_data`: the single test-build profile with data is merged into the open
// data space (read through a copy, never written), after a backup of the open store.
[[nodiscard]] Result<store::AccountDataActivation> claim_qa_account_data(AppState& state,
                                                                         const AccountDataServices& services);

// The body of `claim_account_recovery_data`: the single other profile of the data home that holds data
// under an older id is merged into the open data space, after a backup of the open store; the older
// folder stays as it was.
[[nodiscard]] Result<store::AccountDataActivation> claim_account_recovery_data(
    AppState& state, const AccountDataServices& services);

// The body of `dismiss_account_recovery_data`: ".account-data-recovery-dismissed" in the open profile.
[[nodiscard]] Result<store::AccountDataActivation> dismiss_account_recovery_data(
    AppState& state, const AccountDataServices& services);

// `claim_legacy_account_data` {`qaSubject`?}: inline, any window, the `AppState` (key "state").
[[nodiscard]] Command claim_legacy_account_data_command(AccountDataServices services);
// `claim_qa_account_data` and `claim_account_recovery_data`: inline, any window, the `AppState` (key
// "state").
[[nodiscard]] Command claim_qa_account_data_command(AccountDataServices services);
[[nodiscard]] Command claim_account_recovery_data_command(AccountDataServices services);
// `dismiss_account_recovery_data`: inline, any window, the `AppState` (key "state").
[[nodiscard]] Command dismiss_account_recovery_data_command(AccountDataServices services);

}  // namespace quorvelle::commands
