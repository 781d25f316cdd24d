// A scripted microphone (each opening replays the script), a converter that writes or fails, and a clock that moves only when slept on
// or told to, so a recorder runs to its end on the test's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/audio_capture.h"
#include "platform/audio_transcoder.h"
#include "platform/clock.h"

namespace quorvelle::fakes {

class FakeClock final : public platform::Clock {
  public:
    std::chrono::nanoseconds now() override {
        std::lock_guard held(mutex_);
        return now_;
    }
    // Moves on by the duration asked for, or by `step` when one is set; also waits that long for real
    // when `sleeps`, for a recorder on a thread of its own.
    void sleep_for(std::chrono::milliseconds duration) override {
        if (sleeps)
            std::this_thread::sleep_for(duration);
        std::lock_guard held(mutex_);
        now_ += step_ ? *step_ : std::chrono::nanoseconds(duration);
    }
    std::atomic<bool> sleeps{false};
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard held(mutex_);
        now_ += by;
    }
    void set_step(std::chrono::nanoseconds step) {
        std::lock_guard held(mutex_);
        step_ = step;
    }

  private:
    std::mutex mutex_;
    std::chrono::nanoseconds now_{std::chrono::hours(1000)};
    std::optional<std::chrono::nanoseconds> step_;
};

// Frames of interleaved float32 samples, `frames` of them with these channel values.
inline platform::CapturePacket float_packet(std::size_t frames, const std::vector<float>& channels) {
    platform::CapturePacket packet;
    packet.frames = frames;
    packet.bytes.resize(frames * channels.size() * sizeof(float));
    for (std::size_t frame = 0; frame < frames; ++frame)
        std::memcpy(packet.bytes.data() + frame * channels.size() * sizeof(float), channels.data(),
                    channels.size() * sizeof(float));
    return packet;
}

inline platform::CaptureFormat float_stereo_48k() {
    return {platform::SampleEncoding::Float, 32, 2, 48000, 8};
}

// What one call of `next_packet` answers, in order: a packet; nothing this round; the device lost; or a
// jump of the clock (then nothing this round). After the script the stream answers nothing and runs
// `when_done` once.
struct NoPacket {};
struct DeviceLost {
    std::string text;
};
struct ClockJump {
    std::chrono::nanoseconds by;
};
using CaptureStep = std::variant<platform::CapturePacket, NoPacket, DeviceLost, ClockJump>;

struct CaptureScript {
    platform::CaptureFormat format = float_stereo_48k();
    std::optional<platform::CaptureError> open_error;
    std::optional<platform::CaptureError> start_error;
    std::vector<CaptureStep> steps;
    std::function<void()> when_done;
};

class FakeAudioCapture final : public platform::AudioCapture {
  public:
    FakeAudioCapture(CaptureScript script, std::shared_ptr<FakeClock> clock)
        : script_(std::move(script)), clock_(std::move(clock)) {}

    std::expected<std::unique_ptr<platform::CaptureStream>, platform::CaptureError> open_default_input() override {
        if (script_.open_error)
            return std::unexpected(*script_.open_error);
        return std::make_unique<Stream>(*this);
    }

    // Whether the microphone runs now.
    std::atomic<bool> running{false};

  private:
    class Stream final : public platform::CaptureStream {
      public:
        explicit Stream(FakeAudioCapture& owner) : owner_(owner) {}
        ~Stream() override { stop(); }
        const platform::CaptureFormat& format() const override { return owner_.script_.format; }
        std::expected<void, platform::CaptureError> start() override {
            if (owner_.script_.start_error)
                return std::unexpected(*owner_.script_.start_error);
            owner_.running = true;
            return {};
        }
        Result<std::optional<platform::CapturePacket>> next_packet() override {
            auto& script = owner_.script_;
            if (next_ >= script.steps.size()) {
                if (script.when_done) {
                    std::exchange(script.when_done, nullptr)();
                }
                return std::optional<platform::CapturePacket>();
            }
            CaptureStep& step = script.steps[next_++];
            if (auto* packet = std::get_if<platform::CapturePacket>(&step))
                return std::optional<platform::CapturePacket>(*packet);
            if (auto* lost = std::get_if<DeviceLost>(&step))
                return std::unexpected(lost->text);
            if (auto* jump = std::get_if<ClockJump>(&step))
                owner_.clock_->advance(jump->by);
            return std::optional<platform::CapturePacket>();
        }
        void stop() override { owner_.running = false; }

      private:
        FakeAudioCapture& owner_;
        std::size_t next_ = 0;
    };

    CaptureScript script_;
    std::shared_ptr<FakeClock> clock_;
};

// Writes a stand-in M4A, or fails with `failure`.
class FakeTranscoder final : public platform::AudioTranscoder {
  public:
    std::optional<std::string> failure;
    std::vector<std::filesystem::path> inputs;

    Result<> transcode_to_m4a(const std::filesystem::path& wav, const std::filesystem::path& m4a) override {
        inputs.push_back(wav);
        std::ofstream(m4a, std::ios::binary) << "m4a of " << wav.filename().string();
        if (failure)
            return std::unexpected(*failure);
        return {};
    }
};

}  // namespace quorvelle::fakes
