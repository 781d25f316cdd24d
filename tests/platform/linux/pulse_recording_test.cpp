// Records real audio through a private PulseAudio daemon: the test writes known frames into the pipe
// source's FIFO, so what is recorded is exactly what was fed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording/recording_commands.h"
#include "recording/recording_service.h"

namespace quorvelle::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kStem = "Quorvelle录音_20260105_093012";

class Folder {
  public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quorvelle-pulse-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        // mkdtemp has replaced the X characters in pattern itself, so it now holds the real folder
        // name.
        path_ = pattern;
    }
    ~Folder() {
        // With an error_code remove_all reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sets "NAME=value" in this process's environment (a copy; the text may go).
void set_env(const std::string& entry) {
    // Splits at the first equals sign, so the value may hold more of them: A=b=c sets A to b=c.
    const auto equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
}

// Runs `argv` with `env` added, its standard output into `out` when given; the exit code, or -1.
int run_with(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the test's own environment stays as it was.
        for (const std::string& entry : env)
            set_env(entry);
        const int null = open("/dev/null", O_WRONLY);
        dup2(fds[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached when execvp fails, for example because the program is not installed; run_with
        // then returns 127. _exit skips the exit handlers and buffers copied from the test.
        _exit(127);
    }
    // Must happen before the read loop: while the parent holds a write end, read never reports the
    // end of the output.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Read to the end before waitpid. A child that prints more than the pipe holds would otherwise
    // block on its write while the parent waits for it.
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PulseAudio daemon of its own over a private runtime folder, with a pipe source "testmic" made the
// default; started and ended by its pid.
class SoundServer {
  public:
    // `source` names the pipe source's format, for example "format=float32le rate=48000 channels=2"; none
    // starts only a null sink, whose monitor becomes the default source.
    explicit SoundServer(std::optional<std::string> source) {
        // A recorder or a pipe source that went away shows as a failed write, not the test's end.
        ::signal(SIGPIPE, SIG_IGN);
        fs::create_directories(dir_.path() / "run");
        fs::create_directories(dir_.path() / "home");
        // The XDG base directory rules want a runtime folder open to its owner alone.
        fs::permissions(dir_.path() / "run", fs::perms::owner_all);
        // With -n the default script is skipped, so the modules loaded are those named here.
        // Staying in the foreground keeps the forked pid the daemon's own, which the destructor
        // needs, and an idle time of -1 stops it from leaving while no client is connected.
        std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "-L", "module-native-protocol-unix"};
        if (source) {
            argv.push_back("-L");
            argv.push_back("module-pipe-source source_name=testmic file=" + fifo().string() + " " + *source);
        } else {
            argv.push_back("-L");
            argv.push_back("module-null-sink sink_name=speakers");
        }
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string& entry : env())
                set_env(entry);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        const std::string default_source = source ? "testmic" : "speakers.monitor";
        // Serves as both setup and readiness check: the command succeeds once the daemon accepts
        // connections and the source exists. The pauses add up to 500 times 20 ms, or 10 s, after
        // which ready stays false.
        for (int i = 0; i < 500; ++i) {
            if (pactl({"set-default-source", default_source}) == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ~SoundServer() {
        if (feeder_ >= 0)
            close(feeder_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool ready() const { return ready_; }
    fs::path fifo() const { return dir_.path() / "mic"; }
    // The daemon, pactl and the recorder are given the same two variables. The runtime folder is
    // where clients look for the daemon's socket, so this is what brings them together and keeps
    // them off the user's own sound server.
    std::vector<std::string> env() const {
        return {"XDG_RUNTIME_DIR=" + (dir_.path() / "run").string(), "HOME=" + (dir_.path() / "home").string()};
    }
    int pactl(const std::vector<std::string>& arguments, std::string* out = nullptr) const {
        std::vector<std::string> argv = {"pactl"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_with(argv, env(), out);
    }
    // Writes raw frames into the pipe source.
    void feed(const std::vector<std::uint8_t>& bytes) {
        // Opening a FIFO for writing blocks until something has it open for reading, here the pipe
        // source. The descriptor is kept for later calls, and O_CLOEXEC keeps it out of programs
        // started afterwards.
        if (feeder_ < 0)
            feeder_ = open(fifo().c_str(), O_WRONLY | O_CLOEXEC);
        // A failing ASSERT leaves feed but not the test that called it.
        ASSERT_GE(feeder_, 0);
        std::size_t done = 0;
        // A write may take fewer bytes than offered, so the loop resumes at done. One second of
        // stereo float is 48000 * 8 = 384000 bytes, more than a pipe holds by default, so feeding
        // also waits for the daemon to read.
        while (done < bytes.size()) {
            const ssize_t written = write(feeder_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(written, 0);
            done += static_cast<std::size_t>(written);
        }
    }
    void unload_pipe_source() {
        std::string modules;
        pactl({"list", "short", "modules"}, &modules);
        std::istringstream lines(modules);
        std::string line;
        // The short listing has tab-separated columns with the module's index first: a line
        // starting "23", tab, "module-pipe-source" unloads module 23.
        while (std::getline(lines, line))
            if (line.find("module-pipe-source") != std::string::npos)
                pactl({"unload-module", line.substr(0, line.find('\t'))});
    }

  private:
    // As a member it is destroyed after the destructor's body, so the folder goes once the daemon
    // has ended.
    Folder dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
    int feeder_ = -1;
};

// Stereo float frames of `seconds`, each channel given by `value(channel, frame)`.
std::vector<std::uint8_t> float_frames(double seconds, const std::function<float(int, std::size_t)>& value) {
    // The rate is fixed, so the source must be declared as 48000 Hz float stereo. Half a second
    // gives 24000 frames of 8 bytes, 192000 bytes in all.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * 48000));
    std::vector<std::uint8_t> bytes(frames * 8);
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < 2; ++channel) {
            // Channels are interleaved: frame 1, channel 1 starts at byte 1 * 8 + 1 * 4 = 12. The
            // bytes keep the machine's order, which matches float32le on a little-endian one.
            const float sample = value(channel, frame);
            std::memcpy(bytes.data() + frame * 8 + channel * 4, &sample, 4);
        }
    return bytes;
}

std::vector<std::uint8_t> steady(double seconds, float left, float right) {
    return float_frames(seconds, [=](int channel, std::size_t) { return channel == 0 ? left : right; });
}

// The recorder as a process of its own, over the server's environment.
class Recorder {
  public:
    // Without a server the child is pointed at a socket that does not exist, so it cannot fall
    // back on a sound server running on the machine. The skip flag selects the mode word passed as
    // the last argument.
    Recorder(const SoundServer* server, const fs::path& folder, bool skip) {
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            if (server)
                for (const std::string& entry : server->env())
                    set_env(entry);
            else
                set_env("PULSE_SERVER=unix:/nonexistent/pulse/native");
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // If the child kept the write end of its own input, it would never see that input end
            // when the test closes its side.
            close(in[1]);
            close(out[0]);
            std::string dir = folder.string(), stem = kStem, mode = skip ? "skip" : "convert";
            execl(QUORVELLE_RECORDER_RUN, QUORVELLE_RECORDER_RUN, dir.c_str(), stem.c_str(), mode.c_str(), nullptr);
            _exit(127);
        }
        // The parent drops the ends it does not use. With out[1] still open here, fgets would wait
        // forever after a recorder that died.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = fdopen(out[0], "r");
    }
    ~Recorder() {
        if (input_ >= 0)
            close(input_);
        if (output_)
            fclose(output_);
        // Kills a recorder that a failed assertion left running. end and reap set pid_ to -1, so
        // an id already waited for is not signalled again.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Reads progress lines until `until(phase, seconds)` holds or the end line comes; false at the end.
    bool wait_for(const std::function<bool(const std::string&, double)>& until) {
        char line[4096];
        // Lines are consumed for good, so a later call goes on where this one stopped. False means
        // either the end line, now kept in end_, or output that closed without one.
        while (fgets(line, sizeof line, output_)) {
            std::string text(line);
            if (text.starts_with("end ")) {
                // Drops the four characters of "end " and parses the rest as JSON.
                end_ = json::parse(text.substr(4));
                return false;
            }
            char phase[32] = {};
            double seconds = 0;
            // A line "recording 0.5" gives the phase recording and 0.5 seconds; other lines are
            // passed over. The width 31 leaves room for the terminating zero in phase.
            if (std::sscanf(line, "%31s %lf", phase, &seconds) == 2 && until(phase, seconds))
                return true;
        }
        return false;
    }
    bool wait_recorded(double seconds) {
        // The small allowance keeps a time that went through decimal text from missing its target
        // by a rounding error.
        return wait_for([&](const std::string& phase, double now) { return phase == "recording" && now >= seconds - 1e-9; });
    }
    bool wait_recording() {
        return wait_for([](const std::string& phase, double) { return phase == "recording"; });
    }
    void stop() {
        if (write(input_, "stop\n", 5) != 5)
            ADD_FAILURE() << "the recorder's input is closed";
    }
    json end() {
        // An earlier wait may already have read the end line. If not, the remaining progress is
        // drained here until it comes.
        if (!end_)
            wait_for([](const std::string&, double) { return false; });
        int status = 0;
        // Waits for the process to exit, so the files are in their final state when the test looks
        // at them.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return end_.value_or(json());
    }
    // Hides the library function inside this class, which is why the constructor writes ::signal.
    void signal(int number) { kill(pid_, number); }
    // For a recorder killed by a signal: collects it without reading its output, so end_ stays
    // unset.
    void reap() {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
    std::optional<json> end_;
};

// Header fields next to the samples really present. The samples are counted from the file's size
// and not from data_length, so a header that disagrees with its content can be noticed.
struct WavFile {
    std::uint32_t rate = 0;
    std::uint32_t data_length = 0;
    std::uint32_t riff_length = 0;
    std::vector<std::int16_t> samples;
};

WavFile read_wav(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WavFile wav;
    // Assumes the plain 44-byte header with the data chunk right after the format chunk. Anything
    // shorter gives zeros and no samples.
    if (bytes.size() < 44)
        return wav;
    std::memcpy(&wav.riff_length, bytes.data() + 4, 4);
    std::memcpy(&wav.rate, bytes.data() + 24, 4);
    std::memcpy(&wav.data_length, bytes.data() + 40, 4);
    // A file of 48044 bytes gives (48044 - 44) / 2 = 24000 samples; an odd last byte is dropped.
    wav.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
    return wav;
}

json probe(const fs::path& file) {
    std::string out;
    run_with({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()}, {}, &out);
    // No output gives a null value and malformed output a discarded one, without an exception.
    // Neither is an object, which callers check before they index into it.
    return out.empty() ? json() : json::parse(out, nullptr, false);
}

fs::path file(const Folder& folder, const std::string& ending) {
    return folder.path() / (std::string(kStem) + ending);
}

// The source's own format decides what the recorder takes; what it takes is stored as fed.
TEST(PulseRecordingTest, TheSourceFormatIsReadAndMixedDown) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::uint8_t> fed;
        std::uint32_t rate;
        std::optional<std::int16_t> sample;  // none: refused
    };
    // 24-bit stereo (frames of 6 bytes) is left to the core's tests: this pipe source reads the FIFO in
    // sizes that cut such frames and then stops.
    std::vector<std::uint8_t> s16(44100 * 2);
    // Low byte first, as s16le wants: 00 C0 reads as 0xC000. The 88200 bytes make one second at
    // 44100 Hz mono.
    for (std::size_t i = 0; i < s16.size(); i += 2) {  // -16384: -0.5
        s16[i] = 0x00;
        s16[i + 1] = 0xC0;
    }
    // Expected samples are the mean of the channels times 32767, cut towards zero: (0.5 + 0.25) /
    // 2 = 0.375 gives 12287.6, so 12287, and -0.5 gives -16383.5, so -16383.
    const std::vector<Case> cases = {
        {"float stereo", "format=float32le rate=48000 channels=2", steady(1.0, 0.5f, 0.25f), 48000, 12287},
        {"16-bit mono at 44100 Hz", "format=s16le rate=44100 channels=1", s16, 44100, -16383},
        {"unsigned 8-bit", "format=u8 rate=48000 channels=1", {}, 48000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundServer server(c.source);
        ASSERT_TRUE(server.ready());
        Folder day;
        // Conversion is skipped so the WAV remains and its samples can be compared exactly, which
        // lossy AAC would not allow.
        Recorder recorder(&server, day.path(), true);
        if (!c.sample) {
            // Nothing is fed here: the refusal must come from the format alone, and it must leave
            // no file behind.
            const json end = recorder.end();
            EXPECT_EQ(end["phase"], "error");
            EXPECT_EQ(end["error"], "当前麦克风的音频格式不受支持，请在 Windows 中选择其他麦克风");
            EXPECT_TRUE(fs::is_empty(day.path()));
            continue;
        }
        // Feeding waits for this, so that the first frames fed are also the first recorded.
        ASSERT_TRUE(recorder.wait_recording());
        server.feed(c.fed);
        // Stopping before the whole second has been counted would cut the recording short of the
        // length checked below.
        ASSERT_TRUE(recorder.wait_recorded(1.0));
        recorder.stop();
        const json end = recorder.end();
        ASSERT_EQ(end["phase"], "saved") << end;
        EXPECT_EQ(end["seconds"], 1.0);
        const WavFile wav = read_wav(file(day, ".wav"));
        EXPECT_EQ(wav.rate, c.rate);
        ASSERT_EQ(wav.samples.size(), c.rate);
        for (std::int16_t sample : wav.samples)
            ASSERT_EQ(sample, *c.sample);
    }
}

// What a user hears: the M4A holds the fed tone at its pitch and loudness, for the fed length.
TEST(PulseRecordingTest, TheConvertedFileSoundsAsFed) {
    SoundServer server("format=float32le rate=48000 channels=2");
    ASSERT_TRUE(server.ready());
    Folder day;
    Recorder recorder(&server, day.path(), false);
    ASSERT_TRUE(recorder.wait_recording());
    const double pi = std::acos(-1.0);
    // A 1000 Hz tone at half scale, 48 frames to a period. Both channels carry the same value, so
    // mixing to mono leaves it unchanged.
    server.feed(float_frames(2.0, [&](int, std::size_t frame) {
        return static_cast<float>(0.5 * std::sin(2 * pi * 1000.0 * static_cast<double>(frame) / 48000.0));
    }));
    ASSERT_TRUE(recorder.wait_recorded(2.0));
    recorder.stop();
    const json end = recorder.end();
    ASSERT_EQ(end["phase"], "saved") << end;
    EXPECT_EQ(end["fileName"], std::string(kStem) + ".m4a");
    EXPECT_EQ(end["warning"], "");
    // After a successful conversion neither the WAV nor the unfinished M4A may remain.
    EXPECT_FALSE(fs::exists(file(day, ".wav")));
    EXPECT_FALSE(fs::exists(file(day, ".part.m4a")));

    const json info = probe(file(day, ".m4a"));
    ASSERT_TRUE(info.is_object());
    const json& stream = info["streams"][0];
    EXPECT_EQ(stream["codec_name"], "aac");
    EXPECT_EQ(stream["channels"], 1);
    EXPECT_EQ(stream["sample_rate"], "48000");
    // ffprobe writes the bit rate, sample rate and duration as JSON strings, hence the stod calls
    // and the quoted rate above.
    EXPECT_NEAR(std::stod(stream["bit_rate"].get<std::string>()), 128000, 20000);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 0.05);

    const fs::path raw = day.path() / "decoded.raw";
    // Decoded back to 48000 Hz mono, so a sample's index divided by 48000 is its time in seconds.
    ASSERT_EQ(run_with({"ffmpeg", "-v", "error", "-i", file(day, ".m4a").string(), "-f", "s16le", "-ac", "1", "-ar",
                        "48000", raw.string()},
                       {}),
              0);
    std::ifstream in(raw, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    // The middle second, away from the encoder's start and end.
    ASSERT_GT(samples.size(), 72000u);
    double energy = 0;
    int rises = 0;
    // Samples 24000 to 71999 cover 0.5 s to 1.5 s. A rise from below zero happens once per period,
    // so one second of the tone has about 1000.
    for (std::size_t i = 24000; i < 72000; ++i) {
        const double value = samples[i] / 32768.0;
        energy += value * value;
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++rises;
    }
    // Ten times the logarithm of the mean square equals twenty times that of the root. A sine of
    // amplitude 0.5 has an RMS of 0.354, about -9.03 dB.
    const double rms_db = 10 * std::log10(energy / 48000.0);
    EXPECT_NEAR(rms_db, 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0);
    EXPECT_NEAR(rises, 1000, 10);
}

// However a recording opens or ends, the user is told why, and what was recorded is kept.
TEST(PulseRecordingTest, OpeningsAndEndsSayWhatHappened) {
    // One recording and the message it must give. For an error text_start is the whole text; for a
    // saved recording text_start and text_end frame the warning, whose middle may vary. act may be
    // null in the error rows alone, because calling an empty std::function throws.
    struct Case {
        const char* name;
        bool server;
        bool microphone;
        std::function<void(SoundServer&, Recorder&)> act;
        std::string phase;
        std::string text_start;
        std::string text_end;
    };
    const std::vector<Case> cases = {
        {"no sound server", false, true, nullptr, "error", "未找到可用麦克风，请连接设备并检查 Windows 声音设置", ""},
        {"only a monitor source", true, false, nullptr, "error", "未找到可用麦克风，请连接设备并检查 Windows 声音设置", ""},
        {"the microphone goes away", true, true,
         [](SoundServer& server, Recorder&) { server.unload_pipe_source(); }, "saved", "麦克风已断开或不可用：",
         "，已尝试保存录到的部分。"},
        {"the program is paused for 6 s", true, true,
         [](SoundServer&, Recorder& recorder) {
             // SIGSTOP cannot be caught, so the recorder gets no notice and has to find out after
             // SIGCONT that time was lost.
             recorder.signal(SIGSTOP);
             std::this_thread::sleep_for(6s);
             recorder.signal(SIGCONT);
         },
         "saved", "录音因系统暂停而结束，已保留录制内容。", ""},
        {"stopped within the first second", true, true, [](SoundServer&, Recorder& recorder) { recorder.stop(); },
         "saved", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the recorder, so the recorder is destroyed first and the server outlives
        // it.
        std::optional<SoundServer> server;
        if (c.server) {
            // Without a microphone the server offers just the monitor of its null sink, which must
            // not be accepted as one.
            server.emplace(c.microphone ? std::optional<std::string>("format=float32le rate=48000 channels=2")
                                        : std::nullopt);
            ASSERT_TRUE(server->ready());
        }
        Folder day;
        Recorder recorder(server ? &*server : nullptr, day.path(), true);
        if (c.phase == "error") {
            const json end = recorder.end();
            EXPECT_EQ(end["phase"], "error");
            EXPECT_EQ(end["error"], c.text_start);
            EXPECT_TRUE(fs::is_empty(day.path()));
            continue;
        }
        ASSERT_TRUE(recorder.wait_recording());
        server->feed(steady(0.5, 0.5f, 0.5f));
        ASSERT_TRUE(recorder.wait_recorded(0.5));
        c.act(*server, recorder);
        const json end = recorder.end();
        ASSERT_EQ(end["phase"], "saved") << end;
        const std::string warning = end["warning"];
        EXPECT_TRUE(warning.starts_with(c.text_start)) << warning;
        EXPECT_TRUE(warning.ends_with(c.text_end)) << warning;
        // Every string starts and ends with the empty string, so the two checks above prove
        // nothing in this case.
        if (c.text_start.empty()) {
            EXPECT_EQ(warning, "");
        }
        const WavFile wav = read_wav(file(day, ".wav"));
        EXPECT_EQ(wav.rate, 48000u);
        // Whichever way it ended, the half second fed must be whole: 0.5 * 48000 = 24000 samples,
        // and 48000 bytes in the header.
        EXPECT_EQ(wav.samples.size(), 24000u);
        EXPECT_EQ(wav.data_length, wav.samples.size() * 2);
        EXPECT_FALSE(fs::exists(file(day, ".part.wav")));
    }
}

// A recorder killed mid-recording leaves a part file that plays as it is, and recovery makes the whole of
// it a WAV whose header matches.
TEST(PulseRecordingTest, AKilledRecordingIsPlayableAndRecovered) {
    SoundServer server("format=float32le rate=48000 channels=2");
    ASSERT_TRUE(server.ready());
    Folder day;
    Recorder recorder(&server, day.path(), false);
    ASSERT_TRUE(recorder.wait_recording());
    server.feed(steady(3.0, 0.25f, 0.25f));
    ASSERT_TRUE(recorder.wait_recorded(3.0));
    // SIGKILL leaves no chance to finish the file, so what is found afterwards was written while
    // recording.
    recorder.signal(SIGKILL);
    recorder.reap();

    const fs::path part = file(day, ".part.wav");
    ASSERT_TRUE(fs::exists(part));
    const json info = probe(part);
    ASSERT_TRUE(info.is_object());
    // The length in the header may lag behind the 3 s recorded, so 2 s is enough here. read_wav
    // goes by the file's size and must find all 144000 samples.
    EXPECT_GE(std::stod(info["format"]["duration"].get<std::string>()), 2.0);
    const WavFile left = read_wav(part);
    EXPECT_EQ(left.samples.size(), 3u * 48000u);

    auto recovered = recording::recover_interrupted_recordings(day.path());
    ASSERT_TRUE(recovered.has_value()) << recovered.error();
    ASSERT_EQ(*recovered, std::vector<std::string>{std::string(kStem) + "_已恢复.wav"});
    const WavFile whole = read_wav(day.path() / recovered->front());
    EXPECT_EQ(whole.data_length, 3u * 48000u * 2u);
    // The RIFF length leaves out its own 8 bytes of id and size: 44 - 8 = 36, so 288000 bytes of
    // data give 288036.
    EXPECT_EQ(whole.riff_length, whole.data_length + 36);
    ASSERT_EQ(whole.samples.size(), 3u * 48000u);
    // 0.25 * 32767 is 8191.75, cut to 8191. Checking every sample shows that recovery neither
    // shifted nor padded the audio.
    for (std::int16_t sample : whole.samples)
        ASSERT_EQ(sample, 8191);
}

}  // namespace
}  // namespace quorvelle::platform
