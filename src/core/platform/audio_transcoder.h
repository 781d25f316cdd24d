#pragma once

#include <filesystem>

#include "util/result.h"

namespace quorvelle::platform {

// Turns a finished 16-bit mono WAV recording into AAC in an M4A file.
class AudioTranscoder {
  public:
    virtual ~AudioTranscoder() = default;
    // Writes the whole of `wav` into `m4a`, an existing empty file it replaces the contents of: AAC at
    // 128000 bit/s, one channel, 48000 Hz. Blocks until done; gives up after 90 s. The system's or the
    // codec's text on failure; `m4a` may then hold a partial file, which the caller removes.
    [[nodiscard]] virtual Result<> transcode_to_m4a(const std::filesystem::path& wav,
                                                    const std::filesystem::path& m4a) = 0;
};

}  // namespace quorvelle::platform
