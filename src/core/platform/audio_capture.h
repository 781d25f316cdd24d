#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quorvelle::platform {

// How the samples of a source are stored, as the source itself reports them.
enum class SampleEncoding { Float, Integer, Other };

// The source's own sample layout, the one it delivers without conversion.
struct CaptureFormat {
    SampleEncoding encoding = SampleEncoding::Other;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    // Bytes from one frame to the next.
    std::uint32_t block_align = 0;
};

// Frames as the source delivered them; a hole in the stream comes as a silent packet of its length.
struct CapturePacket {
    std::vector<std::uint8_t> bytes;
    std::size_t frames = 0;
    bool silent = false;
};

// Why a source could not be opened or started.
enum class CaptureFailure {
    // No sound server or device layer to ask.
    Unavailable,
    // No default input, or only one that records what the computer plays.
    NoMicrophone,
    OpenFailed,
    FormatUnreadable,
    StartFailed,
};
struct CaptureError {
    CaptureFailure failure = CaptureFailure::Unavailable;
    // The system's text, when it gave one.
    std::string detail;
};

// One opened default input. Not shared between threads.
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    [[nodiscard]] virtual const CaptureFormat& format() const = 0;
    // Starts delivering frames in `format()`.
    [[nodiscard]] virtual std::expected<void, CaptureError> start() = 0;
    // The next packet already waiting, none when nothing waits; the system's text when the device was
    // lost. Never blocks.
    [[nodiscard]] virtual Result<std::optional<CapturePacket>> next_packet() = 0;
    // Ends the delivery; safe to call more than once.
    virtual void stop() = 0;
};

// The desktop's default microphone.
class AudioCapture {
  public:
    virtual ~AudioCapture() = default;
    // Opens the default input and reads its format, without starting it.
    [[nodiscard]] virtual std::expected<std::unique_ptr<CaptureStream>, CaptureError> open_default_input() = 0;
};

}  // namespace quorvelle::platform
