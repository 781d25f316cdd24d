/*
 * Holds the state of the one recording and answers from it whether the recorder is busy, what
 * status an account may see and how a stop is passed on; it also builds the WAV header. Functions
 * that take the service lock its mutex for a short read or write. The recording-operations lock is
 * a separate, outer mutex, held over a whole file operation, and it is what keeps a "not busy"
 * answer true after the service mutex is released.
 */
#include "recording/recording_service.h"

#include <algorithm>
#include <vector>

#include "json/writer.h"
#include "util/result.h"

namespace quorvelle::recording {

namespace fs = std::filesystem;

SharedFlag new_shared_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

std::shared_ptr<RecordingService> new_recording_service() {
    return std::make_shared<RecordingService>();
}

std::string recording_status_to_json_text(const RecordingStatus& status) {
    static constexpr json::MemberName kPhase{"phase"}, kSessionId{"sessionId"}, kSeconds{"seconds"},
        kLevel{"level"}, kFileName{"fileName"}, kDirectory{"directory"}, kWarning{"warning"}, kError{"error"};
    json::TextWriter out;
    out.begin_object();
    out.key(kPhase);
    out.string(status.phase);
    out.key(kSessionId);
    out.string(status.session_id);
    out.key(kSeconds);
    out.float64(status.seconds);
    out.key(kLevel);
    out.float64(status.level);
    out.key(kFileName);
    out.string(status.file_name);
    out.key(kDirectory);
    out.string(status.directory);
    out.key(kWarning);
    out.string(status.warning);
    out.key(kError);
    out.string(status.error);
    out.end_object();
    return out.take();
}

bool recording_busy(std::string_view phase) {
    return phase == "starting" || phase == "recording" || phase == "saving";
}

// Hands the phase to the other overload, which takes no lock: the mutex is not recursive, so code
// that already holds it must call that one.
bool recording_busy(RecordingService& service) {
    std::lock_guard held(service.mutex);
    return recording_busy(service.current.phase);
}

Result<> ensure_no_active_recording(RecordingService& service) {
    if (recording_busy(service))
        return std::unexpected(std::string(kRecordingActiveText));
    return {};
}

namespace {

// The components of a normalised absolute path, without the empty last one of a trailing separator.
std::vector<fs::path> components_of(const fs::path& path) {
    // Works on the text alone and asks nothing of the disk, so symbolic links are not resolved.
    // "/a/x/../b/" becomes "/", "a", "b" once the empty last part is dropped.
    std::vector<fs::path> parts;
    for (const auto& part : path.lexically_normal())
        parts.push_back(part);
    if (!parts.empty() && parts.back().empty())
        parts.pop_back();
    return parts;
}

// True when `inner` is `outer` or lies below it; "/a/b1" is not inside "/a/b".
bool lies_inside(const fs::path& inner, const fs::path& outer) {
    // A service that has recorded nothing has an empty folder, which is not absolute and so lies
    // inside no account folder.
    if (outer.empty() || !outer.is_absolute() || !inner.is_absolute())
        return false;
    const auto outer_parts = components_of(outer);
    const auto inner_parts = components_of(inner);
    // The size test must come first, because `std::equal` reads as many parts of `inner` as
    // `outer` has. "/a/b/day" has four parts, and its first three equal those of "/a/b".
    return inner_parts.size() >= outer_parts.size() &&
           std::equal(outer_parts.begin(), outer_parts.end(), inner_parts.begin());
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
    return components_of(a) == components_of(b);
}

RecordingStatus recording_status_for_dir(RecordingService& service, const fs::path& account_folder) {
    // The whole status is copied under one hold of the mutex, so its fields belong to the same
    // moment.
    std::lock_guard held(service.mutex);
    const RecordingState& now = service.current;
    if (!lies_inside(now.folder, account_folder))
        return {};
    return RecordingStatus{.phase = now.phase.empty() ? "idle" : now.phase,
                           .session_id = now.session_id,
                           .seconds = now.seconds,
                           .level = now.level,
                           .file_name = now.file_name,
                           .directory = now.directory,
                           .warning = now.warning,
                           .error = now.error};
}

RecordingStatus recording_phase_status(RecordingService& service) {
    std::lock_guard held(service.mutex);
    if (!recording_busy(service.current.phase))
        return {};
    // The other fields keep their defaults, so no name or folder reaches a caller that has not
    // said which account it asks for.
    return RecordingStatus{.phase = service.current.phase};
}

void request_recorder_stop(RecordingService& service, bool skip_conversion) {
    // A start replaces `current` together with its flags, so holding the mutex makes both stores
    // reach the same recording.
    std::lock_guard held(service.mutex);
    // Sequentially consistent stores in this order: a recorder that reads the stop reads the skip too.
    if (skip_conversion)
        service.current.skip_conversion->store(true);
    service.current.stop->store(true);
}

namespace {

// Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Writes the characters without a terminating zero; the caller provides the room.
void put_text(std::uint8_t* at, std::string_view text) {
    std::copy(text.begin(), text.end(), at);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderSize> write_wav_header(std::uint32_t sample_rate, std::uint64_t data_length) {
    // Limited before the cast, which alone would turn a length of 4294967306 into 10.
    const auto length = static_cast<std::uint32_t>(std::min(data_length, kMaxWavDataLength));
    std::array<std::uint8_t, kWavHeaderSize> header{};
    std::uint8_t* out = header.data();
    put_text(out, "RIFF");
    // The RIFF length leaves out its own first eight bytes, so 36 of the 44 header bytes count:
    // 1000 bytes of samples give 1036.
    put_u32(out + 4, length + 36);
    put_text(out + 8, "WAVEfmt ");
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);
    put_u16(out + 22, 1);
    put_u32(out + 24, sample_rate);
    // Bytes per second, at two bytes per mono sample: 16000 samples a second give 32000.
    put_u32(out + 28, sample_rate * 2);
    put_u16(out + 32, 2);
    put_u16(out + 34, 16);
    put_text(out + 36, "data");
    put_u32(out + 40, length);
    return header;
}

commands::RecordingOperationsGuard RecordingOperationsLock::lock_without_busy_check() {
    std::unique_lock held(*operations_);
    // The guard keeps the mutex it locks alive as long as it is held.
    return commands::RecordingOperationsGuard(
        [held = std::move(held), keep = operations_]() mutable { held.unlock(); });
}

Result<commands::RecordingOperationsGuard> RecordingOperationsLock::lock_recording_operations() {
    // The lock is taken before the busy test. The other way round, a recording could start between
    // the test and the lock.
    auto held = lock_without_busy_check();
    if (auto idle = ensure_no_active_recording(*service_); !idle)
        return std::unexpected(std::move(idle.error()));
    return held;
}

}  // namespace quorvelle::recording
