#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/recording_operations_guard.h"
#include "migration/restore_journal.h"
#include "store/account_data_spaces.h"
#include "util/result.h"

namespace quorvelle::commands {

inline constexpr std::string_view kRecordingActiveText = "请先结束并保存正在进行的录音";
inline constexpr std::string_view kFrontEndSubjectText = "正式版本不接受前端账号标识";
inline constexpr std::string_view kLegacyClaimUnreadableText = "旧数据认领状态不可读，已停止加载以保护数据";
inline constexpr std::string_view kLegacyClaimConflictText = "旧数据归属冲突，已停止加载以保护数据";

// The process-wide lock that serialises recording-file operations, owned by the recorder.
class RecordingOperations {
  public:
    virtual ~RecordingOperations() = default;
    // Takes the lock until the returned guard goes; refuses with "请先结束并保存正在进行的录音" (the lock
    // released) while a local recording runs.
    [[nodiscard]] virtual Result<RecordingOperationsGuard> lock_recording_operations() = 0;
};

// The windows that show one account's data.
class AccountWindows {
  public:
    virtual ~AccountWindows() = default;
    // Closes "settings", "quick-add", "todo-editor", "note-image-preview", "export", "calendar" (leaving
    // the desktop layer first) and every "note-" window, and resets the image preview.
    virtual void close_account_windows() = 0;
};

// The transfer file's export and import, whose bodies sit above this layer; a claim that merges another
// store's data into an open profile goes through them. The store is held by the caller.
class TransferFiles {
  public:
    virtual ~TransferFiles() = default;
    // Writes the store's transfer file for `owner` into its "exports" folder; gives the file's path.
    [[nodiscard]] virtual std::expected<std::filesystem::path, store::StoreError> export_file(
        store::Store& store, const privacy::PrivacyLayer& privacy, std::string_view owner) const = 0;
    // Merges the file's records into the store when its owner is one of `owners`.
    [[nodiscard]] virtual std::expected<void, store::StoreError> import_file(
        store::Store& store, const privacy::PrivacyLayer& privacy, std::span<const std::uint8_t> bytes,
        const std::vector<std::string>& owners) const = 0;
};

// What the account-data commands need besides the `AppState`; every member outlives the command table.
struct AccountDataServices {
    const SignedInAccount& account;
    RecordingOperations& recording;
    AccountWindows& windows;
    const migration::RestoreJournal& journal;
    // Null in set-ups without the transfer file: a merge into an existing profile then refuses.
    const TransferFiles* transfer = nullptr;
};

// The signed-in account's data-space id; a `qaSubject` (even empty) is refused.
[[nodiscard]] Result<std::string> check_account_scope(const SignedInAccount& account, bool subject_given);

// Opens `profile` after its owner and recovery checks and puts it in the slot with `id`; the store it
// replaces is checkpointed, taken out of WAL mode and closed. `backup_wanted` asks for the automatic
// copy of an unclean previous exit, made under the store lock.
[[nodiscard]] Result<> activate_profile_store(AppState& state, std::string_view id,
                                              const std::filesystem::path& profile,
                                              const migration::RestoreJournal& journal, bool backup_wanted);

// Puts the locked data context ("session-locked") back in the slot; the id is cleared first, so a
// failed opening still leaves no data space open.
[[nodiscard]] Result<> reopen_store(AppState& state, const migration::RestoreJournal& journal);

// The claim state of the open data space: an offer of legacy or test-build data, else "ready" with the
// open store's counts. Holds the store lock only while counting.
[[nodiscard]] Result<store::AccountDataActivation> read_claim_state(AppState& state,
                                                                    const migration::RestoreJournal& journal);

// The body of `activate_account_data`; `backup_wanted` as for `activate_profile_store`.
[[nodiscard]] Result<store::AccountDataActivation> activate_account_data(AppState& state,
                                                                         const AccountDataServices& services,
                                                                         bool subject_given,
                                                                         bool backup_wanted);
// The body of `deactivate_account_data`.
[[nodiscard]] Result<> deactivate_account_data(AppState& state, const AccountDataServices& services);

// The reply of a command that opens or keeps an account's data space: the activation record, or the
// error text.
[[nodiscard]] CommandResult activation_reply(Result<store::AccountDataActivation> activation);

// `activate_account_data` {`qaSubject`?}: inline, any window, the `AppState` (key "state"). Replies
// `AccountDataActivation`. An unclean previous exit (from the start-up health, when registered) asks
// for a backup of the opened profile.
[[nodiscard]] Command activate_account_data_command(AccountDataServices services);
// `deactivate_account_data`: inline, any window, the `AppState` (key "state"); replies null.
[[nodiscard]] Command deactivate_account_data_command(AccountDataServices services);

}  // namespace quorvelle::commands
