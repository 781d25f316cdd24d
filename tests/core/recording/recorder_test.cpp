/*
 * Runs the recorder on the test's own thread against a scripted microphone, a fake clock and a
 * fake converter, then checks the files, end state and badge calls it leaves. A test puts a
 * CaptureScript into a RecorderRun, adjusts converter, skip flag, clock step or write function,
 * and calls run(), which blocks until the recorder ends and returns a copy of the state.
 * Adjustments must come before run(), which hands them over. read_wav() takes lengths from the
 * header but counts samples from the file, so a disagreement shows. The peak level is tested on
 * mix_to_mono16() directly, without a run.
 */
#include "recording/recorder.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_audio.h"
#include "fakes/temp_folder.h"
#include "recording/recording_service.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::CaptureScript;
using platform::CaptureFormat;
using platform::CapturePacket;
using platform::SampleEncoding;

constexpr const char* kStem = "Quorvelle录音_20260105_093012";

// The two length fields hold what the header claims, while samples and file_size come from the
// bytes present. A file shorter than a header leaves all but file_size at zero.
struct Wav {
    std::uint32_t riff_length = 0;
    std::uint32_t rate = 0;
    std::uint32_t data_length = 0;
    std::vector<std::int16_t> samples;
    std::size_t file_size = 0;
};

// Copies instead of casting, since the offset need not be aligned for a 32-bit read. The value
// comes out in the host's byte order, so this fits a little-endian host, and the caller must make
// sure that four bytes exist at the offset.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

Wav read_wav(const fs::path& path) {
    const std::string bytes = fakes::read_file(path);
    Wav wav;
    wav.file_size = bytes.size();
    // Without this return the substr() calls below would throw on a file shorter than their
    // offsets, and a missing sample count would show up as an exception instead of a failed check.
    if (bytes.size() < 44)
        return wav;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    wav.riff_length = u32(bytes, 4);
    wav.rate = u32(bytes, 24);
    wav.data_length = u32(bytes, 40);
    // Halving rounds down, so an odd last byte is left out here and shows up in file_size alone.
    wav.samples.resize((bytes.size() - 44) / 2);
    // An empty vector may give a null data(), which memcpy must not receive even for a length of
    // zero.
    if (!wav.samples.empty())
        std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
    return wav;
}

// Remembers the badge calls, and whether the microphone ran at each.
class BadgeTray final : public platform::TrayControl {
  public:
    explicit BadgeTray(const fakes::FakeAudioCapture* capture = nullptr) : capture_(capture) {}
    struct Call {
        bool on;
        bool capturing;
    };
    std::vector<Call> calls;
    void set_tray_blinking(bool) override {}
    Result<> ensure_tray_registered(bool) override { return {}; }
    // The running flag is read at the moment of the call, so the order of badge and microphone can
    // be checked after the run. Without a capture it counts as not running.
    void set_tray_recording_badge(bool on) override { calls.push_back({on, capture_ && capture_->running.load()}); }
    const fakes::FakeAudioCapture* capture_;
};

// One recorder run on the test's thread over a scripted microphone, in a day folder of its own.
class RecorderRun {
  public:
    // The callback added here holds this object's address, so a RecorderRun must stay where it was
    // built. It has to be put in before the script is moved into the capture. A script with its
    // own when_done keeps it, and with stop_when_done false nothing here asks for a stop, so the
    // recording must end for another reason.
    explicit RecorderRun(CaptureScript script, bool stop_when_done = true) {
        if (stop_when_done && !script.when_done)
            script.when_done = [this] { stop->store(true); };
        capture = std::make_shared<fakes::FakeAudioCapture>(std::move(script), clock);
        tray = std::make_shared<BadgeTray>(capture.get());
        service->current.phase = "starting";
        // The service state and the recorder's options share the same two flags, so a flag set
        // through either one is seen through the other.
        service->current.stop = stop;
        service->current.skip_conversion = skip;
    }

    // Reads transcoder and write at this moment; a transcoder left unset goes in as null, which
    // stands for having no converter. The state is copied while the mutex is held, and the caller
    // can then look at it without a lock.
    RecordingState run() {
        run_recorder({.day_folder = folder.path(), .stem = kStem, .stop = stop, .skip_conversion = skip,
                      .service = service, .tray = tray},
                     {.capture = capture, .transcoder = transcoder, .clock = clock, .write = write});
        std::lock_guard held(service->mutex);
        return service->current;
    }

    fs::path file(const std::string& ending) const { return folder / (std::string(kStem) + ending); }

    fakes::TempFolder folder;
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>();
    std::shared_ptr<fakes::FakeAudioCapture> capture;
    std::shared_ptr<fakes::FakeTranscoder> transcoder;
    std::shared_ptr<BadgeTray> tray;
    std::shared_ptr<RecordingService> service = new_recording_service();
    SharedFlag stop = new_shared_flag();
    SharedFlag skip = new_shared_flag();
    PartWrite write;
};

// Repeats one frame. Channels are packed from the start of the frame and resize() has already
// zeroed the rest: two 32-bit channels at a block align of 12 give 8 bytes of values and 4 of
// padding. The channels together must not be wider than block_align.
template <class T>
CapturePacket packet_of(std::size_t frames, std::size_t block_align, const std::vector<T>& channels) {
    CapturePacket packet;
    packet.frames = frames;
    packet.bytes.resize(frames * block_align);
    for (std::size_t frame = 0; frame < frames; ++frame)
        std::memcpy(packet.bytes.data() + frame * block_align, channels.data(), channels.size() * sizeof(T));
    return packet;
}

// Writes left and right in turn, three bytes for a value and the lowest first. The cast to
// unsigned keeps the two's complement bits of a negative value: -0x200000 becomes 0xFFE00000,
// whose low three bytes go out as 00 00 E0.
CapturePacket s24_packet(std::size_t frames, std::int32_t left, std::int32_t right) {
    CapturePacket packet;
    packet.frames = frames;
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::int32_t value : {left, right})
            for (int byte = 0; byte < 3; ++byte)
                packet.bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * byte)));
    return packet;
}

// Every source layout the recorder accepts ends as mono 16-bit at the source's rate, each sample the
// channels' mean scaled by 32767 and cut toward zero.
TEST(RecorderSamplesTest, EachSourceLayoutBecomesMonoSixteenBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        CaptureFormat format;
        CapturePacket packet;
        std::int16_t sample;
        double seconds;
    };
    // This packet carries loud bytes next to its silent flag, so an expected sample of 0 shows
    // that the flag outweighs the bytes.
    CapturePacket silent = fakes::float_packet(480, {0.9f, 0.9f});
    silent.silent = true;
    // Here there are frames but no bytes to read; the 480 frames must still be written as zeros,
    // or the recording would become shorter than the time it covers.
    CapturePacket hole;
    hole.frames = 480;
    hole.silent = true;
    // Worked values: 0.5 and 0.25 have the mean 0.375, times 32767 is 12287.625, cut to 12287; the
    // negative pair gives -12287, where rounding down would give -12288. In the 24-bit case
    // 0x400000 is 0.5 and -0x200000 is -0.25, so the mean 0.125 gives 4095.875 and then 4095. Not
    // a number beside 0.5 counts as a mean of 0.25, hence 8191.
    const std::vector<Case> cases = {
        {"float stereo, one second", fakes::float_stereo_48k(), fakes::float_packet(48000, {0.5f, 0.25f}), 12287, 1.0},
        {"full scale up", fakes::float_stereo_48k(), fakes::float_packet(4800, {1.0f, 1.0f}), 32767, 0.1},
        {"full scale down is not -32768", fakes::float_stereo_48k(), fakes::float_packet(4800, {-1.0f, -1.0f}), -32767, 0.1},
        {"beyond full scale is clamped", fakes::float_stereo_48k(), fakes::float_packet(4800, {3.0f, 1.0f}), 32767, 0.1},
        {"not a number counts as silence", fakes::float_stereo_48k(), fakes::float_packet(4800, {nan, 0.5f}), 8191, 0.1},
        {"negative values cut toward zero", fakes::float_stereo_48k(), fakes::float_packet(4800, {-0.5f, -0.25f}), -12287, 0.1},
        {"a silent packet is zeros", fakes::float_stereo_48k(), silent, 0, 0.01},
        {"a hole without bytes is zeros", fakes::float_stereo_48k(), hole, 0, 0.01},
        {"24-bit stereo, block align 6", {SampleEncoding::Integer, 24, 2, 48000, 6},
         s24_packet(4800, 0x400000, -0x400000 / 2), 4095, 0.1},
        {"16-bit mono at 44100 Hz", {SampleEncoding::Integer, 16, 1, 44100, 2},
         packet_of<std::int16_t>(44100, 2, {16384}), 16383, 1.0},
        {"32-bit stereo with padding", {SampleEncoding::Integer, 32, 2, 16000, 12},
         packet_of<std::int32_t>(1600, 12, {std::int32_t(-0x40000000), std::int32_t(-0x40000000)}), -16383, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureScript script{.format = c.format};
        script.steps.push_back(c.packet);
        RecorderRun run(std::move(script));
        // Skipping the conversion keeps the WAV as the final file, so its samples can be read
        // back.
        run.skip->store(true);
        const RecordingState end = run.run();
        EXPECT_EQ(end.phase, "saved") << end.error;
        EXPECT_EQ(end.file_name, std::string(kStem) + ".wav");
        EXPECT_DOUBLE_EQ(end.seconds, c.seconds);
        const Wav wav = read_wav(run.file(".wav"));
        EXPECT_EQ(wav.rate, c.format.sample_rate);
        // The loop below passes on an empty file, so the count must be settled first.
        ASSERT_EQ(wav.samples.size(), c.packet.frames);
        EXPECT_EQ(wav.data_length, c.packet.frames * 2);
        // The RIFF length leaves out its own tag and length field: 44 header bytes less 8 make the
        // 36.
        EXPECT_EQ(wav.riff_length, wav.data_length + 36);
        for (std::int16_t sample : wav.samples)
            ASSERT_EQ(sample, c.sample);
        EXPECT_FALSE(fs::exists(run.file(".part.wav")));
    }
}

// The largest magnitude belongs to a negative value, so a level taken from the signed maximum
// would be 0.5 and fail. The samples are 6553.4, -24575.25 and 16383.5 before the cut toward zero.
TEST(RecorderSamplesTest, TheLevelIsThePacketsPeak) {
    CapturePacket packet = fakes::float_packet(3, {0.1f});
    // float_packet() repeats one frame, so three different samples have to be copied over its 12
    // bytes.
    const float values[] = {0.2f, -0.75f, 0.5f};
    std::memcpy(packet.bytes.data(), values, sizeof values);
    const MixedPacket mixed = mix_to_mono16(packet, {SampleEncoding::Float, 32, 1, 48000, 4});
    EXPECT_FLOAT_EQ(mixed.level, 0.75f);
    EXPECT_EQ(mixed.samples, (std::vector<std::int16_t>{6553, -24575, 16383}));
}

// A source the recorder cannot read, or cannot open, ends in "error" before any file exists, except
// one that fails only to start, whose part file with its header stays for a later recovery.
TEST(RecorderOpeningTest, FailuresBeforeTheMicrophoneRunsEndInError) {
    using platform::CaptureError;
    using platform::CaptureFailure;
    struct Case {
        const char* name;
        CaptureScript script;
        std::string error;
        bool part_file_left = false;
    };
    const std::string unsupported = "当前麦克风的音频格式不受支持，请在 Windows 中选择其他麦克风";
    // The refused formats sit close to what fits: 24-bit stereo needs 6 bytes a frame and gets 5,
    // while 33 channels come with a matching block align of 132, leaving the channel count as the
    // reason. The system's own text is appended to the message except when no microphone exists,
    // where "ignored" must not appear.
    const std::vector<Case> cases = {
        {"unsigned 8-bit", {.format = {SampleEncoding::Integer, 8, 1, 48000, 1}}, unsupported},
        {"64-bit float", {.format = {SampleEncoding::Float, 64, 1, 48000, 8}}, unsupported},
        {"another encoding", {.format = {SampleEncoding::Other, 16, 1, 48000, 2}}, unsupported},
        {"no channel", {.format = {SampleEncoding::Float, 32, 0, 48000, 4}}, unsupported},
        {"33 channels", {.format = {SampleEncoding::Float, 32, 33, 48000, 132}}, unsupported},
        {"7999 Hz", {.format = {SampleEncoding::Integer, 16, 1, 7999, 2}}, unsupported},
        {"192001 Hz", {.format = {SampleEncoding::Integer, 16, 1, 192001, 2}}, unsupported},
        {"frames narrower than their samples", {.format = {SampleEncoding::Integer, 24, 2, 48000, 5}}, unsupported},
        {"no microphone", {.open_error = CaptureError{CaptureFailure::NoMicrophone, "ignored"}},
         "未找到可用麦克风，请连接设备并检查 Windows 声音设置"},
        {"no sound service", {.open_error = CaptureError{CaptureFailure::Unavailable, "Connection refused"}},
         "无法读取麦克风：Connection refused"},
        {"device taken", {.open_error = CaptureError{CaptureFailure::OpenFailed, "Access denied"}},
         "无法打开麦克风，请检查权限或设备是否被占用：Access denied"},
        {"format unreadable", {.open_error = CaptureError{CaptureFailure::FormatUnreadable, "Timeout"}},
         "无法读取麦克风格式：Timeout"},
        {"start refused", {.start_error = CaptureError{CaptureFailure::StartFailed, "Busy"}},
         "无法启动麦克风，请检查设备权限：Busy", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderRun run(c.script);
        // A converter is present so that its empty input list means something: a failed opening
        // must not lead to a conversion.
        run.transcoder = std::make_shared<fakes::FakeTranscoder>();
        const RecordingState end = run.run();
        EXPECT_EQ(end.phase, "error");
        EXPECT_EQ(end.error, c.error);
        EXPECT_EQ(end.level, 0);
        EXPECT_TRUE(run.tray->calls.empty());
        EXPECT_FALSE(fs::exists(run.file(".wav")));
        EXPECT_EQ(fs::exists(run.file(".part.wav")), c.part_file_left);
        if (c.part_file_left) {
            // Just the header, with no sample data after it; read_wav() also checks its tags here.
            EXPECT_EQ(read_wav(run.file(".part.wav")).file_size, 44u);
        }
        EXPECT_TRUE(run.transcoder->inputs.empty());
    }
}

// However the capture ends, what was recorded is saved, the microphone is off again and the end says
// why it ended early.
TEST(RecorderEndingTest, EveryEndKeepsTheAudioAndSaysWhy) {
    struct Case {
        const char* name;
        std::vector<fakes::CaptureStep> steps;
        // False for the ends that must come about by themselves; a stop from the script would hide
        // a recorder that fails to notice them.
        bool stop_when_done;
        std::optional<std::chrono::nanoseconds> clock_step;
        std::string warning;
        std::size_t frames;
    };
    // The two clock jumps enclose the limit for sleep: 4.9 s between rounds is tolerated and both
    // packets count, 6 s ends the recording and the packet after the gap is left out. The clock
    // step of 4 s stays below that tolerated gap, so the last case ends by the hour limit and not
    // as a sleep.
    const std::vector<Case> cases = {
        {"stopped by the user", {fakes::float_packet(9600, {0.5f, 0.5f})}, true, {}, "", 9600},
        {"stopped within the first second", {fakes::float_packet(480, {0.5f, 0.5f})}, true, {}, "", 480},
        {"stopped before any audio", {}, true, {}, "", 0},
        {"microphone lost",
         {fakes::float_packet(4800, {0.5f, 0.5f}), fakes::NoPacket{}, fakes::DeviceLost{"Entity killed"}},
         false, {}, "麦克风已断开或不可用：Entity killed，已尝试保存录到的部分。", 4800},
        {"the computer slept",
         {fakes::float_packet(4800, {0.5f, 0.5f}), fakes::ClockJump{6s}, fakes::float_packet(4800, {0.5f, 0.5f})},
         false, {}, "录音因系统暂停而结束，已保留录制内容。", 4800},
        {"a slow round is no sleep",
         {fakes::float_packet(4800, {0.5f, 0.5f}), fakes::ClockJump{4900ms}, fakes::float_packet(4800, {0.5f, 0.5f})},
         true, {}, "", 9600},
        {"the hour is up", {fakes::float_packet(4800, {0.5f, 0.5f})}, false, 4s,
         "已达到单次60分钟上限，录音已自动保存。", 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderRun run(CaptureScript{.steps = c.steps}, c.stop_when_done);
        if (c.clock_step)
            run.clock->set_step(*c.clock_step);
        run.transcoder = std::make_shared<fakes::FakeTranscoder>();
        const RecordingState end = run.run();
        ASSERT_EQ(end.phase, "saved") << end.error;
        EXPECT_EQ(end.warning, c.warning);
        EXPECT_EQ(end.file_name, std::string(kStem) + ".m4a");
        // The length follows the frames kept, not the clock: the case that runs to the hour limit
        // still reports 4800 / 48000 = 0.1 s.
        EXPECT_DOUBLE_EQ(end.seconds, c.frames / 48000.0);
        ASSERT_EQ(run.transcoder->inputs.size(), 1u);
        // The converter must be given the finished WAV under its final name, not the part file.
        EXPECT_EQ(run.transcoder->inputs[0], run.file(".wav"));
        EXPECT_TRUE(fs::exists(run.file(".m4a")));
        EXPECT_FALSE(fs::exists(run.file(".wav")));
        EXPECT_FALSE(fs::exists(run.file(".part.m4a")));
        EXPECT_FALSE(fs::exists(run.file(".part.wav")));
        EXPECT_FALSE(run.capture->running.load());
        ASSERT_EQ(run.tray->calls.size(), 2u);
        // The badge goes on while the microphone already runs and goes off after it has stopped,
        // so it does not announce a recording that has yet to start.
        EXPECT_TRUE(run.tray->calls[0].on && run.tray->calls[0].capturing);
        EXPECT_FALSE(run.tray->calls[1].on);
        EXPECT_FALSE(run.tray->calls[1].capturing);
    }
}

// A failed or missing converter, or a skipped conversion, keeps the WAV and nothing of the M4A.
TEST(RecorderConversionTest, TheWavStaysWhenNoM4aIsMade) {
    struct Case {
        const char* name;
        bool with_transcoder;
        std::optional<std::string> failure;
        bool skip;
        std::string warning;
    };
    // The converter's own reason, "codec refused", does not reach the user. A skipped conversion
    // was asked for and therefore brings no warning.
    const std::vector<Case> cases = {
        {"the converter fails", true, "codec refused", false, " 已保存为无损 WAV 格式。"},
        {"no converter", false, {}, false, " 已保存为无损 WAV 格式。"},
        {"conversion skipped", true, {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureScript script;
        script.steps.push_back(fakes::float_packet(4800, {0.5f, 0.25f}));
        RecorderRun run(std::move(script));
        if (c.with_transcoder) {
            run.transcoder = std::make_shared<fakes::FakeTranscoder>();
            run.transcoder->failure = c.failure;
        }
        run.skip->store(c.skip);
        const RecordingState end = run.run();
        ASSERT_EQ(end.phase, "saved") << end.error;
        EXPECT_EQ(end.file_name, std::string(kStem) + ".wav");
        EXPECT_EQ(end.warning, c.warning);
        EXPECT_EQ(read_wav(run.file(".wav")).samples.size(), 4800u);
        EXPECT_FALSE(fs::exists(run.file(".part.m4a")));
        EXPECT_FALSE(fs::exists(run.file(".m4a")));
        // The case without a converter has a null transcoder, so the input list may be looked at
        // just where one was made.
        if (c.skip) {
            EXPECT_TRUE(run.transcoder->inputs.empty());
        }
    }
}

// A part file left at any moment holds a header for what was there at the last checkpoint.
TEST(RecorderCheckpointTest, ThePartFileHeaderFollowsTheRecordingEverySecond) {
    // Stays empty if the callback does not run, which tells that apart from a part file with zero
    // lengths.
    std::optional<Wav> seen;
    // The callback needs the run, but the run is built from the script that holds the callback.
    // The pointer closes that circle and must be set before run().
    RecorderRun* current = nullptr;
    CaptureScript script;
    script.steps = {fakes::float_packet(48000, {0.5f, 0.5f}), fakes::ClockJump{1s}, fakes::NoPacket{}};
    // This callback replaces the one RecorderRun would add, so it has to raise the stop flag
    // itself. It reads the file first, while the recording is still open, and so sees a checkpoint
    // rather than the final header.
    script.when_done = [&] {
        seen = read_wav(current->file(".part.wav"));
        current->stop->store(true);
    };
    RecorderRun run(std::move(script));
    current = &run;
    run.skip->store(true);
    ASSERT_EQ(run.run().phase, "saved");
    ASSERT_TRUE(seen.has_value());
    // One second is 48000 mono samples of 2 bytes, so 96000, and 36 more for the RIFF length.
    EXPECT_EQ(seen->data_length, 96000u);
    EXPECT_EQ(seen->riff_length, 96036u);
    EXPECT_EQ(seen->rate, 48000u);
}

// A disk that fills up ends the capture; every whole sample written is kept with a header that
// matches the file.
TEST(RecorderDiskTest, AFullDiskKeepsWhatWasWritten) {
    CaptureScript script;
    script.steps = {fakes::float_packet(1000, {0.5f, 0.5f}), fakes::NoPacket{}, fakes::float_packet(1000, {0.5f, 0.5f})};
    RecorderRun run(std::move(script));
    // Room for the header, the first packet of 1000 samples in 2000 bytes, and 1001 bytes of the
    // second packet: 500 whole samples and half of another.
    std::size_t room = 44 + 2000 + 1001;
    run.write = [&room](int fd, std::span<const std::uint8_t> bytes) -> std::expected<std::size_t, std::error_code> {
        if (room == 0)
            return std::unexpected(std::error_code(ENOSPC, std::system_category()));
        // The write that hits the limit is cut short and still succeeds; the error comes with the
        // next one. The recorder must therefore count the bytes taken, not the bytes offered.
        const std::size_t now = std::min(room, bytes.size());
        const ssize_t written = ::write(fd, bytes.data(), now);
        room -= static_cast<std::size_t>(written);
        return static_cast<std::size_t>(written);
    };
    run.skip->store(true);
    const RecordingState end = run.run();
    ASSERT_EQ(end.phase, "saved") << end.error;
    EXPECT_EQ(end.warning, "录音写入失败，请检查磁盘空间：No space left on device (os error 28)，已尝试保存录到的部分。");
    const Wav wav = read_wav(run.file(".wav"));
    // The odd byte is cut away: 2000 + 1000 bytes of data make 1500 samples, and 3044 bytes with
    // the header.
    EXPECT_EQ(wav.data_length, 3000u);
    EXPECT_EQ(wav.file_size, 3044u);
    EXPECT_DOUBLE_EQ(end.seconds, 1500 / 48000.0);
}

}  // namespace
}  // namespace quorvelle::recording
