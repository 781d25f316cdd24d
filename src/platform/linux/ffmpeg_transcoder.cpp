/*
 * Converts the audio of one input file to mono AAC at 48 kHz in an M4A container with the FFmpeg
 * libraries. Samples pass from the demuxer through decoder, resampler and FIFO to the encoder and
 * muxer; the FIFO is there because decoded frames and encoder frames differ in length. One
 * Conversion serves one call: open() must succeed before run(), which pushes packets through and
 * then flushes the stages in that same order. Each step returns a Result naming the step that
 * failed, and the destructor releases whatever had been set up by then.
 */
#include "platform/linux/ffmpeg_transcoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <string>

namespace quorvelle::platform {

namespace {

// Used for the encoder, the resampler's output and the encoder's time base alike, so one pts tick
// is one output sample.
constexpr int kRate = 48000;
constexpr std::int64_t kBitRate = 128000;
constexpr auto kLimit = std::chrono::seconds(90);

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Everything one conversion holds, released in reverse on every way out.
struct Conversion {
    // Null until open() gets to it; the destructor relies on that when open() fails halfway.
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    // One packet and one frame are reused throughout; open() checks that both were allocated.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVStream* stream = nullptr;
    int input = -1;
    std::int64_t next_pts = 0;
    // Starts with the object, so the time spent in open() counts too. drain_fifo() checks it
    // before each encoder frame.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kLimit;

    ~Conversion() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        if (out) {
            // avformat_free_context does not close the file, so that comes first. After a
            // successful run() `pb` is already null and this is skipped.
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
        avformat_close_input(&in);
    }

    Result<> fail(std::string_view step, int code) const {
        return std::unexpected(std::string(step) + ": " + av_text(code));
    }

    Result<> open(const std::string& wav, const std::string& m4a) {
        if (!packet || !frame)
            return fail("alloc", AVERROR(ENOMEM));
        if (int code = avformat_open_input(&in, wav.c_str(), nullptr, nullptr); code < 0)
            return fail("open input", code);
        if (int code = avformat_find_stream_info(in, nullptr); code < 0)
            return fail("stream info", code);
        // Returns a stream index or a negative error code, so the same number can serve as the
        // code in fail().
        input = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (input < 0)
            return fail("audio stream", input);
        const AVCodecParameters* parameters = in->streams[input]->codecpar;
        const AVCodec* decoding = avcodec_find_decoder(parameters->codec_id);
        if (!decoding)
            return fail("decoder", AVERROR_DECODER_NOT_FOUND);
        decoder = avcodec_alloc_context3(decoding);
        if (int code = avcodec_parameters_to_context(decoder, parameters); code < 0)
            return fail("decoder parameters", code);
        if (int code = avcodec_open2(decoder, decoding, nullptr); code < 0)
            return fail("open decoder", code);

        // Naming the muxer keeps the output path's extension from choosing the container.
        if (int code = avformat_alloc_output_context2(&out, nullptr, "ipod", m4a.c_str()); code < 0 || !out)
            return fail("muxer", code < 0 ? code : AVERROR_MUXER_NOT_FOUND);
        // Looked up by name to get FFmpeg's own AAC encoder, whichever others the library was
        // built with. It takes planar float samples, hence the format below.
        const AVCodec* encoding = avcodec_find_encoder_by_name("aac");
        if (!encoding)
            return fail("encoder", AVERROR_ENCODER_NOT_FOUND);
        encoder = avcodec_alloc_context3(encoding);
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = kRate;
        encoder->bit_rate = kBitRate;
        av_channel_layout_default(&encoder->ch_layout, 1);
        encoder->time_base = AVRational{1, kRate};
        // The container keeps the codec's setup data in its header rather than in the packets. The
        // encoder has to know this before it is opened.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int code = avcodec_open2(encoder, encoding, nullptr); code < 0)
            return fail("open encoder", code);
        stream = avformat_new_stream(out, nullptr);
        if (!stream)
            return fail("output stream", AVERROR(ENOMEM));
        stream->time_base = encoder->time_base;
        // Must follow avcodec_open2, which fills in the setup data copied here.
        if (int code = avcodec_parameters_from_context(stream->codecpar, encoder); code < 0)
            return fail("output parameters", code);
        if (int code = avio_open(&out->pb, m4a.c_str(), AVIO_FLAG_WRITE); code < 0)
            return fail("open output", code);
        if (int code = avformat_write_header(out, nullptr); code < 0)
            return fail("write header", code);

        if (int code = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, kRate,
                                           &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
            code < 0)
            return fail("resampler", code);
        if (int code = swr_init(resampler); code < 0)
            return fail("resampler", code);
        // The encoder sets frame_size when it is opened. With 1024 samples the buffer starts with
        // room for 4096, and av_audio_fifo_write enlarges it when more arrives.
        fifo = av_audio_fifo_alloc(encoder->sample_fmt, 1, encoder->frame_size * 4);
        if (!fifo)
            return fail("fifo", AVERROR(ENOMEM));
        return {};
    }

    // Sends one frame (null: the end) to the encoder and writes what comes out.
    Result<> encode(AVFrame* input_frame) {
        if (int code = avcodec_send_frame(encoder, input_frame); code < 0)
            return fail("encode", code);
        // One frame in may give no packet or several, since the encoder holds samples back. EAGAIN
        // means it wants more input, EOF that it is drained after the null frame.
        while (true) {
            const int code = avcodec_receive_packet(encoder, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return {};
            if (code < 0)
                return fail("encode", code);
            // Writing the header may have changed the stream's time base, so it need not still be
            // 1/48000.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round
            // without an unref.
            if (int written = av_interleaved_write_frame(out, packet); written < 0)
                return fail("write", written);
        }
    }

    // Encodes the buffered samples in encoder frames; at the end also the short last one.
    Result<> drain_fifo(bool final) {
        // With 2500 samples buffered and frames of 1024, two frames go out and 452 samples stay
        // for the next call, or go out as the short last frame when `final` is set. Only the last
        // frame may be short.
        while (av_audio_fifo_size(fifo) >= encoder->frame_size || (final && av_audio_fifo_size(fifo) > 0)) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::unexpected(std::string("transcode took longer than 90 s"));
            AVFrame* chunk = av_frame_alloc();
            chunk->nb_samples = std::min(av_audio_fifo_size(fifo), encoder->frame_size);
            chunk->format = encoder->sample_fmt;
            chunk->sample_rate = kRate;
            av_channel_layout_copy(&chunk->ch_layout, &encoder->ch_layout);
            int code = av_frame_get_buffer(chunk, 0);
            if (code >= 0)
                code = av_audio_fifo_read(fifo, reinterpret_cast<void**>(chunk->data), chunk->nb_samples);
            // Timestamps count the samples sent so far (0, 1024, 2048 and so on); those of the
            // input are not used.
            chunk->pts = next_pts;
            next_pts += chunk->nb_samples;
            // Both outcomes meet in `encoded` so that the chunk is freed before any return.
            Result<> encoded = code < 0 ? fail("buffer", code) : encode(chunk);
            av_frame_free(&chunk);
            if (!encoded)
                return encoded;
        }
        return {};
    }

    // Resamples a decoded frame (null: what the resampler still holds) into the buffer.
    Result<> resample(const AVFrame* decoded) {
        const int in_samples = decoded ? decoded->nb_samples : 0;
        // An upper bound that includes samples still held from earlier calls: 441 samples at 44.1
        // kHz make 480 at 48 kHz, plus what was held. swr_convert returns the real count.
        const int room = swr_get_out_samples(resampler, in_samples);
        if (room <= 0)
            return {};
        uint8_t* converted = nullptr;
        if (int code = av_samples_alloc(&converted, nullptr, 1, room, encoder->sample_fmt, 0); code < 0)
            return fail("buffer", code);
        // A null input makes the resampler give out its tail. A single plane pointer is enough
        // because the output is mono.
        const int made = swr_convert(resampler, &converted, room,
                                     decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr, in_samples);
        Result<> stored = {};
        if (made < 0)
            stored = fail("resample", made);
        else if (made > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(&converted), made) < made)
            stored = fail("fifo", AVERROR(ENOMEM));
        av_freep(&converted);
        return stored;
    }

    // Takes every frame the decoder has ready and empties the FIFO of full encoder frames after
    // each, so that little piles up and the deadline is checked along the way.
    Result<> decoded_frames() {
        while (true) {
            const int code = avcodec_receive_frame(decoder, frame);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return {};
            if (code < 0)
                return fail("decode", code);
            auto stored = resample(frame);
            // Released before the result is looked at, so a failed resample leaves nothing in the
            // shared frame.
            av_frame_unref(frame);
            if (!stored)
                return stored;
            if (auto drained = drain_fifo(false); !drained)
                return drained;
        }
    }

    Result<> run() {
        while (true) {
            const int code = av_read_frame(in, packet);
            if (code == AVERROR_EOF)
                break;
            if (code < 0)
                return fail("read", code);
            if (packet->stream_index == input) {
                // decoded_frames() has emptied the decoder after the packet before, so it has room
                // for this one.
                const int sent = avcodec_send_packet(decoder, packet);
                // Released at once, because encode(), reached through decoded_frames(), uses the
                // same packet for its output.
                av_packet_unref(packet);
                if (sent < 0)
                    return fail("decode", sent);
                if (auto decoded = decoded_frames(); !decoded)
                    return decoded;
            } else {
                av_packet_unref(packet);
            }
        }
        // The null packet starts the flush. Each stage is emptied into the next, so the order
        // matters: an encoder that has had its null frame refuses further samples, and the null
        // frame therefore comes after the final drain_fifo().
        if (int code = avcodec_send_packet(decoder, nullptr); code < 0)
            return fail("decode", code);
        if (auto decoded = decoded_frames(); !decoded)
            return decoded;
        if (auto rest = resample(nullptr); !rest)
            return rest;
        if (auto drained = drain_fifo(true); !drained)
            return drained;
        if (auto flushed = encode(nullptr); !flushed)
            return flushed;
        // Writes the index that players need to find the samples; without it the file is
        // incomplete.
        if (int code = av_write_trailer(out); code < 0)
            return fail("write trailer", code);
        // Closed here rather than left to the destructor so that a failure of the last writes
        // reaches the caller.
        if (int code = avio_closep(&out->pb); code < 0)
            return fail("close output", code);
        return {};
    }
};

}  // namespace

Result<> FfmpegTranscoder::transcode_to_m4a(const std::filesystem::path& wav, const std::filesystem::path& m4a) {
    // Lives for this call only; its destructor closes both files on either return.
    Conversion conversion;
    if (auto opened = conversion.open(wav.string(), m4a.string()); !opened)
        return opened;
    return conversion.run();
}

}  // namespace quorvelle::platform
