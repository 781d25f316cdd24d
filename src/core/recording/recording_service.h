#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/account_data_commands.h"
#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kRecordingActiveText = commands::kRecordingActiveText;

// A flag shared by reference between the service and the recorder thread; written under the service
// mutex, read by the recorder without it.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;
[[nodiscard]] SharedFlag new_shared_flag();

// Everything known of the one recording. A start assigns a whole new value, so the flags a stop set
// for an earlier recording never reach a later one.
struct RecordingState {
    // The data space that was open at the start (64 hexadecimal digits).
    std::string owner_key;
    // "" (read as "idle"), "idle", "starting", "recording", "saving", "saved" or "error".
    std::string phase;
    std::string session_id;
    // Empty until the phase is "saved".
    std::string file_name;
    // The day folder as shown to the user.
    std::string directory;
    std::string warning;
    std::string error;
    double seconds = 0;
    // Peak of the last audio packet, 0 to 1.
    float level = 0;
    // The day folder itself.
    std::filesystem::path folder;
    SharedFlag stop = new_shared_flag();
    SharedFlag skip_conversion = new_shared_flag();
};

// The process's one recording service. The lock order is the recording-operations lock, then the store
// guard, then `mutex`; the recorder thread takes only `mutex`.
struct RecordingService {
    std::mutex mutex;
    // Behind `mutex`.
    RecordingState current;
};

// The empty service of the set-up: phase "", texts empty, numbers 0, two fresh flags down.
[[nodiscard]] std::shared_ptr<RecordingService> new_recording_service();

// The reply of the recording commands.
struct RecordingStatus {
    std::string phase = "idle";
    std::string session_id;
    double seconds = 0;
    float level = 0;
    std::string file_name;
    std::string directory;
    std::string warning;
    std::string error;

    friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
};

// {"phase","sessionId","seconds","level","fileName","directory","warning","error"} in that order, every
// text written even when empty; a number that is not finite is null.
[[nodiscard]] std::string recording_status_to_json_text(const RecordingStatus& status);

// True for "starting", "recording" and "saving"; every other text (the empty one too) is not busy. The
// caller holds the service mutex.
[[nodiscard]] bool recording_busy(std::string_view phase);
// The same for the service; waits for its mutex.
[[nodiscard]] bool recording_busy(RecordingService& service);
// Refuses "请先结束并保存正在进行的录音" while the service is busy. The caller holds the
// recording-operations lock for as long as the work this guards.
[[nodiscard]] Result<> ensure_no_active_recording(RecordingService& service);

// The service's recording when its day folder lies inside `account_folder` (compared by path
// components), otherwise the idle status, so one account's status never shows another's recording.
// An empty or relative `account_folder` gives the idle status.
[[nodiscard]] RecordingStatus recording_status_for_dir(RecordingService& service,
                                                       const std::filesystem::path& account_folder);
// True when both paths have the same components after lexical normalisation; a trailing separator
// does not count.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Only the phase, and only a busy one ("idle" otherwise); for callers without an account folder.
[[nodiscard]] RecordingStatus recording_phase_status(RecordingService& service);
// Asks the current recorder to end: sets the skip-conversion flag first when asked, then the stop flag,
// so a recorder that sees the stop also sees the skip. Never waits for the recorder.
void request_recorder_stop(RecordingService& service, bool skip_conversion);

inline constexpr std::size_t kWavHeaderSize = 44;
// The largest data length whose RIFF length (data length + 36) still fits 32 bits.
inline constexpr std::uint64_t kMaxWavDataLength = 0xFFFFFFFFu - 36;
// The header of a mono 16-bit PCM WAV file with `data_length` bytes of samples, little-endian. A longer
// data length is written as `kMaxWavDataLength` instead of wrapping round to a short one.
[[nodiscard]] std::array<std::uint8_t, kWavHeaderSize> write_wav_header(std::uint32_t sample_rate,
                                                                        std::uint64_t data_length);

// The process-wide lock that serialises recording-file operations: a start, a status request, a stop,
// a rename, a reveal or play, a change of the recording root, a restore, the data-home move, account
// activation and deactivation each hold it for their whole run.
class RecordingOperationsLock final : public commands::RecordingOperations {
  public:
    explicit RecordingOperationsLock(std::shared_ptr<RecordingService> service)
        : service_(std::move(service)) {}

    // The bare lock, held until the guard goes. A holder that leaves by an exception releases it.
    [[nodiscard]] commands::RecordingOperationsGuard lock_without_busy_check();
    // `lock_without_busy_check` followed by `ensure_no_active_recording`; a refusal keeps no lock.
    Result<commands::RecordingOperationsGuard> lock_recording_operations() override;

  private:
    std::shared_ptr<RecordingService> service_;
    std::shared_ptr<std::mutex> operations_ = std::make_shared<std::mutex>();
};

}  // namespace quorvelle::recording
