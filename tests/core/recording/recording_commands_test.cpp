/*
 * Drives the start, status and stop commands through a command registry over a temporary data
 * space, with the recorder working beside the test's thread, and checks answers, files and logged
 * events. The fixture makes commands and tests share one service state, operations lock and clock.
 * A test starts a recording, waits for the phase "recording", acts, then polls until the recorder
 * has ended, since start and stop answer before the work is done. Other tests call the stem search
 * and the repair of leftover part files directly on temporary folders.
 */
#include "recording/recording_commands.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/data_home_commands.h"
#include "commands/diagnostics.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_audio.h"
#include "fakes/temp_folder.h"
#include "recording/recording_service.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using namespace std::chrono_literals;

constexpr const char* kPhone = "13800000000";
// Must agree with local_moment(): 2026-01-05 at 09:30:12 gives 20260105_093012. The day folder in
// the fixture depends on the same date.
constexpr const char* kStem = "Quorvelle录音_20260105_093012";

// Keeps events in the order they were logged. Writing and reading take the same mutex, and
// events() returns a copy, so a test can compare the list while a command may still log.
class RecordedEvents final : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const nlohmann::json& context) override {
        std::lock_guard held(mutex_);
        // An event becomes an object with its name as the one key, so a single comparison covers
        // name, context and order.
        events_.push_back(Json{{std::string(name), context}});
    }
    std::vector<Json> events() {
        std::lock_guard held(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::vector<Json> events_;
};

// A part file of `data` bytes after a header that says `rate` and a data length of 0.
void write_part_file(const fs::path& path, std::uint32_t rate, std::size_t data) {
    // The length of 0 is what a header says before it has been brought up to date, so a repair has
    // to work out the real length from the file's size.
    const auto header = write_wav_header(rate, 0);
    std::string bytes(header.begin(), header.end());
    bytes.append(data, '\x01');
    fakes::write_file(path, bytes);
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Built from local calendar fields, so the file name and day folder come out the same in any time
// zone; a fixed UTC moment would shift them. Months count from 0, years from 1900, and -1 leaves
// the question of summer time to mktime().
std::chrono::system_clock::time_point local_moment() {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 30;
    local.tm_sec = 12;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The three commands over an open data space, recording from a scripted microphone on a clock that
// really sleeps, at a fixed local moment.
class RecordingCommandsTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    // Fills the registry with the data folder, the service and the event log before serving the
    // commands, and leaves the base class's SetUp() for last.
    void SetUp() override {
        fs::create_directories(data);
        state->set_data_dir(data);
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data}));
        app.registry.manage(service);
        app.registry.manage(std::shared_ptr<commands::Diagnostics>(events));
        clock->sleeps = true;
        // The script has no when_done, so running out of packets does not raise the stop flag; the
        // tests end their recordings through the commands.
        fakes::CaptureScript script;
        script.steps.push_back(fakes::float_packet(4800, {0.5f, 0.25f}));
        capture = std::make_shared<fakes::FakeAudioCapture>(std::move(script), clock);
        // All three commands get the same lock object, without which they would not wait for one
        // another. The fixed wall clock makes a second start in one test meet the stem of the
        // first.
        serve({start_local_recording_command(
                   lock, {.devices = {.capture = capture, .transcoder = transcoder, .clock = clock},
                          .wall_clock = [] { return local_moment(); }}),
               local_recording_status_command(lock), stop_local_recording_command(lock)});
        DataSpaceFixture::SetUp();
    }

    Json status() {
        auto outcome = call("local_recording_status", Json{{"phone", kPhone}});
        EXPECT_TRUE(outcome.ok) << outcome.value;
        return outcome.value;
    }
    // Polls the status until the recorder reaches an end.
    Json status_at_end() {
        // Gives up after 4000 rounds of 5 ms, about 20 seconds, so a recorder that hangs fails the
        // test instead of blocking it.
        for (int i = 0; i < 4000; ++i) {
            Json now = status();
            if (!recording_busy(now.value("phase", "")))
                return now;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the recorder did not end";
        return {};
    }
    // Reads the service directly and not through the status command, which can itself recover
    // files or, without a data space, stop the recording.
    std::string phase() {
        std::lock_guard held(service->mutex);
        return service->current.phase;
    }
    void wait_until_recording() {
        for (int i = 0; i < 4000 && phase() != "recording"; ++i)
            std::this_thread::sleep_for(1ms);
        // A failed ASSERT in a helper leaves the helper alone; the calling test goes on with its
        // next line.
        ASSERT_EQ(phase(), "recording");
    }
    // Clears the space and its store together under the store lock. The guard goes at the end of
    // this method, so a command called afterwards can take the lock.
    void close_data_space() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().space_id.reset();
        guard->slot().store.reset();
    }

    fs::path data = temp / "data";
    fs::path app_data = temp / "app-data";
    // Account folder, then the local date of the recording. Members are built in the order they
    // are declared, so this must stay below data, as lock must stay below service.
    fs::path day = data / "录音" / kPhone / "2026-01-05";
    std::shared_ptr<RecordingService> service = new_recording_service();
    RecordingOperationsLock lock{service};
    std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>();
    std::shared_ptr<fakes::FakeAudioCapture> capture;
    std::shared_ptr<fakes::FakeTranscoder> transcoder = std::make_shared<fakes::FakeTranscoder>();
};

// The phone is a good one, so the refusal can come just from the "settings" argument, which the
// other calls leave out.
TEST_F(RecordingCommandsTest, OnlyTheMainPanelStarts) {
    auto outcome = call("start_local_recording", Json{{"phone", kPhone}}, "settings");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("请在待办主面板开始录音"));
}

// A start without a phone it can trust, or with arguments of the wrong type, creates nothing.
TEST_F(RecordingCommandsTest, AStartWithoutAUsablePhoneCreatesNothing) {
    const std::string phone_text = "当前账号手机号未能恢复，请重新登录后再录音；已有录音不会丢失";
    struct Case {
        const char* name;
        Json arguments;
        std::string error_start;
    };
    // Two kinds of refusal meet here: a string that is no usable phone gets the text for the user,
    // while null, missing or a number already fails as an argument and names the command. The
    // latter is compared by its beginning, since more text may follow.
    const std::vector<Case> cases = {
        {"empty", Json{{"phone", ""}}, phone_text},
        {"ten digits", Json{{"phone", "1380000000"}}, phone_text},
        {"second digit 2", Json{{"phone", "12800000000"}}, phone_text},
        {"letters", Json{{"phone", "1380000000a"}}, phone_text},
        {"null", Json{{"phone", nullptr}}, "invalid args `phone` for command `start_local_recording`"},
        {"missing", Json::object(), "invalid args `phone` for command `start_local_recording`"},
        {"a number", Json{{"phone", 13800000000}}, "invalid args `phone` for command `start_local_recording`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = call("start_local_recording", c.arguments);
        EXPECT_FALSE(outcome.ok);
        ASSERT_TRUE(outcome.value.is_string());
        EXPECT_TRUE(outcome.value.get<std::string>().starts_with(c.error_start)) << outcome.value;
        EXPECT_FALSE(fs::exists(data / "录音"));
        // The empty phase is that of an unused service; a refused start must not leave "starting"
        // behind, which would block the next one.
        EXPECT_EQ(phase(), "");
    }
    EXPECT_TRUE(events->events().empty());
    auto status_outcome = call("local_recording_status", Json{{"phone", 5}});
    EXPECT_FALSE(status_outcome.ok);
}

// A start records until stopped; while it runs a second start is refused and logged; the stop answers
// at once and the recording ends as the M4A.
TEST_F(RecordingCommandsTest, AStartRecordsUntilStoppedAndRefusesASecond) {
    auto started = call("start_local_recording", Json{{"phone", kPhone}});
    ASSERT_TRUE(started.ok) << started.value;
    // The start answers before the microphone runs, so the part file is looked for after the wait
    // and not here.
    EXPECT_EQ(started.value["phase"], "starting");
    EXPECT_EQ(started.value["directory"], day.string());
    wait_until_recording();
    EXPECT_TRUE(fs::exists(day / (std::string(kStem) + ".part.wav")));

    auto second = call("start_local_recording", Json{{"phone", kPhone}});
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.value, Json("已有录音正在进行或保存，请稍候"));
    auto running = status();
    EXPECT_EQ(running["phase"], "recording");
    // The refused start must not have replaced the state of the running one, so the session is
    // still the first.
    EXPECT_EQ(running["sessionId"], started.value["sessionId"]);

    auto stopped = call("stop_local_recording", Json{{"phone", kPhone}});
    ASSERT_TRUE(stopped.ok) << stopped.value;
    const Json end = status_at_end();
    EXPECT_EQ(end["phase"], "saved");
    EXPECT_EQ(end["fileName"], std::string(kStem) + ".m4a");
    EXPECT_EQ(end["warning"], "");
    EXPECT_EQ(end["sessionId"], started.value["sessionId"]);
    EXPECT_TRUE(fs::exists(day / (std::string(kStem) + ".m4a")));
    EXPECT_FALSE(fs::exists(day / (std::string(kStem) + ".wav")));
    // Both starts are logged, the accepted and the refused; the stop and the status requests add
    // nothing.
    EXPECT_EQ(events->events(), (std::vector<Json>{Json{{"recording-start", {{"ok", true}}}},
                                                   Json{{"recording-start", {{"ok", false}}}}}));

    // After the end a start succeeds again, under the next free name.
    auto again = call("start_local_recording", Json{{"phone", kPhone}});
    ASSERT_TRUE(again.ok) << again.value;
    wait_until_recording();
    EXPECT_TRUE(fs::exists(day / (std::string(kStem) + "_1.part.wav")));
    // A stop works without a phone as well.
    call("stop_local_recording", Json::object());
    EXPECT_EQ(status_at_end()["fileName"], std::string(kStem) + "_1.m4a");
}

// Any file of a stem, finished or not, makes the start take the next number.
TEST_F(RecordingCommandsTest, ATakenStemGivesTheNextNumber) {
    struct Case {
        std::vector<std::string> existing;
        std::string stem;
    };
    const std::string base = kStem;
    // The last case shows that the bare stem is tried first: a taken "_1" does not matter while
    // the stem itself is free. In the case before it, the stem and "_1" are taken by different
    // kinds of file, which leads to "_2".
    const std::vector<Case> cases = {
        {{base + ".m4a"}, base + "_1"},
        {{base + ".part.m4a"}, base + "_1"},
        {{base + ".wav"}, base + "_1"},
        {{base + ".m4a", base + "_1.wav"}, base + "_2"},
        {{base + "_1.wav"}, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        fakes::TempFolder folder;
        for (const std::string& name : c.existing)
            fakes::write_file(folder / name, "x");
        auto stem = free_recording_stem(folder.path(), base);
        ASSERT_TRUE(stem.has_value());
        EXPECT_EQ(*stem, c.stem);
    }
    fakes::TempFolder full;
    fakes::write_file(full / (base + ".wav"), "x");
    // With the bare stem and the numbers 1 to 999 all taken, the search ends in an error rather
    // than going on to 1000.
    for (int number = 1; number <= 999; ++number)
        fakes::write_file(full / (base + "_" + std::to_string(number) + ".m4a"), "x");
    EXPECT_EQ(free_recording_stem(full.path(), base).error(), "同一时间的录音文件过多，请稍后重试");

    // Through the command: the existing M4A stays as it was.
    ASSERT_TRUE(call("stop_local_recording", Json{{"phone", kPhone}}).ok);  // creates the account folder
    fs::create_directories(day);
    fakes::write_file(day / (base + ".m4a"), "earlier");
    auto started = call("start_local_recording", Json{{"phone", kPhone}});
    ASSERT_TRUE(started.ok) << started.value;
    wait_until_recording();
    call("stop_local_recording", Json::object());
    EXPECT_EQ(status_at_end()["fileName"], base + "_1.m4a");
    EXPECT_EQ(fakes::read_file(day / (base + ".m4a")), "earlier");
}

// A status request once the account's data space closed ends the recording as WAV and answers only
// the phase.
TEST_F(RecordingCommandsTest, AStatusWithoutADataSpaceStopsAndKeepsTheWav) {
    ASSERT_TRUE(call("start_local_recording", Json{{"phone", kPhone}}).ok);
    wait_until_recording();
    close_data_space();
    auto answered = call("local_recording_status", Json{{"phone", kPhone}});
    ASSERT_TRUE(answered.ok);
    // The request raises the stop but does not wait for the end, so the phase is still a busy one.
    // The directory stays empty because no account's folder can be named without its data space.
    EXPECT_TRUE(recording_busy(answered.value["phase"].get<std::string>())) << answered.value;
    EXPECT_EQ(answered.value["directory"], "");
    // Polls the service itself, because the command would answer "idle" once the recorder has
    // ended and hide the phase "saved".
    for (int i = 0; i < 4000 && recording_busy(phase()); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(phase(), "saved");
    EXPECT_TRUE(fs::exists(day / (std::string(kStem) + ".wav")));
    EXPECT_FALSE(fs::exists(day / (std::string(kStem) + ".m4a")));
    // The conversion was not even tried, as opposed to tried and failed.
    EXPECT_TRUE(transcoder->inputs.empty());
    // Once ended, the phase alone is idle.
    EXPECT_EQ(call("local_recording_status", Json::object()).value["phase"], "idle");
}

// The stop reaches the recorder even while another recording command holds the operations lock.
TEST_F(RecordingCommandsTest, AStopSetsTheFlagBeforeWaitingForTheLock) {
    ASSERT_TRUE(call("start_local_recording", Json{{"phone", kPhone}}).ok);
    wait_until_recording();
    // A copy of the shared flag, taken under the mutex; it can then be watched without holding the
    // state.
    SharedFlag stop;
    {
        std::lock_guard held(service->mutex);
        stop = service->current.stop;
    }
    std::optional<commands::Outcome> answer;
    {
        auto held = lock.lock_without_busy_check();
        // The stop needs a thread of its own, as it waits for the lock held here. The answer is
        // written there and read after join(), so it needs no lock.
        std::thread stopper([&] { answer = call("stop_local_recording", Json{{"phone", kPhone}}); });
        for (int i = 0; i < 4000 && !stop->load(); ++i)
            std::this_thread::sleep_for(1ms);
        // Seen while the lock is still held, the flag must have been raised before the wait. This
        // is an EXPECT because an ASSERT would return past a thread that has not been joined, and
        // that ends the whole process.
        EXPECT_TRUE(stop->load());
        // Must come before join(): the stopper waits for this lock, so joining first would hang
        // for good.
        held.release();
        stopper.join();
    }
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(status_at_end()["phase"], "saved");
}

TEST_F(RecordingCommandsTest, AStopWithNothingRunningAnswersIdle) {
    auto stopped = call("stop_local_recording", Json{{"phone", kPhone}});
    ASSERT_TRUE(stopped.ok) << stopped.value;
    // The answer equals a default status, field by field, and not merely in its phase.
    EXPECT_EQ(stopped.value, Json::parse(recording_status_to_json_text(RecordingStatus{})));
    close_data_space();
    EXPECT_EQ(call("stop_local_recording", Json::object()).value["phase"], "idle");
    // The idle answer is made for the caller; the stops left the service's own state as it was.
    EXPECT_EQ(phase(), "");
}

// What recovery does to each kind of part file it finds.
TEST(RecoverInterruptedRecordingsTest, OnlyOurWavPartFilesAreRepaired) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::size_t data;
        bool recovered;
        std::size_t kept_data = 0;
    };
    // The accepted rates run from 8000 to 192000 with both ends included, and one step outside
    // leaves the file alone. Of 1001 data bytes 1000 are kept, as a sample takes two. A header
    // with no data is still recovered, as an empty WAV.
    const std::vector<Case> cases = {
        {"odd length cut to whole samples", 48000, 1001, true, 1000},
        {"header only", 44100, 0, true, 0},
        {"rate 8000", 8000, 10, true, 10},
        {"rate 192000", 192000, 10, true, 10},
        {"rate 7999", 7999, 10, false},
        {"rate 192001", 192001, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TempFolder folder;
        const fs::path part = folder / (std::string(kStem) + ".part.wav");
        write_part_file(part, c.rate, c.data);
        const std::string before = fakes::read_file(part);
        auto result = recover_interrupted_recordings(folder.path());
        ASSERT_TRUE(result.has_value()) << result.error();
        if (!c.recovered) {
            EXPECT_TRUE(result->empty());
            // A refused file keeps its name and its bytes; the check would notice a header
            // rewritten before the rate was looked at.
            EXPECT_EQ(fakes::read_file(part), before);
            continue;
        }
        EXPECT_EQ(*result, std::vector<std::string>{std::string(kStem) + "_已恢复.wav"});
        const std::string after = fakes::read_file(folder / (std::string(kStem) + "_已恢复.wav"));
        EXPECT_EQ(after.size(), 44 + c.kept_data);
        EXPECT_EQ(u32_at(after, 40), c.kept_data);
        EXPECT_EQ(u32_at(after, 4), c.kept_data + 36);
        EXPECT_EQ(u32_at(after, 24), c.rate);
        EXPECT_FALSE(fs::exists(part));
    }
}

TEST(RecoverInterruptedRecordingsTest, OtherFilesAndTakenNamesAreLeftAlone) {
    fakes::TempFolder folder;
    // One byte short of a header.
    fakes::write_file(folder / (std::string(kStem) + ".part.wav"), std::string(43, 'R'));
    // The content is a proper WAV part file; its name alone keeps it from being repaired.
    write_part_file(folder / "other.part.wav", 48000, 10);
    std::string not_wav(60, '\0');
    // Long enough to hold a header, but it does not begin with the RIFF tag.
    not_wav.replace(0, 4, "RIFX");
    fakes::write_file(folder / "Quorvelle录音_20260105_100000.part.wav", not_wav);
    // This one could be repaired, but the name it would get is taken. Both files must stay, since
    // moving it there would destroy the earlier recording.
    write_part_file(folder / "Quorvelle录音_20260105_110000.part.wav", 48000, 10);
    fakes::write_file(folder / "Quorvelle录音_20260105_110000_已恢复.wav", "earlier");
    // A folder may carry a matching name too, and must be passed over without an error.
    fs::create_directory(folder / "Quorvelle录音_20260105_120000.part.wav");
    auto result = recover_interrupted_recordings(folder.path());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(fakes::read_file(folder / "Quorvelle录音_20260105_110000_已恢复.wav"), "earlier");
    EXPECT_TRUE(fs::exists(folder / "Quorvelle录音_20260105_110000.part.wav"));
    EXPECT_EQ(fs::file_size(folder / (std::string(kStem) + ".part.wav")), 43u);
    // A folder that does not exist counts as nothing to recover; value() would throw if it were an
    // error.
    EXPECT_TRUE(recover_interrupted_recordings(folder / "missing").value().empty());
}

// The first status after a crash repairs what the last run left in every day folder and reports it
// once; the one after is idle again.
TEST_F(RecordingCommandsTest, TheFirstStatusReportsRecoveredFilesOnce) {
    ASSERT_TRUE(call("stop_local_recording", Json{{"phone", kPhone}}).ok);  // creates the account folder
    const fs::path account = data / "录音" / kPhone;
    fs::create_directories(account / "2026-01-04");
    fs::create_directories(account / "2026-01-05");
    write_part_file(account / "2026-01-04" / "Quorvelle录音_20260104_080000.part.wav", 48000, 2001);
    write_part_file(account / "2026-01-05" / "Quorvelle录音_20260105_080000.part.wav", 48000, 100);
    fs::create_directories(account / "not-a-day");
    // A good part file in a folder whose name is no date: it shows that the search goes by day
    // folders and not through everything below the account.
    write_part_file(account / "not-a-day" / "Quorvelle录音_20260105_080000.part.wav", 48000, 100);

    // The stop at the top did not use up the recovery; it happens with this first status request.
    const Json report = status();
    EXPECT_EQ(report["phase"], "saved");
    EXPECT_EQ(report["warning"], "已恢复 2 个上次中断的录音文件，可打开文件夹查看。");
    // Either of the two files may be the one reported, so the checks use its ending and its place
    // rather than a fixed name.
    const std::string last = report["fileName"];
    EXPECT_EQ(report["sessionId"], "recovered:" + last);
    EXPECT_TRUE(last.ends_with("_已恢复.wav"));
    EXPECT_TRUE(fs::exists(fs::path(report["directory"].get<std::string>()) / last));
    // 2001 bytes of data are cut to 2000, the same rule as in a direct recovery.
    EXPECT_EQ(fs::file_size(account / "2026-01-04" / "Quorvelle录音_20260104_080000_已恢复.wav"), 44u + 2000u);
    EXPECT_TRUE(fs::exists(account / "not-a-day" / "Quorvelle录音_20260105_080000.part.wav"));
    // Two files make one event with a count, not two events.
    const std::vector<Json> logged = {Json{{"recording-recovered", {{"count", 2}}}}};
    EXPECT_EQ(events->events(), logged);
    EXPECT_EQ(status()["phase"], "idle");
}

// A status while a recording runs never takes its part file for a leftover.
TEST_F(RecordingCommandsTest, TheActivePartFileIsNeverRecovered) {
    ASSERT_TRUE(call("start_local_recording", Json{{"phone", kPhone}}).ok);
    wait_until_recording();
    // The first of these requests is the one that would look for leftovers, and the later ones
    // must not do so either while the recorder still writes to the file.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(status()["phase"], "recording");
    EXPECT_TRUE(fs::exists(day / (std::string(kStem) + ".part.wav")));
    call("stop_local_recording", Json::object());
    EXPECT_EQ(status_at_end()["fileName"], std::string(kStem) + ".m4a");
    // A recovered name here would mean that the part file had been moved away under the running
    // recorder.
    EXPECT_FALSE(fs::exists(day / (std::string(kStem) + "_已恢复.wav")));
}

}  // namespace
}  // namespace quorvelle::recording
