#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/recording_operations_guard.h"
#include "store/data_home_move.h"
#include "util/result.h"

namespace quorvelle::commands {

// What the manual move needs of the running program.
class DataHomeMoveHost {
  public:
    virtual ~DataHomeMoveHost() = default;

    // Takes the recording-operations lock until the returned guard goes and refuses while a recording runs.
    [[nodiscard]] virtual Result<RecordingOperationsGuard> hold_recording_operations() = 0;
    // The store guard and the data-space check; true when an account data space is open.
    [[nodiscard]] virtual Result<bool> account_data_space_open() = 0;
    [[nodiscard]] virtual std::filesystem::path current_data_dir() = 0;
    [[nodiscard]] virtual std::filesystem::path app_data_dir() = 0;
    // Opens the placeholder store in `hold`; the error is the store error's text.
    [[nodiscard]] virtual Result<> open_placeholder(const std::filesystem::path& hold) = 0;

    struct HandOverFailure {
        std::string backup_error;  // the manual backup's error; the store stays as it was
    };
    // Under the store lock: checkpoint, the manual backup when an account is open, the account id taken
    // out, single-file journal, the placeholder in the slot. Gives the account id that was open.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, HandOverFailure> hand_over_store() = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
    // Whether `account`'s profile under `target` resolves, is the account's and opens healthy.
    [[nodiscard]] virtual Result<> check_account_profile(const std::filesystem::path& target,
                                                         const std::string& account) = 0;
    // Opens "session-locked" of `folder`, makes it the data folder and activates `account` there.
    [[nodiscard]] virtual Result<> reopen_at(const std::filesystem::path& folder,
                                             const std::optional<std::string>& account) = 0;
    // The store guard again, the privacy status recomputed and "privacy-changed" emitted.
    [[nodiscard]] virtual Result<> after_reopen() = 0;
};

// The body of `plan_data_home_directory`: the display form of the folder a move would use.
[[nodiscard]] Result<std::string> plan_data_home_command(DataHomeMoveHost& host,
                                                         const std::filesystem::path& parent);
// The body of `migrate_data_directory`: the display form of the data home after the move.
[[nodiscard]] Result<std::string> migrate_data_directory(DataHomeMoveHost& host,
                                                         const std::filesystem::path& parent,
                                                         const store::MoveOptions& options = {});

}  // namespace quorvelle::commands
