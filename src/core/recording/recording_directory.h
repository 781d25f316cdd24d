#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/account_data_commands.h"
#include "commands/dispatcher.h"
#include "platform/file_manager.h"
#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kRecordingDirectoryFileName = "recording-directory.json";
inline constexpr std::string_view kDefaultRecordingFolderName = "录音";
inline constexpr std::string_view kRecordingSettingBusyText = "录音位置设置正忙";
inline constexpr std::string_view kRecordingSettingUnreadableText = "录音位置设置读取失败：{}";
inline constexpr std::string_view kRecordingFolderNotAbsoluteText = "请选择有效的录音文件夹绝对路径";
inline constexpr std::string_view kRecordingFolderUnreachableText = "无法访问录音文件夹：{}";
inline constexpr std::string_view kRecordingFolderNotFolderText = "请选择文件夹作为录音保存位置";
inline constexpr std::string_view kRecordingFolderNotWritableText = "录音文件夹不可写：{}";
inline constexpr std::string_view kRecordingProbeCleanupText = "录音文件夹写入校验清理失败：{}";
inline constexpr std::string_view kRecordingSettingNotSavedText = "录音位置未更改，保存设置失败：{}";
inline constexpr std::string_view kOpenRecordingFolderFailedText = "无法打开录音目录：{}";
inline constexpr std::string_view kWriteProbeText = "recording directory check";

// The machine's recording root setting, shared by every account.
struct Directories {
    // The folder chosen last, canonical; none while the user never chose one.
    std::optional<std::filesystem::path> current;
    // Every root a later choice replaced, in the order of replacement; only ever grows.
    std::vector<std::filesystem::path> previous;

    friend bool operator==(const Directories&, const Directories&) = default;
};

// The file's text: an object with `current` (string or null) and `previous` (array of strings), or an
// array of those two values. Missing keys are empty, other keys skipped; a repeated key, a wrong type
// or anything but white space after the value is an error (the message alone, without the sentence).
[[nodiscard]] Result<Directories> parse_recording_directories(std::string_view text);
// {"current":…,"previous":[…]}, compact, in that order.
[[nodiscard]] std::string recording_directories_to_json(const Directories& directories);

// The setting of "recording-directory.json" in `app_data`: served from the process's one cached entry
// when it was read for this folder, otherwise read (a missing file is the empty setting) and cached.
// "录音位置设置读取失败：{}" for an unreadable or malformed file, which is not cached.
[[nodiscard]] Result<Directories> load_recording_directories(const std::filesystem::path& app_data);
// "录音" in `data_dir`; never stored, so it follows the data folder.
[[nodiscard]] std::filesystem::path default_recording_root(const std::filesystem::path& data_dir);
// `current`, else the default root. Neither creates nor checks a folder.
[[nodiscard]] Result<std::filesystem::path> recording_root(const std::filesystem::path& app_data,
                                                           const std::filesystem::path& data_dir);
// The root, the former roots in order, then the default root; later equal paths dropped. Never empty.
[[nodiscard]] Result<std::vector<std::filesystem::path>> recording_roots(const std::filesystem::path& app_data,
                                                                         const std::filesystem::path& data_dir);

// Writes the probe's bytes to the open file; the system's code of the first failure. A test swaps it
// for one that fails, since root writes into folders whatever their mode.
using ProbeWrite = std::function<std::error_code(int fd, std::string_view bytes)>;

// Makes `directory` the recording root (the caller holds the recording-operations lock and has made
// sure no recording is busy): absolute, canonical, a folder that takes a file, remembered with the old
// root added to `previous`. Choosing the current root again writes nothing. The root as display text.
[[nodiscard]] Result<std::string> change_recording_directory(const std::filesystem::path& app_data,
                                                             const std::filesystem::path& data_dir,
                                                             std::string_view directory,
                                                             const ProbeWrite& write = {});

// `recording_directory`, `set_recording_directory` {`directory`} and `open_recording_directory`, over the
// `AppState` (key "state") and the `AppDataFolder` (key "appData"). The change holds `recording` (the
// lock that refuses while a recording runs) for its whole run.
[[nodiscard]] commands::Command recording_directory_command();
[[nodiscard]] commands::Command set_recording_directory_command(commands::RecordingOperations& recording);
[[nodiscard]] commands::Command open_recording_directory_command(platform::FileManager& file_manager);

}  // namespace quorvelle::recording
