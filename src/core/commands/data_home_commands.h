#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/account_data_commands.h"
#include "commands/app_state.h"
#include "commands/data_home_move_command.h"
#include "commands/dispatcher.h"
#include "migration/restore_journal.h"
#include "platform/file_manager.h"
#include "util/result.h"

namespace quorvelle::commands {

inline constexpr std::string_view kOpenDataDirectoryFailedText = "无法打开数据目录：{}";

// The program's fixed app data folder, which holds the pointer to the data home; registered at set-up.
struct AppDataFolder {
    std::filesystem::path path;
};

// What the data-home commands need besides the `AppState`; every member outlives the command table.
struct DataHomeServices {
    const SignedInAccount& account;
    RecordingOperations& recording;
    const migration::RestoreJournal& journal;
    platform::FileManager& file_manager;
    // The pause that lets the released database files close; a test may shorten it.
    std::function<void(std::chrono::milliseconds)> pause;
};

// The running program as the manual move sees it: the `AppState`'s store slot and folders, the
// recording-operations lock, the signed-in account and the events of the pages.
class AppDataHomeMoveHost final : public DataHomeMoveHost {
  public:
    AppDataHomeMoveHost(AppState& state, AppHandle& app, std::filesystem::path app_data,
                        const DataHomeServices& services);
    ~AppDataHomeMoveHost() override;

    [[nodiscard]] Result<RecordingOperationsGuard> hold_recording_operations() override;
    [[nodiscard]] Result<bool> account_data_space_open() override;
    [[nodiscard]] std::filesystem::path current_data_dir() override;
    [[nodiscard]] std::filesystem::path app_data_dir() override;
    [[nodiscard]] Result<> open_placeholder(const std::filesystem::path& hold) override;
    [[nodiscard]] std::expected<std::optional<std::string>, HandOverFailure> hand_over_store() override;
    void pause(std::chrono::milliseconds duration) override;
    [[nodiscard]] Result<> check_account_profile(const std::filesystem::path& target,
                                                 const std::string& account) override;
    [[nodiscard]] Result<> reopen_at(const std::filesystem::path& folder,
                                     const std::optional<std::string>& account) override;
    [[nodiscard]] Result<> after_reopen() override;

  private:
    AppState& state_;
    AppHandle& app_;
    std::filesystem::path app_data_;
    const DataHomeServices& services_;
    // Opened by `open_placeholder`, handed to the slot by `hand_over_store`.
    std::optional<store::Store> placeholder_;
};

// `data_directory`: inline, any window, the `AppState` (key "state"); the data home as display text.
[[nodiscard]] Command data_directory_command();
// `plan_data_home_directory` {`parentDirectory`}: inline, any window, the `AppState` and the
// `AppDataFolder` (key "appData"); the folder a move into `parentDirectory` would use, as display text.
[[nodiscard]] Command plan_data_home_directory_command(DataHomeServices services);
// `migrate_data_directory` {`parentDirectory`}: inline, any window, the `AppState` and the
// `AppDataFolder` (key "appData"); the data home in use afterwards, as display text.
[[nodiscard]] Command migrate_data_directory_command(DataHomeServices services);
// `open_data_directory`: inline, any window, the `AppState`; the file manager on the data home, null.
[[nodiscard]] Command open_data_directory_command(platform::FileManager& file_manager);

}  // namespace quorvelle::commands
