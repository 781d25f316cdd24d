#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "recording/recorder.h"
#include "recording/recording_service.h"
#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kRecordingAlreadyBusyText = "已有录音正在进行或保存，请稍候";
inline constexpr std::string_view kCreateDayFolderText = "无法创建录音文件夹：{}";
inline constexpr std::string_view kTooManyStemsText = "同一时间的录音文件过多，请稍后重试";
inline constexpr std::string_view kThreadStartText = "无法启动录音：{}";
inline constexpr std::string_view kRecoveredReportText = "已恢复 {} 个上次中断的录音文件，可打开文件夹查看。";
inline constexpr std::string_view kRecoveredSuffix = "_已恢复.wav";
inline constexpr std::string_view kPartWavSuffix = ".part.wav";

// Repairs every "Quorvelle录音_….part.wav" left in `day_folder` (header matching the whole file, cut to
// whole samples) and renames it to "…_已恢复.wav"; a file too short, not a WAV of ours, or whose
// recovered name exists is left alone. The new names in listing order; a missing folder gives none.
[[nodiscard]] Result<std::vector<std::string>> recover_interrupted_recordings(const std::filesystem::path& day_folder);

// "Quorvelle录音_{YYYYmmdd_HHMMSS}", else with "_1" … "_999", of the first free stem in `day_folder`: one
// with none of its ".wav", ".m4a", ".part.wav" and ".part.m4a".
[[nodiscard]] Result<std::string> free_recording_stem(const std::filesystem::path& day_folder, std::string_view base);

// What the start records with, and the wall clock that names the files and the day.
struct RecordingCommandServices {
    RecorderDevices devices;
    std::function<std::chrono::system_clock::time_point()> wall_clock = [] { return std::chrono::system_clock::now(); };
};

// `start_local_recording` {phone}, `local_recording_status` {phone?} and `stop_local_recording` {phone?},
// over the `AppState` ("state"), the `RecordingService` ("recorder") and the `AppDataFolder` ("appData").
// `lock` is the process's recording-operations lock.
[[nodiscard]] commands::Command start_local_recording_command(RecordingOperationsLock& lock,
                                                              RecordingCommandServices services);
[[nodiscard]] commands::Command local_recording_status_command(RecordingOperationsLock& lock);
[[nodiscard]] commands::Command stop_local_recording_command(RecordingOperationsLock& lock);

}  // namespace quorvelle::recording
