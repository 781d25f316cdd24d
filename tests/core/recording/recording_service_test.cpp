/*
 * Exercises the recording service: its state, the status derived from it and written as JSON, the
 * stop flags, the WAV header and the lock that keeps recording operations apart. Many tests place
 * a state straight into `service->current` and read it back through the functions under test, with
 * no audio involved. The stop and skip flags belong to the state, so replacing the state gives the
 * next recording flags of its own. The lock tests add real threads, and the last one runs six of
 * them against each other with the operations lock always taken before the store.
 */
#include "recording/recording_service.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "fakes/fake_privacy.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `work` on threads of their own and tells whether all of them ended before `limit`: a deadlock
// fails the test instead of hanging it. The threads are detached, so what they use must be owned by them.
bool all_finish_within(std::vector<std::function<void()>> work, std::chrono::seconds limit) {
    struct Ends {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t ended = 0;
    };
    // Shared by pointer because this function returns on a timeout while threads may still be
    // running and will report their end later.
    auto ends = std::make_shared<Ends>();
    const std::size_t count = work.size();
    for (auto& body : work)
        std::thread([ends, body = std::move(body)] {
            // An exception leaving the body would end the whole program, as it would leave the
            // thread's function, so the bodies must not throw.
            body();
            std::lock_guard held(ends->mutex);
            ++ends->ended;
            ends->changed.notify_all();
        }).detach();
    std::unique_lock held(ends->mutex);
    // The count is tested before the first wait, so threads that ended earlier are not missed.
    // False means that time ran out with at least one thread unfinished.
    return ends->changed.wait_for(held, limit, [&] { return ends->ended == count; });
}

// The recording's state as a start writes it: the day folder of an account folder.
RecordingState recording_in(const fs::path& day_folder, std::string phase = "recording") {
    // The two flags are not named here and so come from the state's own defaults: every call
    // yields a new pair, which the stop test relies on.
    return RecordingState{.owner_key = std::string(64, 'a'),
                          .phase = std::move(phase),
                          .session_id = "6f1c2a34-9b7e-4d2a-8c1e-0a5b3c4d5e6f",
                          .file_name = "",
                          .directory = day_folder.string(),
                          .warning = "",
                          .error = "",
                          .seconds = 12.5,
                          .level = 0.25f,
                          .folder = day_folder};
}

TEST(RecordingServiceTest, TheEmptyServiceReadsAsIdleWithTwoFreshFlags) {
    auto service = new_recording_service();
    const RecordingState& empty = service->current;
    EXPECT_EQ(empty.phase, "");
    EXPECT_TRUE(empty.owner_key.empty() && empty.session_id.empty() && empty.file_name.empty() &&
                empty.directory.empty() && empty.warning.empty() && empty.error.empty() && empty.folder.empty());
    EXPECT_EQ(empty.seconds, 0.0);
    EXPECT_EQ(empty.level, 0.0f);
    ASSERT_TRUE(empty.stop && empty.skip_conversion);
    // They must be two objects, since a stop can be requested without skipping the conversion; one
    // shared flag would turn each stop into both.
    EXPECT_NE(empty.stop, empty.skip_conversion);
    EXPECT_FALSE(empty.stop->load());
    EXPECT_FALSE(empty.skip_conversion->load());
    // The stored phase is empty, while a default status says `idle`, as the JSON test shows. The
    // readers make that translation.
    EXPECT_EQ(recording_phase_status(*service), RecordingStatus{});
    EXPECT_EQ(recording_status_for_dir(*service, "/home/u/录音/13800000000"), RecordingStatus{});
}

// Every reader of the phase agrees on what is busy: the predicate, the guard, the phase-only status and
// the combined lock of the data-home move and the account commands.
TEST(RecordingServiceTest, OnlyStartingRecordingAndSavingAreBusy) {
    struct Case {
        const char* phase;
        bool busy;
    };
    // Matching is exact: another case, a trailing space or an unknown word is not busy. An unknown
    // phase therefore never blocks the user's other operations.
    const Case cases[] = {{"", false},         {"idle", false},     {"saved", false},
                          {"error", false},    {"starting", true},  {"recording", true},
                          {"saving", true},    {"Recording", false}, {"paused", false},
                          {"recording ", false}};
    auto service = new_recording_service();
    RecordingOperationsLock lock(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("phase \"") + c.phase + "\"");
        service->current.phase = c.phase;
        EXPECT_EQ(recording_busy(*service), c.busy);
        EXPECT_EQ(recording_busy(std::string_view(c.phase)), c.busy);
        auto guarded = ensure_no_active_recording(*service);
        EXPECT_EQ(guarded.has_value(), !c.busy);
        if (!guarded) {
            EXPECT_EQ(guarded.error(), "请先结束并保存正在进行的录音");
        }
        // This status passes a busy phase on and reduces the others to `idle`, `saved` and `error`
        // included.
        EXPECT_EQ(recording_phase_status(*service), RecordingStatus{.phase = c.busy ? c.phase : "idle"});
        // The guard goes at the end of each round. Kept longer, it would make the next round ask
        // for a lock its own thread still holds.
        auto held = lock.lock_recording_operations();
        EXPECT_EQ(held.has_value(), !c.busy);
    }
}

TEST(RecordingServiceTest, StatusJsonHasTheEightKeysInOrder) {
    struct Case {
        const char* name;
        RecordingStatus status;
        const char* json;
    };
    // JSON has no form for NaN or infinity, so both must come out as null and keep the text
    // parseable.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float infinite = std::numeric_limits<float>::infinity();
    // Compared as text, so the order of the keys counts as well as their values. Whole numbers
    // keep a fraction, as in `0.0`, and Chinese characters stay as they are while quotes and line
    // breaks are escaped. 61.5 and 0.5 are exact in binary, so no stray digits appear, not even
    // for the float.
    const Case cases[] = {
        {"idle", RecordingStatus{},
         R"({"phase":"idle","sessionId":"","seconds":0.0,"level":0.0,"fileName":"","directory":"","warning":"",)"
         R"("error":""})"},
        {"numbers that are not finite", RecordingStatus{.phase = "recording", .seconds = nan, .level = infinite},
         R"({"phase":"recording","sessionId":"","seconds":null,"level":null,"fileName":"","directory":"",)"
         R"("warning":"","error":""})"},
        {"a saved recording without a warning",
         RecordingStatus{.phase = "saved",
                         .session_id = "6f1c2a34-9b7e-4d2a-8c1e-0a5b3c4d5e6f",
                         .seconds = 61.5,
                         .level = 0.5f,
                         .file_name = "录音 09-30-12.m4a",
                         .directory = "/home/u/录音/13800000000/2026-03-01",
                         .warning = "",
                         .error = ""},
         R"({"phase":"saved","sessionId":"6f1c2a34-9b7e-4d2a-8c1e-0a5b3c4d5e6f","seconds":61.5,"level":0.5,)"
         R"("fileName":"录音 09-30-12.m4a","directory":"/home/u/录音/13800000000/2026-03-01","warning":"",)"
         R"("error":""})"},
        {"texts that need escapes", RecordingStatus{.phase = "error", .error = "无法打开麦克风：\"默认\"\n"},
         R"({"phase":"error","sessionId":"","seconds":0.0,"level":0.0,"fileName":"","directory":"","warning":"",)"
         R"("error":"无法打开麦克风：\"默认\"\n"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recording_status_to_json_text(c.status), c.json) << c.name;
}

TEST(RecordingServiceTest, AStatusShowsOnlyTheRecordingOfTheAccountFolderAsked) {
    const fs::path account = "/home/u/录音/13800000000";
    const fs::path day = account / "2026-03-01";
    struct Case {
        const char* name;
        fs::path asked;
        bool shown;
    };
    // A folder matches if it is the day folder or lies above it, compared by whole path
    // components. `1380000000` begins the same as the account's number but is another component,
    // so it does not match. The empty path is a case of its own, because as a plain prefix it
    // would match everything.
    const Case cases[] = {
        {"the recording's own account folder", account, true},
        {"the account folder with a trailing separator", account.string() + "/", true},
        {"the day folder itself", day, true},
        {"the recording root above", "/home/u/录音", true},
        {"another account's folder", "/home/u/录音/13900000000", false},
        {"a folder whose name only begins the same", "/home/u/录音/1380000000", false},
        {"a longer number that begins the same", "/home/u/录音/138000000001", false},
        {"a folder below the day folder", day / "older", false},
        {"no folder", fs::path(), false},
        {"a relative folder", "录音/13800000000", false},
    };
    auto service = new_recording_service();
    service->current = recording_in(day);
    // What a shown status carries over from the state. The file name and both texts are empty
    // there and stay at their defaults here.
    const RecordingStatus copy{.phase = "recording",
                               .session_id = "6f1c2a34-9b7e-4d2a-8c1e-0a5b3c4d5e6f",
                               .seconds = 12.5,
                               .level = 0.25f,
                               .directory = day.string()};
    for (const Case& c : cases)
        EXPECT_EQ(recording_status_for_dir(*service, c.asked), c.shown ? copy : RecordingStatus{}) << c.name;

    // As text ".../13800000000" begins ".../138000000001/...", as folders it does not.
    service->current = recording_in("/home/u/录音/138000000001/2026-03-01");
    EXPECT_EQ(recording_status_for_dir(*service, account), RecordingStatus{});
}

TEST(RecordingServiceTest, AStopReachesOnlyTheRecordingItWasFor) {
    auto service = new_recording_service();
    service->current = recording_in("/r/a/2026-03-01");
    // What recorder A was handed at its start.
    const SharedFlag a_stop = service->current.stop;
    const SharedFlag a_skip = service->current.skip_conversion;
    // A stop without the skip must leave the second flag clear, or the recorder would drop a
    // conversion nobody asked it to drop.
    request_recorder_stop(*service, false);
    EXPECT_TRUE(a_stop->load());
    EXPECT_FALSE(a_skip->load());

    // Replacing the state swaps in new flags. Recorder A keeps its own through its shared
    // pointers, so it still sees its stop, while the new recording does not start out stopped.
    service->current = recording_in("/r/a/2026-03-02", "starting");
    EXPECT_FALSE(service->current.stop->load());
    EXPECT_FALSE(service->current.skip_conversion->load());
    request_recorder_stop(*service, true);
    EXPECT_TRUE(service->current.stop->load());
    EXPECT_TRUE(service->current.skip_conversion->load());
    // The second request asked for a skip, but of the second recording; A's flag must not have
    // moved.
    EXPECT_FALSE(a_skip->load());
}

// Holds if the skip is stored before the stop, with an ordering that makes the earlier store
// visible to whoever loads the later one. With the stores the other way round, a recorder could
// see the stop and still read the skip as false. The rounds repeat the race to give such a gap a
// chance to show.
TEST(RecordingServiceTest, ARecorderThatSeesTheStopSeesTheSkipToo) {
    for (int round = 0; round < 200; ++round) {
        auto service = new_recording_service();
        const SharedFlag stop = service->current.stop;
        const SharedFlag skip = service->current.skip_conversion;
        bool skip_seen = false;
        std::thread recorder([&] {
            // Spins without a pause, so that the skip is read as soon as possible after the stop
            // becomes visible.
            while (!stop->load())
                ;
            skip_seen = skip->load();
        });
        request_recorder_stop(*service, true);
        // The join also orders the threads, which is why a plain bool is enough for `skip_seen`.
        recorder.join();
        ASSERT_TRUE(skip_seen) << "round " << round;
    }
}

TEST(WavHeaderTest, MatchesTheBytesWorkedOutByHand) {
    using Bytes = std::array<std::uint8_t, kWavHeaderSize>;
    // 48000 = 0x0000BB80, 96000 = 0x00017700, 96036 = 0x00017724.
    const Bytes at_48k{'R',  'I',  'F',  'F',  0x24, 0x77, 0x01, 0x00, 'W',  'A',  'V',  'E',  'f', 'm', 't',
                       ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x77,
                       0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x00, 0x77, 0x01, 0x00};
    // The arguments are the sample rate and the length of the audio data in bytes. 96036 is that
    // length plus the 36 header bytes that follow the RIFF size field. The byte rate is 48000
    // times 2, for one channel of 16-bit samples.
    EXPECT_EQ(write_wav_header(48000, 96000), at_48k);

    struct Edge {
        std::uint64_t asked;
        std::uint32_t riff;
        std::uint32_t data;
    };
    // The RIFF size is the data length plus 36 and has to fit 32 bits, so the largest length is
    // 0xFFFFFFFF - 36 = 0xFFFFFFDB. One more is held at that limit. 0x1'0000'0000 cut to 32 bits
    // would read as 0, an empty recording.
    const Edge edges[] = {{0, 36, 0},
                          {0xFFFFFFDB, 0xFFFFFFFF, 0xFFFFFFDB},
                          // Longer than fits: the largest that fits, never a wrapped short length.
                          {0xFFFFFFDC, 0xFFFFFFFF, 0xFFFFFFDB},
                          {0x1'0000'0000, 0xFFFFFFFF, 0xFFFFFFDB}};
    // Puts the number together from little-endian bytes by shifting, so the check does not depend
    // on the byte order of the machine.
    const auto u32_at = [](const Bytes& bytes, std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.asked);
        const Bytes header = write_wav_header(44100, e.asked);
        EXPECT_EQ(u32_at(header, 4), e.riff);
        EXPECT_EQ(u32_at(header, 40), e.data);
        EXPECT_EQ(u32_at(header, 24), 44100u);
        // The byte rate again: 44100 samples of 2 bytes. It must stay right when the length is
        // capped.
        EXPECT_EQ(u32_at(header, 28), 88200u);
    }
}

// The calls all come from one thread, so a refusal that kept the lock would stop the next round or
// the final call from getting through.
TEST(RecordingOperationsLockTest, ABusyRecorderRefusesAndLeavesTheLockFree) {
    auto service = std::make_shared<RecordingService>();
    RecordingOperationsLock lock(service);
    for (const char* phase : {"starting", "recording", "saving"}) {
        service->current.phase = phase;
        auto refused = lock.lock_recording_operations();
        ASSERT_FALSE(refused.has_value()) << phase;
        EXPECT_EQ(refused.error(), "请先结束并保存正在进行的录音");
    }
    service->current.phase = "";
    auto held = lock.lock_recording_operations();
    ASSERT_TRUE(held.has_value());
}

TEST(RecordingOperationsLockTest, TheLockIsHeldUntilTheGuardGoes) {
    RecordingOperationsLock lock(std::make_shared<RecordingService>());
    auto held = lock.lock_recording_operations();
    ASSERT_TRUE(held.has_value());
    // Atomic because this thread reads it while the other may be about to write it.
    std::atomic<bool> second_taken{false};
    std::thread other([&] {
        auto next = lock.lock_recording_operations();
        second_taken = next.has_value();
    });
    // Gives the other thread time to reach the lock and wait there. If that thread starts late,
    // the flag is still false, so a slow machine cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_taken.load());
    // Must come before the join: the other thread waits for this lock, and joining first would
    // never end.
    held->release();
    other.join();
    EXPECT_TRUE(second_taken.load());
}

TEST(RecordingOperationsLockTest, TheBareLockIsTakenWhileBusyAndFreedByAHolderThatThrows) {
    auto service = new_recording_service();
    service->current.phase = "recording";
    auto lock = std::make_shared<RecordingOperationsLock>(service);
    try {
        // The guard is alive when the exception leaves the block, so its destructor, run while the
        // stack unwinds, is what frees the lock.
        auto held = lock->lock_without_busy_check();
        throw std::runtime_error("cut off halfway");
    } catch (const std::runtime_error&) {
    }
    // Another thread, so that a lock left held shows as a wait rather than as a relock by its owner.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(all_finish_within({[lock, taken] {
                                      auto again = lock->lock_without_busy_check();
                                      *taken = true;
                                  }},
                                  30s));
    EXPECT_TRUE(taken->load());
}

// A restore and the recording commands, each taking what it takes in the order it takes it, beside the
// recorder thread and the exit probe's kind of reader, over many rounds.
TEST(RecordingOperationsLockTest, ARestoreAndRecordingCommandsTogetherNeverDeadlock) {
    // Each thread's closure holds a shared pointer to this. If time runs out, the detached threads
    // go on using it after the test has returned.
    struct World {
        std::shared_ptr<RecordingService> service = new_recording_service();
        RecordingOperationsLock lock{service};
        commands::AppState state{std::make_shared<fakes::FakePrivacyLayer>()};
        // Taken by the restore alone, as the innermost of its locks.
        std::mutex pending;
        std::atomic<int> restores{0};
        std::atomic<int> refused{0};
    };
    auto world = std::make_shared<World>();
    const fs::path account = "/r/13800000000";
    constexpr int kRounds = 2000;

    auto restore = [world] {
        for (int i = 0; i < kRounds; ++i) {
            // The operations lock comes first, then the store, then `pending`, and all are held
            // until the round ends. A refused round takes neither of the other two and is counted,
            // so the test can account for each round.
            auto held = world->lock.lock_recording_operations();
            if (!held) {
                ++world->refused;
                continue;
            }
            auto store = world->state.lock_store();
            std::lock_guard pending(world->pending);
            ++world->restores;
        }
    };
    auto start = [world, account] {
        for (int i = 0; i < kRounds; ++i) {
            auto held = world->lock.lock_without_busy_check();
            { auto store = world->state.lock_store(); }
            // The store was taken and given back within its braces, so it is never held together
            // with the service mutex here. The operations lock stays held throughout.
            std::lock_guard service(world->service->mutex);
            // A busy recording is left alone, since replacing it would lose its flags. The
            // overload on the phase text is used with the service mutex already held.
            if (!recording_busy(world->service->current.phase))
                world->service->current = recording_in(account / "2026-03-01", "starting");
        }
    };
    auto status = [world, account] {
        for (int i = 0; i < kRounds; ++i) {
            auto held = world->lock.lock_without_busy_check();
            { auto store = world->state.lock_store(); }
            (void)recording_status_for_dir(*world->service, account);
        }
    };
    auto stop = [world, account] {
        for (int i = 0; i < kRounds; ++i) {
            // Requested before waiting for the operations lock, so the stop reaches the recorder
            // even while another command holds that lock.
            request_recorder_stop(*world->service, false);
            auto held = world->lock.lock_without_busy_check();
            { auto store = world->state.lock_store(); }
            (void)recording_status_for_dir(*world->service, account);
        }
    };
    // The recorder publishes under the service mutex alone and ends the recording it was asked to end.
    auto recorder = [world] {
        for (int i = 0; i < kRounds; ++i) {
            std::lock_guard service(world->service->mutex);
            RecordingState& now = world->service->current;
            now.seconds += 0.1;
            // The stop is looked at first, so a recording stopped while `starting` goes straight
            // to `saved`. Leaving the busy phases this way lets later restores through and allows
            // the next start to replace the state.
            if (now.stop->load())
                now.phase = "saved";
            else if (now.phase == "starting")
                now.phase = "recording";
        }
    };
    auto exit_probe = [world] {
        for (int i = 0; i < kRounds; ++i) {
            // A try never waits, so this thread cannot be stuck itself, but a successful one holds
            // the mutex for a moment and disturbs the others.
            std::unique_lock service(world->service->mutex, std::try_to_lock);
        }
    };
    ASSERT_TRUE(all_finish_within({restore, start, status, stop, recorder, exit_probe}, 120s));
    // Each restore round ends in exactly one of the two counters. How they divide depends on
    // timing and is not checked.
    EXPECT_EQ(world->restores + world->refused, kRounds);
}

}  // namespace
}  // namespace quorvelle::recording
