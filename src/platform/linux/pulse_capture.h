#pragma once

#include <memory>

#include "platform/audio_capture.h"

namespace quorvelle::platform {

// The default source of the sound server (PulseAudio, or PipeWire through its PulseAudio service),
// recorded in the source's own sample format. A default source that monitors a sink plays back the
// computer's sound, so it counts as no microphone; so does a server that cannot be reached.
class PulseAudioCapture final : public AudioCapture {
  public:
    [[nodiscard]] std::expected<std::unique_ptr<CaptureStream>, CaptureError> open_default_input() override;
};

}  // namespace quorvelle::platform
