#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/audio_capture.h"
#include "platform/audio_transcoder.h"
#include "platform/clock.h"
#include "platform/tray_control.h"
#include "recording/recording_service.h"
#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kCaptureUnavailableText = "无法读取麦克风：{}";
inline constexpr std::string_view kNoMicrophoneText = "未找到可用麦克风，请连接设备并检查 Windows 声音设置";
inline constexpr std::string_view kMicrophoneBusyText = "无法打开麦克风，请检查权限或设备是否被占用：{}";
inline constexpr std::string_view kFormatUnreadableText = "无法读取麦克风格式：{}";
inline constexpr std::string_view kFormatUnsupportedText = "当前麦克风的音频格式不受支持，请在 Windows 中选择其他麦克风";
inline constexpr std::string_view kCreatePartFileText = "无法创建录音文件：{}";
inline constexpr std::string_view kStartMicrophoneText = "无法启动麦克风，请检查设备权限：{}";
inline constexpr std::string_view kTimeLimitText = "已达到单次60分钟上限，录音已自动保存。";
inline constexpr std::string_view kSuspendedText = "录音因系统暂停而结束，已保留录制内容。";
inline constexpr std::string_view kMicrophoneLostText = "麦克风已断开或不可用：{}";
inline constexpr std::string_view kDiskWriteText = "录音写入失败，请检查磁盘空间：{}";
inline constexpr std::string_view kCheckpointText = "无法保存录音片段：{}";
inline constexpr std::string_view kPartialSavedText = "{}，已尝试保存录到的部分。";
inline constexpr std::string_view kFinishFailedText = "录音已保留在 {}，但整理文件失败：{}";
inline constexpr std::string_view kKeptAsWavText = "{} 已保存为无损 WAV 格式。";

inline constexpr std::uint32_t kMaxRecordingSeconds = 3600;

// Whether the recorder can read this source: float of 32 bits or integers of 16, 24 or 32 bits, 1 to 32
// channels, 8000 to 192000 Hz, frames at least as wide as their samples.
[[nodiscard]] bool capture_format_supported(const platform::CaptureFormat& format);

struct MixedPacket {
    std::vector<std::int16_t> samples;
    // The largest absolute value before scaling, 0 to 1.
    float level = 0;
};
// One 16-bit mono sample per frame: the channels' mean, clamped to -1…1, scaled by 32767 and truncated
// toward zero; a silent packet gives zeros and level 0. The format has been checked.
[[nodiscard]] MixedPacket mix_to_mono16(const platform::CapturePacket& packet, const platform::CaptureFormat& format);

// One write(2) of `bytes` to `fd` at its position: the bytes written, or the system's code. A test swaps
// it for one that fills up like a full disk.
using PartWrite = std::function<std::expected<std::size_t, std::error_code>(int fd, std::span<const std::uint8_t> bytes)>;

// What a recorder records with; shared, since the recorder thread outlives the command that started it.
struct RecorderDevices {
    std::shared_ptr<platform::AudioCapture> capture;
    // None keeps every recording as WAV.
    std::shared_ptr<platform::AudioTranscoder> transcoder;
    std::shared_ptr<platform::Clock> clock;
    PartWrite write = {};
};

// One recording as the start hands it to its thread.
struct RecorderJob {
    std::filesystem::path day_folder;
    std::string stem;
    SharedFlag stop;
    SharedFlag skip_conversion;
    std::shared_ptr<RecordingService> service;
    // Shows the badge while the microphone runs; none in set-ups without a tray.
    std::shared_ptr<platform::TrayControl> tray;
};

// The thread's body: captures into "{stem}.part.wav" until stopped, the hour is up, the computer slept
// or the device failed, renames it to "{stem}.wav" and, unless skipped, converts it to "{stem}.m4a".
// Reports only through the service; never throws.
void run_recorder(const RecorderJob& job, const RecorderDevices& devices);

}  // namespace quorvelle::recording
