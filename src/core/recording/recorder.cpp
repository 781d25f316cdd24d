/*
 * Records the default microphone and reports progress through the state in RecordingService.
 * Packets are mixed to 16-bit mono and appended to a part file, whose WAV header is refreshed
 * about once a second so that a crash leaves a header covering nearly all the samples. When the
 * loop ends, the part file gets its last header, is closed and renamed, and may then be converted
 * to M4A. The phase goes from "recording" through "saving" to "saved", or to "error" when the
 * start or the finish fails.
 */
#include "recording/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "util/descriptor.h"
#include "util/io_errors.h"

namespace quorvelle::recording {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

std::string with_detail(std::string_view text, const std::string& detail) {
    return fmt::format(fmt::runtime(text), detail);
}

std::string with_error(std::string_view text, const std::error_code& error) {
    return with_detail(text, util::io_error_text(error));
}

std::expected<std::size_t, std::error_code> system_write(int fd, std::span<const std::uint8_t> bytes) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0)
        return std::unexpected(last_error());
    return static_cast<std::size_t>(written);
}

// Renames without replacing a file that appeared under the new name meanwhile.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return last_error();
    return {};
}

// Divides integers by the size of their negative range, so 16-bit 16384 gives 0.5 and -32768 gives
// -1. Floats pass unscaled and may exceed 1 until the mixer clamps them. memcpy is used because
// samples in a packet need not be aligned.
double normalised(const std::uint8_t* at, const platform::CaptureFormat& format) {
    double value = 0;
    if (format.encoding == platform::SampleEncoding::Float) {
        float sample = 0;
        std::memcpy(&sample, at, sizeof sample);
        value = sample;
    } else if (format.bits_per_sample == 16) {
        std::int16_t sample = 0;
        std::memcpy(&sample, at, sizeof sample);
        value = sample / 32768.0;
    } else if (format.bits_per_sample == 24) {
        // The three bytes go to the top of a signed 32-bit integer, which keeps the sign.
        const std::uint32_t bits = (std::uint32_t(at[0]) << 8) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 24);
        // Bytes 00 00 40 become 0x40000000, which divided by 2^31 gives 0.5; 00 00 80 becomes the
        // lowest 32-bit value and gives -1.
        value = static_cast<std::int32_t>(bits) / 2147483648.0;
    } else {
        std::int32_t sample = 0;
        std::memcpy(&sample, at, sizeof sample);
        value = sample / 2147483648.0;
    }
    // A float sample can be NaN, which would pass through the mixer's clamp and make the cast to
    // int16_t undefined.
    return std::isfinite(value) ? value : 0.0;
}

// The open part file and what has been written to it.
class PartFile {
  public:
    // Only stores its arguments; create() opens the file and must succeed before append,
    // checkpoint or close, which dereference file_.
    PartFile(fs::path path, std::uint32_t sample_rate, PartWrite write)
        : path_(std::move(path)), sample_rate_(sample_rate), write_(std::move(write)) {}

    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] std::uint64_t data_length() const { return data_length_; }
    
    Result<> create() {
        // O_EXCL turns an existing part file of the same stem into an error instead of overwriting
        // it.
        file_.emplace(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!file_->valid())
            return std::unexpected(with_error(kCreatePartFileText, last_error()));
        // Written with length 0 through write_all, which moves the file position past the header
        // to where the first samples go; the checkpoint that follows flushes it.
        const auto header = write_wav_header(sample_rate_, 0);
        if (auto written = write_all(header); written)
            return std::unexpected(with_error(kCheckpointText, written));
        return checkpoint();
    }

    // Appends the samples; on failure keeps only whole samples, so the header can match the file.
    Result<> append(const std::vector<std::int16_t>& samples) {
        std::vector<std::uint8_t> bytes(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // WAV samples are little-endian, so the low byte goes first: -2 is 0xFFFE and is
            // stored as FE FF.
            const auto value = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        std::size_t done = 0;
        const std::error_code failure = write_all(bytes, &done);
        // Counts only complete two-byte samples. If 5 of 8 bytes were written before a failure,
        // the length grows by 4, then the stray byte is cut off and the position moved to the new
        // end.
        data_length_ += done - done % 2;
        if (failure) {
            if (done % 2 != 0 && ::ftruncate(file_->get(), static_cast<off_t>(kWavHeaderSize + data_length_)) == 0)
                (void)::lseek(file_->get(), 0, SEEK_END);
            return std::unexpected(with_error(kDiskWriteText, failure));
        }
        return {};
    }

    // The header for the length so far, written in place, and the file flushed to disk.
    Result<> checkpoint() {
        const auto header = write_wav_header(sample_rate_, data_length_);
        // pwrite at offset 0 leaves the file position alone, so the next append still continues
        // after the last sample.
        if (::pwrite(file_->get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
            return std::unexpected(with_error(kCheckpointText, errno ? last_error() : std::make_error_code(std::errc::io_error)));
        if (::fsync(file_->get()) != 0)
            return std::unexpected(with_error(kCheckpointText, last_error()));
        return {};
    }

    Result<> close() {
        if (auto closed = file_->close(); closed)
            return std::unexpected(with_error(kCheckpointText, closed));
        return {};
    }

  private:
    // Repeats the writer until all bytes are out, since one call may take only some. Interruptions
    // are retried, a write of 0 bytes counts as a full disk so the loop cannot spin, and `done`
    // receives the bytes written even on failure.
    std::error_code write_all(std::span<const std::uint8_t> bytes, std::size_t* done = nullptr) {
        std::size_t offset = 0;
        std::error_code failure;
        while (offset < bytes.size()) {
            auto written = write_(file_->get(), bytes.subspan(offset));
            if (!written) {
                if (written.error() == std::errc::interrupted)
                    continue;
                failure = written.error();
                break;
            }
            if (*written == 0) {
                failure = std::make_error_code(std::errc::no_space_on_device);
                break;
            }
            offset += *written;
        }
        if (done != nullptr)
            *done = offset;
        return failure;
    }

    fs::path path_;
    std::uint32_t sample_rate_;
    PartWrite write_;
    std::optional<util::Descriptor> file_;
    std::uint64_t data_length_ = 0;
};

// Runs `change` with the service locked, so several fields change as one step for readers that
// take the same mutex; keep the callback short.
void publish(RecordingService& service, const std::function<void(RecordingState&)>& change) {
    std::lock_guard held(service.mutex);
    change(service.current);
}

void publish_error(RecordingService& service, std::string text) {
    publish(service, [&](RecordingState& state) {
        state.phase = "error";
        state.error = std::move(text);
        state.level = 0;
    });
}

std::string opening_text(const platform::CaptureError& error) {
    switch (error.failure) {
    case platform::CaptureFailure::NoMicrophone:
        return std::string(kNoMicrophoneText);
    case platform::CaptureFailure::OpenFailed:
        return with_detail(kMicrophoneBusyText, error.detail);
    case platform::CaptureFailure::FormatUnreadable:
        return with_detail(kFormatUnreadableText, error.detail);
    case platform::CaptureFailure::StartFailed:
        return with_detail(kStartMicrophoneText, error.detail);
    case platform::CaptureFailure::Unavailable:
        break;
    }
    return with_detail(kCaptureUnavailableText, error.detail);
}

// Each mono sample takes 2 bytes, so 96000 bytes at 48000 Hz are 1.0 second.
double seconds_of(std::uint64_t data_length, std::uint32_t sample_rate) {
    return static_cast<double>(data_length) / (static_cast<double>(sample_rate) * 2.0);
}

// "{stem}.wav" converted to "{stem}.m4a": the M4A's name, or none when the WAV stays (nothing of the
// conversion is left behind then).
std::optional<fs::path> convert_to_m4a(const fs::path& wav, platform::AudioTranscoder* transcoder) {
    if (transcoder == nullptr)
        return std::nullopt;
    const fs::path stem = wav.parent_path() / wav.stem();
    const fs::path part = fs::path(stem.string() + ".part.m4a");
    const fs::path m4a = fs::path(stem.string() + ".m4a");
    {
        // Claims the part name with an empty file; if the name is taken, the conversion is given
        // up. The inner scope closes the descriptor before the transcoder works on the path.
        util::Descriptor created(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!created.valid())
            return std::nullopt;
    }
    // The WAV is deleted only after the M4A has its final name, so a complete recording exists
    // under one of the two names throughout. A failed conversion or a taken M4A name drops the
    // part file instead.
    if (transcoder->transcode_to_m4a(wav, part) && !rename_no_replace(part, m4a)) {
        (void)::unlink(wav.c_str());
        return m4a;
    }
    (void)::unlink(part.c_str());
    return std::nullopt;
}

}  // namespace

bool capture_format_supported(const platform::CaptureFormat& format) {
    const bool samples = format.encoding == platform::SampleEncoding::Float
                             ? format.bits_per_sample == 32
                             : format.encoding == platform::SampleEncoding::Integer &&
                                   (format.bits_per_sample == 16 || format.bits_per_sample == 24 ||
                                    format.bits_per_sample == 32);
    // The block_align condition keeps mix_to_mono16 inside each frame and its divisor above zero:
    // stereo at 24 bits needs 2 x 3 = 6 bytes, so 8 with padding passes and 4 does not.
    return samples && format.channels >= 1 && format.channels <= 32 && format.sample_rate >= 8000 &&
           format.sample_rate <= 192000 &&
           format.block_align >= std::uint32_t(format.channels) * (format.bits_per_sample / 8u);
}

MixedPacket mix_to_mono16(const platform::CapturePacket& packet, const platform::CaptureFormat& format) {
    MixedPacket mixed;
    mixed.samples.assign(packet.frames, 0);
    const std::size_t width = format.bits_per_sample / 8u;
    if (packet.silent || packet.bytes.empty() || format.channels == 0)
        return mixed;
    // Data shorter than announced leaves zeros at the end: 480 frames with 1600 bytes at 4 bytes
    // per frame mix 400 and keep 80 silent.
    const std::size_t frames = std::min<std::size_t>(packet.frames, packet.bytes.size() / format.block_align);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::uint8_t* at = packet.bytes.data() + frame * format.block_align;
        double sum = 0;
        for (std::size_t channel = 0; channel < format.channels; ++channel)
            sum += normalised(at + channel * width, format);
        // Channel values 0.5 and 0.25 average to 0.375, which counts toward the level and, once
        // 12287.625 is truncated, gives the sample 12287.
        const double value = std::clamp(sum / format.channels, -1.0, 1.0);
        mixed.level = std::max(mixed.level, static_cast<float>(std::abs(value)));
        mixed.samples[frame] = static_cast<std::int16_t>(std::clamp(std::trunc(value * 32767.0), -32768.0, 32767.0));
    }
    return mixed;
}

void run_recorder(const RecorderJob& job, const RecorderDevices& devices) {
    RecordingService& service = *job.service;
    if (!devices.capture || !devices.clock) {
        publish_error(service, std::string(kNoMicrophoneText));
        return;
    }
    platform::Clock& clock = *devices.clock;
    auto opened = devices.capture->open_default_input();
    if (!opened) {
        publish_error(service, opening_text(opened.error()));
        return;
    }
    // Refers into `opened`, so it must not be used after opened->reset() below.
    platform::CaptureStream& stream = **opened;
    const platform::CaptureFormat format = stream.format();
    if (!capture_format_supported(format)) {
        publish_error(service, std::string(kFormatUnsupportedText));
        return;
    }
    PartFile part(job.day_folder / (job.stem + ".part.wav"), format.sample_rate,
                  devices.write ? devices.write : PartWrite(system_write));
    if (auto created = part.create(); !created) {
        publish_error(service, std::move(created.error()));
        return;
    }
    if (auto started = stream.start(); !started) {
        // The part file holds its header; a later recovery names it.
        (void)part.close();
        publish_error(service, opening_text(started.error()));
        return;
    }
    publish(service, [](RecordingState& state) { state.phase = "recording"; });
    if (job.tray)
        job.tray->set_tray_recording_badge(true);

    const auto start = clock.now();
    auto last_checkpoint = start;
    auto last_round = start;
    const auto limit = std::chrono::seconds(kMaxRecordingSeconds);
    std::string warning;
    std::optional<std::string> failure;
    while (!failure) {
        if (job.stop->load())
            break;
        const auto round = clock.now();
        if (round - start >= limit) {
            warning = kTimeLimitText;
            break;
        }
        // Rounds normally follow an 8 ms sleep, so a gap above 5 s is taken for a suspended
        // computer. The recording ends before another packet is read.
        if (round - last_round > 5s) {
            warning = kSuspendedText;
            break;
        }
        last_round = round;
        // Drains the waiting packets, then leaves for the checkpoint and the sleep. The stop flag
        // and limit are tested before each packet, so a steady supply cannot hold the loop.
        while (!failure && !job.stop->load() && clock.now() - start < limit) {
            auto packet = stream.next_packet();
            if (!packet) {
                failure = with_detail(kMicrophoneLostText, packet.error());
                break;
            }
            if (!*packet)
                break;
            const MixedPacket mixed = mix_to_mono16(**packet, format);
            if (auto appended = part.append(mixed.samples); !appended) {
                failure = std::move(appended.error());
                break;
            }
            const double seconds = seconds_of(part.data_length(), format.sample_rate);
            publish(service, [&](RecordingState& state) {
                state.seconds = seconds;
                state.level = mixed.level;
            });
        }
        if (failure)
            break;
        // Limits what a crash can lose to about a second without an fsync for every packet. The
        // time is read again after the flush, so a slow one is not followed at once by the next.
        if (clock.now() - last_checkpoint >= 1s) {
            if (auto saved = part.checkpoint(); !saved) {
                failure = std::move(saved.error());
                break;
            }
            last_checkpoint = clock.now();
        }
        clock.sleep_for(8ms);
    }

    stream.stop();
    // A failure does not skip the saving steps: what was recorded goes on as usual and ends as
    // "saved" with a warning, unless finishing fails too.
    if (failure)
        warning = fmt::format(fmt::runtime(kPartialSavedText), *failure);
    std::optional<std::string> finish_error;
    // This last header covers samples appended since the previous checkpoint. The file is closed
    // even if this fails, and the first error is the one kept.
    if (auto saved = part.checkpoint(); !saved)
        finish_error = std::move(saved.error());
    if (auto closed = part.close(); !closed && !finish_error)
        finish_error = std::move(closed.error());
    const fs::path wav = job.day_folder / (job.stem + ".wav");
    // Only a file whose header was flushed and whose close succeeded gets the final name;
    // otherwise it stays under ".part.wav".
    if (!finish_error)
        if (auto renamed = rename_no_replace(part.path(), wav); renamed)
            finish_error = fmt::format(fmt::runtime(kFinishFailedText), util::display_path(part.path()),
                                       util::io_error_text(renamed));
    // Gives up the capture stream before the badge goes off and the conversion starts, so the
    // stream is not held meanwhile.
    opened->reset();
    if (job.tray)
        job.tray->set_tray_recording_badge(false);
    if (finish_error) {
        publish_error(service, std::move(*finish_error));
        return;
    }
    publish(service, [](RecordingState& state) { state.phase = "saving"; });
    fs::path result = wav;
    // Read once, at this point; setting the flag during the conversion does not stop it.
    if (!job.skip_conversion->load()) {
        if (auto m4a = convert_to_m4a(wav, devices.transcoder.get()))
            result = *m4a;
        else
            warning = fmt::format(fmt::runtime(kKeptAsWavText), warning);
    }
    const double seconds = seconds_of(part.data_length(), format.sample_rate);
    publish(service, [&](RecordingState& state) {
        state.phase = "saved";
        state.seconds = seconds;
        state.file_name = result.filename().string();
        state.warning = warning;
        state.level = 0;
    });
}

}  // namespace quorvelle::recording
