/*
 * Records the sound server's default source through PulseAudio's plain main loop, with no thread
 * of its own: the loop advances only while one of these methods runs it. Opening blocks until the
 * context is ready, asks the server for the default source's name and then for that source's
 * format, and keeps both. start() builds the record stream from them, and next_packet() is then
 * called again and again to drain it, one fragment per call. The stream depends on the context and
 * the context on the loop, so teardown follows that order.
 */
#include "platform/linux/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <optional>
#include <string>
#include <utility>

namespace quorvelle::platform {

namespace {

// Sample formats the recorder may take; any other is reported as `Other` and refused there.
CaptureFormat capture_format_of(const pa_sample_spec& spec) {
    // Sizes come from the library's own arithmetic: 32-bit float stereo has 4 bytes a sample,
    // hence 32 bits, and a block_align of 8.
    CaptureFormat format;
    format.channels = spec.channels;
    format.sample_rate = spec.rate;
    format.block_align = static_cast<std::uint32_t>(pa_frame_size(&spec));
    format.bits_per_sample = static_cast<std::uint16_t>(pa_sample_size(&spec) * 8);
    switch (spec.format) {
    case PA_SAMPLE_FLOAT32LE:
        format.encoding = SampleEncoding::Float;
        break;
    // Packed 24-bit samples take 3 bytes and so report 24 bits. The library's 24-in-32 format is a
    // different value and falls to the default branch, as do the big-endian formats.
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S32LE:
        format.encoding = SampleEncoding::Integer;
        break;
    default:
        format.encoding = SampleEncoding::Other;
        break;
    }
    return format;
}

// Filled by the source query's callback while open() runs the loop. `done` ends the wait; `found`
// tells a real answer from an empty or failed one.
struct SourceFacts {
    bool done = false;
    bool found = false;
    bool monitor = false;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

class PulseStream final : public CaptureStream {
  public:
    PulseStream() = default;
    // Copies are barred because the destructor releases the raw handles, which two owners would
    // release twice.
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;
    ~PulseStream() override {
        stop();
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }

    // Connects, finds the default source and reads its format.
    std::optional<CaptureError> open() {
        // Each early return below leaves what was created so far to the destructor, which skips
        // null handles.
        loop_ = pa_mainloop_new();
        if (!loop_)
            return CaptureError{CaptureFailure::Unavailable, "pa_mainloop_new"};
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quorvelle");
        if (!context_)
            return CaptureError{CaptureFailure::Unavailable, "pa_context_new"};
        // Without autospawn a server that is not running is reported as no microphone instead of
        // being started by this call.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return CaptureError{CaptureFailure::NoMicrophone, error_text()};
        // Connecting is asynchronous: each blocking iteration handles events until the context is
        // ready or has failed.
        while (true) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return CaptureError{CaptureFailure::NoMicrophone, error_text()};
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0)
                return CaptureError{CaptureFailure::NoMicrophone, error_text()};
        }
        std::optional<std::string> default_source;
        bool server_done = false;
        // The library takes plain function pointers, so the lambda cannot capture and reaches its
        // targets through this struct. Both targets live in this frame, which outlasts the wait.
        struct ServerAsk {
            std::optional<std::string>* name;
            bool* done;
        } server_ask{&default_source, &server_done};
        if (auto failed = wait(pa_context_get_server_info(
                                   context_,
                                   [](pa_context*, const pa_server_info* info, void* data) {
                                       auto* ask = static_cast<ServerAsk*>(data);
                                       // The name belongs to the library and lasts only for the
                                       // callback, so it is copied. A null info must still set
                                       // `done`, or the wait would not end; the absent name is
                                       // judged afterwards.
                                       if (info && info->default_source_name)
                                           *ask->name = info->default_source_name;
                                       *ask->done = true;
                                   },
                                   &server_ask),
                               server_done))
            return CaptureError{CaptureFailure::OpenFailed, *failed};
        if (!default_source || default_source->empty())
            return CaptureError{CaptureFailure::NoMicrophone, {}};
        SourceFacts facts;
        if (auto failed = wait(pa_context_get_source_info_by_name(
                                   context_, default_source->c_str(),
                                   [](pa_context*, const pa_source_info* info, int eol, void* data) {
                                       auto* found = static_cast<SourceFacts*>(data);
                                       // The callback comes once with the source's details and
                                       // once more with a non-zero `eol`, negative on failure.
                                       // `done` waits for that closing call.
                                       if (eol != 0 || !info) {
                                           found->done = true;
                                           return;
                                       }
                                       found->found = true;
                                       found->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                                       found->spec = info->sample_spec;
                                       found->map = info->channel_map;
                                   },
                                   &facts),
                               facts.done))
            return CaptureError{CaptureFailure::FormatUnreadable, *failed};
        if (!facts.found || facts.monitor)
            return CaptureError{CaptureFailure::NoMicrophone, {}};
        source_ = std::move(*default_source);
        spec_ = facts.spec;
        map_ = facts.map;
        format_ = capture_format_of(spec_);
        return std::nullopt;
    }

    const CaptureFormat& format() const override { return format_; }

    std::expected<void, CaptureError> start() override {
        // Recording with the source's own spec and map keeps format() true for the bytes
        // delivered.
        stream_ = pa_stream_new(context_, "麦克风录音", &spec_, &map_);
        if (!stream_)
            return std::unexpected(CaptureError{CaptureFailure::StartFailed, error_text()});
        // Fragments of about 10 ms keep the server's buffer well inside a polling round.
        pa_buffer_attr attributes{};
        // All bits set leaves the maximum length to the server. For 48000 Hz float stereo the
        // fragment is 480 frames of 8 bytes, 3840 bytes.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec_));
        if (pa_stream_connect_record(stream_, source_.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            return std::unexpected(CaptureError{CaptureFailure::StartFailed, error_text()});
        while (true) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY)
                return {};
            // A failure leaves `stream_` set; stop() or the destructor releases it.
            if (!PA_STREAM_IS_GOOD(state) || pa_mainloop_iterate(loop_, 1, nullptr) < 0)
                return std::unexpected(CaptureError{CaptureFailure::StartFailed, error_text()});
        }
    }

    Result<std::optional<CapturePacket>> next_packet() override {
        if (!stream_)
            return std::unexpected(std::string("stream not started"));
        // Non-blocking iterations handle whatever has arrived and end when nothing is left, so an
        // idle stream yields an empty optional, not a wait.
        while (pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
        }
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
            return std::unexpected(error_text());
        if (pa_stream_readable_size(stream_) == 0)
            return std::optional<CapturePacket>();
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0)
            return std::unexpected(error_text());
        // Zero bytes means there is no fragment, and then none may be dropped. Null data with a
        // size is a hole in the recording: it becomes a silent packet of that length and does need
        // the drop.
        if (bytes == 0)
            return std::optional<CapturePacket>();
        CapturePacket packet;
        packet.frames = bytes / format_.block_align;
        if (data == nullptr)
            packet.silent = true;
        else
            packet.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
        // The drop invalidates the peeked pointer, so the bytes are copied first.
        pa_stream_drop(stream_);
        return std::optional<CapturePacket>(std::move(packet));
    }

    void stop() override {
        // Makes repeated calls harmless, including the destructor's after an explicit stop.
        if (!stream_)
            return;
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

  private:
    std::string error_text() const {
        return pa_strerror(context_ ? pa_context_errno(context_) : PA_ERR_INTERNAL);
    }

    // Runs the loop until the operation's callback says it is done; the server's text when it fails.
    std::optional<std::string> wait(pa_operation* operation, const bool& done) {
        // The library hands back no operation when it could not issue the request.
        if (!operation)
            return error_text();
        // `done` is a reference to the variable the callback sets from inside the iteration, so it
        // is read anew each round.
        while (!done) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
                // Cancelling keeps the callback from running later with a pointer into the
                // caller's finished frame.
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
                return error_text();
            }
        }
        pa_operation_unref(operation);
        return std::nullopt;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string source_;
    pa_sample_spec spec_{};
    pa_channel_map map_{};
    CaptureFormat format_;
};

}  // namespace

std::expected<std::unique_ptr<CaptureStream>, CaptureError> PulseAudioCapture::open_default_input() {
    auto stream = std::make_unique<PulseStream>();
    // On failure the half-opened stream is destroyed here, which releases its handles.
    if (auto failed = stream->open())
        return std::unexpected(std::move(*failed));
    return stream;
}

}  // namespace quorvelle::platform
