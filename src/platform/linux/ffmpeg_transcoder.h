#pragma once

#include "platform/audio_transcoder.h"

namespace quorvelle::platform {

// libavcodec's own "aac" encoder at 128000 bit/s, mono, 48000 Hz (libswresample converts the rate and
// layout), written by libavformat's "ipod" muxer, the M4A form.
class FfmpegTranscoder final : public AudioTranscoder {
  public:
    [[nodiscard]] Result<> transcode_to_m4a(const std::filesystem::path& wav, const std::filesystem::path& m4a) override;
};

}  // namespace quorvelle::platform
