#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "platform/file_manager.h"
#include "recording/recording_service.h"
#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kRecordingReopenText = "账号已切换，请重新打开录音";
inline constexpr std::string_view kInvalidStemText = "名称不能为空，不能使用特殊字符或系统保留名称，最多120个字";
inline constexpr std::string_view kStemTakenText = "该日期已有同名录音，请换个名称";
inline constexpr std::string_view kRenameFailedText = "重命名失败，请关闭正在播放的文件后重试";
// File names here hold at most 255 bytes, fewer than 120 characters of Chinese text take.
inline constexpr std::string_view kNameTooLongText = "名称过长，请缩短后重试";
inline constexpr std::string_view kPlayerFailedText = "无法打开播放器，请在录音文件夹中手动播放";
inline constexpr std::size_t kMaxStemLength = 120;

// `new_stem` with the white space at both ends removed, when what is left is a usable file stem on
// every desktop: not empty, at most 120 characters, no final ".", no control character nor
// < > : " / \ | ? *, and not a device name (CON, PRN, AUX, NUL, COM1–9, LPT1–9) before its first ".".
[[nodiscard]] std::optional<std::string> checked_recording_stem(std::string_view new_stem);

// Runs `work` with the recording-operations lock held, once the open account data space is still the
// one whose owner key the caller copied before waiting for the lock; otherwise the store guard's
// refusal or "账号已切换，请重新打开录音".
[[nodiscard]] commands::CommandResult in_recording_frame(commands::AppState& state, RecordingOperationsLock& lock,
                                                         const std::string& owner_key,
                                                         const std::function<commands::CommandResult()>& work);

// `rename_local_recording` {phone?, day, fileName, newStem} and `open_recording_location` {phone?, day?,
// fileName?, play}, over the `AppState` ("state"), the `RecordingService` ("recorder"), the
// `AppDataFolder` ("appData") and, for playing, the `platform::Opener` ("opener"). A recording is found
// by the account's owner key in the current root and every former one; a rename never replaces a file.
[[nodiscard]] commands::Command rename_local_recording_command(RecordingOperationsLock& lock);
[[nodiscard]] commands::Command open_recording_location_command(RecordingOperationsLock& lock,
                                                                platform::FileManager& file_manager);

}  // namespace quorvelle::recording
