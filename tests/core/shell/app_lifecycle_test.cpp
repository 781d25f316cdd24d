/*
 * Drives the shell's lifecycle code (exit, quit, signals, activation, recovery prompts, watchdog,
 * tray repairs) against fakes of the window system, the main thread and the process. A test enters
 * through `call`, which sends a command through a dispatcher as a window would, or calls the
 * lifecycle function directly, then reads the public fields of `Lifecycle`, the diagnostics
 * events, the events emitted to the page and what the host noted. Lifecycle time is the fixture's
 * `clock` and stands still until a test moves it, while the checkpoint limit and the pool's
 * threads run in real time. Posted and delayed work sits in the host until the test runs it, so
 * the order of those calls is part of each test.
 */
#include "shell/app_lifecycle.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_window_system.h"
#include "fakes/temp_folder.h"
#include "platform/tray_control.h"
#include "recording/recording_service.h"
#include "shell/diagnostics_log.h"
#include "shell/tray_registration.h"
#include "shell/watchdog.h"
#include "util/task_pool.h"
#include "windows/dock_state.h"
#include "windows/shared_window_states.h"

namespace quorvelle::shell {
namespace {

using commands::Json;
using namespace std::chrono_literals;

// Names and contexts are two parallel vectors filled under one mutex, so an index means the same
// event in both. The lock is needed because an exit can log from another thread while the test
// thread polls.
class RecordingDiagnostics : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const Json& context) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(name);
        contexts_.push_back(context);
    }
    // Answers a copy, so the caller can compare or iterate it while further events arrive.
    [[nodiscard]] std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The first event of that name wins. A name never logged gives a null Json, so a comparison
    // with an expected object fails instead of throwing.
    [[nodiscard]] Json context_of(std::string_view name) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (events_[i] == name)
                return contexts_[i];
        return nullptr;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<Json> contexts_;
};

// The desktop program as the lifecycle sees it: prompts are kept open until the test answers them,
// work posted to the main thread waits in `posted` until the test runs it (a stuck main thread simply
// never does), and the checkpoint waits until `release_checkpoint` when `hold_checkpoint` is set.
class FakeLifecycleHost : public LifecycleHost {
  public:
    // When false, `start_prompt` notes neither text nor callback, so `prompts` counts only prompts
    // that really opened.
    bool prompt_starts = true;
    bool relaunch_works = true;
    // A plain bool, so set it directly only before an exit starts. Once a checkpoint may be
    // waiting, it has to change through `release_checkpoint`, under the mutex the waiter reads it
    // with.
    bool hold_checkpoint = false;
    // False makes both `post_to_main` and `post_to_main_after` refuse, which is how a main loop
    // that has ended looks to the lifecycle.
    bool post_works = true;
    // Real time, unaffected by `advance`. A test that holds the checkpoint chooses its own: 10 s
    // to stay clear of the limit, 50 ms to run into it.
    std::chrono::milliseconds limit{200};
    std::vector<std::string> prompts;
    std::vector<int> ended_with;
    int event_loop_ends = 0;
    int relaunches = 0;
    // Atomic because a test spins on it without the mutex while the checkpoint counts itself on
    // another thread.
    std::atomic<int> checkpoints{0};
    std::deque<std::function<void()>> posted;

    // There is room for one callback only: a second prompt started before the first is answered
    // replaces it, though both texts stay in `prompts`.
    bool start_prompt(std::string text, std::function<void(bool)> answered) override {
        if (!prompt_starts)
            return false;
        prompts.push_back(std::move(text));
        answer_ = std::move(answered);
        return true;
    }
    // The callback is taken out before it runs, so it may itself start a prompt and have the new
    // callback kept. With no prompt open this calls an empty std::function, which throws.
    void answer(bool yes) { std::exchange(answer_, {})(yes); }
    Result<> relaunch_for_recovery() override {
        // Counted before the outcome is decided, so failed attempts are included.
        ++relaunches;
        if (!relaunch_works)
            return std::unexpected(std::string("No such file or directory"));
        return {};
    }
    // Only notes the code and returns, so unlike a real end of the process, the lifecycle code
    // after this call still runs in the tests.
    void end_process(int code) override { ended_with.push_back(code); }
    void end_event_loop() override { ++event_loop_ends; }
    bool post_to_main(std::function<void()> work) override {
        if (!post_works)
            return false;
        posted.push_back(std::move(work));
        return true;
    }
    // Work due after a delay, run by `advance_timers` on the host's own virtual time.
    bool post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        if (!post_works)
            return false;
        // The due time is absolute on `timer_clock`, which is separate from the fixture's `clock`:
        // `advance` fires no timer, and `advance_timers` does not age any lifecycle stamp.
        timers.emplace_back(timer_clock + delay, std::move(work));
        return true;
    }
    // Runs the due timers in the order they were posted, not by due time. The work must not post
    // another timer, since that would change the vector while it is being traversed.
    void advance_timers(std::chrono::milliseconds by) {
        timer_clock += by;
        std::erase_if(timers, [this](auto& timer) {
            // A timer due exactly now runs. With a delay of 100 ms, advancing 99 ms keeps it and 1
            // ms more runs it.
            if (timer.first > timer_clock)
                return false;
            timer.second();
            return true;
        });
    }
    std::chrono::milliseconds timer_clock{0};
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    // Each piece of work leaves the queue before it runs, so it may post more, which the same call
    // then runs too. Work that reposts itself every time would keep this loop from ending.
    void run_posted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }
    void checkpoint() override {
        // The count goes up before the wait, so a test that sees it non-zero knows the checkpoint
        // has been entered. Waiting gives the mutex up, which lets `release_checkpoint` in;
        // without a hold the condition is already true and the call returns at once.
        std::unique_lock lock(mutex_);
        ++checkpoints;
        released_.wait(lock, [this] { return !hold_checkpoint; });
    }
    void release_checkpoint() {
        // Clearing the flag under the mutex keeps a waiter from missing the wake-up between its
        // check of the flag and its sleep.
        std::lock_guard lock(mutex_);
        hold_checkpoint = false;
        released_.notify_all();
    }
    Result<bool> show_unsaved_exit_dialog() override { return dialog; }
    std::chrono::milliseconds checkpoint_limit() const override { return limit; }
    // The user's answer, or an error for a dialog that could not be opened.
    Result<bool> dialog = false;

  private:
    std::function<void(bool)> answer_;
    std::mutex mutex_;
    std::condition_variable released_;
};

// Blinking is kept as the sequence of values, so a test can demand exactly one call with false.
// Registrations are only counted, forced apart from unforced, because activation and the
// watchdog's heartbeat differ in just that.
class CountingTray : public platform::TrayControl {
  public:
    std::vector<bool> blinking;
    int forced = 0;
    int unforced = 0;
    void set_tray_blinking(bool on) override { blinking.push_back(on); }
    Result<> ensure_tray_registered(bool force) override {
        // The conditional yields the counter itself, not a copy, so the increment reaches the
        // chosen one.
        ++(force ? forced : unforced);
        return {};
    }
};

class LifecycleTest : public ::testing::Test {
  protected:
    LifecycleTest() {
        // Captures the fixture, so the lifecycle must not ask for the time once the fixture is
        // gone.
        lifecycle->now = [this] { return clock; };
        app.registry.manage(lifecycle);
        // The casts here and for the tray hand the registry a pointer of the interface type
        // instead of the fake's; the typed members stay as the tests' way in.
        app.registry.manage(std::static_pointer_cast<LifecycleHost>(host));
        app.registry.manage(std::static_pointer_cast<platform::TrayControl>(tray));
        app.registry.manage(recorder);
        // Ownership of `desktop` passes to the shared pointer made here. The raw member is only a
        // handle from now on and must not be deleted.
        app.registry.manage(std::shared_ptr<platform::WindowSystem>(desktop));
        app.registry.manage(dock);
        app.registry.manage(policy);
    }

    // Blocks until the reply is in, so a command that waits for something the same test has to
    // release needs its own dispatcher, as in the exit test below. A missing reply fails the test
    // and gives a default outcome; the checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    commands::Outcome call(const std::string& name, const Json& args = Json::object(),
                           const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        commands::Dispatcher dispatcher(app, pool, table());
        EXPECT_TRUE(dispatcher.invoke_handler(fakes::make_invocation(name, args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcomes = replies.outcomes();
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    // What the dispatchers of these tests know. A new command has to be added here before `call`
    // can reach it.
    static std::vector<commands::Command> table() {
        std::vector<commands::Command> commands;
        commands.push_back(exit_app_command());
        commands.push_back(confirm_unsaved_exit_command());
        commands.push_back(main_lifecycle_heartbeat_command());
        commands.push_back(acknowledge_main_activation_command());
        commands.push_back(cancel_native_quit_command());
        commands.push_back(main_lifecycle_problem_command());
        commands.push_back(recover_application_command());
        commands.push_back(cancel_install_handoff_command());
        return commands;
    }

    // "main" shown on the monitor, its surface configured for a signed-in account.
    void present_main() {
        // The window is added twice: `app.host` is where tests read whether it was shown and
        // focused, `desktop` is where they set what the window system reports, such as hidden or
        // minimized.
        app.host.add("main");
        desktop->add("main", {100, 100, 580, 780});
        policy->surface_configured = true;
        policy->surface_acknowledged = true;
        policy->login_required = false;
    }

    // Counts from the start of the test, so after a second request the expected number is the sum
    // of both.
    std::size_t emitted(std::string_view event) const {
        std::size_t count = 0;
        for (const auto& e : app.emitted())
            count += e.event == event ? 1 : 0;
        return count;
    }

    void advance(std::chrono::milliseconds by) { clock += by; }

    // Has to be declared before `lifecycle`, whose initializer reads it together with
    // `diagnostics`; members are initialized in the order of declaration.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + 1h;
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::shared_ptr<Lifecycle> lifecycle = std::make_shared<Lifecycle>(diagnostics, clock);
    std::shared_ptr<FakeLifecycleHost> host = std::make_shared<FakeLifecycleHost>();
    std::shared_ptr<CountingTray> tray = std::make_shared<CountingTray>();
    std::shared_ptr<recording::RecordingService> recorder = std::make_shared<recording::RecordingService>();
    fakes::FakeWindowSystem* desktop = new fakes::FakeWindowSystem();
    std::shared_ptr<windows::DockState> dock = std::make_shared<windows::DockState>();
    std::shared_ptr<windows::WindowPolicy> policy = std::make_shared<windows::WindowPolicy>();
    fakes::FakeApp app;
    // Declared last and therefore destroyed first, while the app, the host and the lifecycle its
    // work uses are still there.
    util::TaskPool pool{2};
};

// Caller, argument and value checks of the inline commands, with what each must leave untouched.
struct RefusalCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char* name;
    const char* command;
    const char* args;
    const char* caller;
    // The exact reply, or empty for an argument error, where the reply only has to mention the
    // command's name.
    const char* error;
};

class LifecycleRefusalTest : public LifecycleTest, public ::testing::WithParamInterface<RefusalCase> {};

// The lifecycle starts with values a command would change if it acted before refusing: 7 is the id
// that the acknowledging row sends, and a cancel would clear `quit_pending`. All checks run for
// every row, so a refusal that touches another command's state fails as well.
TEST_P(LifecycleRefusalTest, RefusesAndChangesNothing) {
    const RefusalCase& c = GetParam();
    lifecycle->pending_activation = 7;
    lifecycle->quit_pending = true;
    const auto outcome = call(c.command, Json::parse(c.args), c.caller);
    EXPECT_FALSE(outcome.ok);
    if (std::string_view(c.error).empty())
        EXPECT_NE(outcome.value.get<std::string>().find(c.command), std::string::npos)
            << outcome.value;
    else
        EXPECT_EQ(outcome.value, c.error);
    // 0 stands for no heartbeat taken yet, so a refused heartbeat that still left its stamp would
    // show here.
    EXPECT_EQ(lifecycle->heartbeat_at, 0u);
    EXPECT_EQ(lifecycle->pending_activation, 7u);
    EXPECT_TRUE(lifecycle->quit_pending);
    EXPECT_FALSE(lifecycle->exiting);
    EXPECT_TRUE(host->prompts.empty());
    EXPECT_TRUE(diagnostics->events().empty());
}

// The rows refused for their caller send well-formed arguments, which leaves the caller as the
// only ground. Stages are matched by case: "Error" is refused here, while "error" is accepted in
// the next test.
INSTANTIATE_TEST_SUITE_P(
    Commands, LifecycleRefusalTest,
    ::testing::Values(
        RefusalCase{"exit_from_settings", "exit_app", "{}", "settings", "仅主窗口可退出应用"},
        RefusalCase{"heartbeat_from_settings", "main_lifecycle_heartbeat", R"({"dirty":true,"confirmation":true})",
                    "settings", "仅主窗口可管理应用生命周期"},
        RefusalCase{"acknowledge_from_settings", "acknowledge_main_activation", R"({"id":7})", "settings",
                    "仅主窗口可管理应用生命周期"},
        RefusalCase{"cancel_from_note", "cancel_native_quit", "{}", "note-1", "仅主窗口可管理应用生命周期"},
        RefusalCase{"confirm_from_settings", "confirm_unsaved_exit", "{}", "settings", "仅主窗口可管理应用生命周期"},
        RefusalCase{"handoff_from_settings", "cancel_install_handoff", "{}", "settings", "仅主窗口可管理应用生命周期"},
        RefusalCase{"stage_in_capitals", "main_lifecycle_problem", R"({"stage":"Error"})", "main", "未知诊断阶段"},
        RefusalCase{"unknown_action", "recover_application", R"({"action":"x"})", "main", "未知恢复操作"},
        // The argument is read before the caller is looked at.
        RefusalCase{"malformed_from_settings", "main_lifecycle_heartbeat", R"({"dirty":1,"confirmation":true})",
                    "settings", ""},
        RefusalCase{"missing_id", "acknowledge_main_activation", "{}", "settings", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// `call` waits for each reply before the next stage is sent, so the events can be compared in
// order.
TEST_F(LifecycleTest, ProblemStagesQueueTheirEvents) {
    for (const char* stage : {"startup", "error", "promise"})
        EXPECT_TRUE(call("main_lifecycle_problem", {{"stage", stage}}).ok) << stage;
    EXPECT_EQ(diagnostics->events(), (std::vector<std::string>{"window.startup_failed", "window.frontend_error",
                                                               "window.frontend_promise_failed"}));
}

TEST_F(LifecycleTest, ExitCommitsOnceAndMarksTheRunClean) {
    fakes::TempFolder home;
    auto state = std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>(), home.path());
    app.registry.manage(state);
    // The marker of a run still in progress. A clean end has to remove it, which the last check of
    // this test looks for.
    std::ofstream(home.path() / "session-active") << "2026-01-01T00:00:00+08:00";
    host->hold_checkpoint = true;
    // Long enough that the held checkpoint does not time out during the second exit; a timeout
    // would put another event in front of the commit.
    host->limit = 10s;
    fakes::ReplyRecorder first;
    // Not `call`, which would wait for a reply that cannot come before the checkpoint is released
    // further down.
    commands::Dispatcher dispatcher(app, pool, table());
    EXPECT_TRUE(dispatcher.invoke_handler(fakes::make_invocation("exit_app", Json::object(), "main", first)));
    // The second exit may be sent only once the first is inside its checkpoint. Without this wait
    // it could arrive first and become the one that commits.
    while (host->checkpoints == 0)
        std::this_thread::yield();
    // A second exit while the first checkpoints: null at once, no second commit.
    const auto second = call("exit_app");
    EXPECT_TRUE(second.ok);
    EXPECT_TRUE(second.value.is_null());
    host->release_checkpoint();
    ASSERT_TRUE(first.wait_for(1));
    EXPECT_TRUE(first.outcomes().front().ok);
    // Still 1 after both exits: the second returned without a checkpoint of its own.
    EXPECT_EQ(host->checkpoints, 1);
    EXPECT_EQ(host->event_loop_ends, 1);
    // The commit is told before the clean end, in the one queue.
    EXPECT_EQ(diagnostics->events(), (std::vector<std::string>{"app.exit_committed", "app.clean_shutdown"}));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "session-active"));
}

// The limit cuts short the waiting, not the checkpoint: the exit commits and ends the loop while
// the checkpoint is still blocked on its thread, and the clean end is logged only when that one
// finishes.
TEST_F(LifecycleTest, ASlowCheckpointTimesOutAndStillCommits) {
    fakes::TempFolder home;
    app.registry.manage(std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>(), home.path()));
    host->hold_checkpoint = true;
    // Runs out in real time; `clock` does not move in this test.
    host->limit = 50ms;
    const auto outcome = call("exit_app");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(diagnostics->events(),
              (std::vector<std::string>{"app.exit_checkpoint_timeout", "app.exit_committed"}));
    EXPECT_EQ(host->event_loop_ends, 1);
    // Checked before the release: as long as the checkpoint is blocked, the run must not be called
    // clean.
    EXPECT_EQ(diagnostics->events().size(), 2u);
    // The checkpoint that ends later still marks the run clean, after the commit.
    host->release_checkpoint();
    // The rest of the checkpoint runs on another thread, so this polls, for 2000 rounds of 1 ms at
    // the most. If the third event never comes, the loop just ends and the comparison below fails
    // with the list it found.
    for (int round = 0; round < 2000 && diagnostics->events().size() < 3; ++round)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(diagnostics->events(), (std::vector<std::string>{"app.exit_checkpoint_timeout", "app.exit_committed",
                                                               "app.clean_shutdown"}));
}

TEST_F(LifecycleTest, ABusyRecorderRefusesTheExitUntilItIsIdle) {
    recorder->current.phase = "saving";
    const auto refused = call("exit_app");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "录音仍在保存或状态暂不可用，请稍后再退出");
    EXPECT_FALSE(lifecycle->exiting);
    // The refusal comes before any exit work has begun, so there is nothing to undo and a later
    // exit can go ahead.
    EXPECT_EQ(host->checkpoints, 0);
    {
        // Held elsewhere: unreadable counts as busy rather than waiting.
        recorder->current.phase.clear();
        // The phase is empty, that is idle, from here on, so the held mutex is the only thing that
        // can refuse the exit. The call runs on a thread of its own because trying a standard
        // mutex on the thread that already owns it is undefined.
        std::lock_guard held(recorder->mutex);
        std::thread([&] { EXPECT_FALSE(call("exit_app").ok); }).join();
    }
    // Mutex free and phase empty: the same command now goes through, which shows that the two
    // refusals left no state behind.
    EXPECT_TRUE(call("exit_app").ok);
    EXPECT_EQ(host->event_loop_ends, 1);
}

// The probe of the exit path: 0 idle, 1 busy, 2 when the service mutex is held elsewhere, without waiting.
TEST(RecordingPhaseBusyTest, AnswersAtOnceEvenWhileTheServiceMutexIsHeldElsewhere) {
    auto recorder = recording::new_recording_service();
    // An empty phase counts as idle, and so do "saved" and "error", where the recorder has
    // finished. Only the three phases with work under way answer 1.
    for (const auto& [phase, answer] : std::vector<std::pair<std::string, int>>{
             {"", 0}, {"idle", 0}, {"saved", 0}, {"error", 0}, {"starting", 1}, {"recording", 1}, {"saving", 1}}) {
        recorder->current.phase = phase;
        EXPECT_EQ(recording_phase_busy(*recorder), answer) << phase;
    }

    // Idle on purpose: if the mutex were ignored, the probe would answer 0, so the 2 expected
    // below can only come from the lock.
    recorder->current.phase = "idle";
    std::promise<void> held;
    std::promise<void> answered;
    // Taken before the thread starts, because the thread waits on it.
    auto answered_seen = answered.get_future();
    std::atomic<bool> gave_up{false};
    // The holder lets go once the probe has answered; a probe that waited for the mutex would keep it
    // holding until it gives up, which fails the test instead of hanging it.
    std::thread holder([&] {
        std::lock_guard lock(recorder->mutex);
        held.set_value();
        gave_up = answered_seen.wait_for(30s) == std::future_status::timeout;
    });
    // Without this wait the probe could run before the holder has the mutex and answer 0.
    held.get_future().wait();
    const int answer = recording_phase_busy(*recorder);
    // Has to come before the join, as the holder keeps the mutex and its thread until it sees this
    // or gives up after 30 s.
    answered.set_value();
    holder.join();
    EXPECT_EQ(answer, 2);
    EXPECT_FALSE(gave_up.load());
}

// `quit_pending` is the latch: the first request sets it, and a second one is dropped without an
// event or a log line until the page declines with `cancel_native_quit`.
TEST_F(LifecycleTest, OneQuitRequestUntilItIsDeclined) {
    request_app_quit(app);
    request_app_quit(app);
    EXPECT_EQ(emitted("request-app-quit"), 1u);
    EXPECT_EQ(diagnostics->events(), (std::vector<std::string>{"app.quit_requested"}));
    EXPECT_TRUE(call("cancel_native_quit").ok);
    request_app_quit(app);
    EXPECT_EQ(emitted("request-app-quit"), 2u);
    // After an exit began, nothing more reaches the page.
    lifecycle->quit_pending = false;
    // `quit_pending` was just cleared by hand, so `exiting` alone is what silences this request.
    lifecycle->exiting = true;
    request_app_quit(app);
    EXPECT_EQ(emitted("request-app-quit"), 2u);
}

// With `ui_closed` set there is no page to take the event, so the same request opens a prompt of
// the host instead.
TEST_F(LifecycleTest, AQuitWithTheUiGoneAsksTheUserDirectly) {
    lifecycle->ui_closed = true;
    request_app_quit(app);
    EXPECT_EQ(emitted("request-app-quit"), 0u);
    ASSERT_EQ(host->prompts.size(), 1u);
    // `rfind` with position 0 matches only at the start, so this checks how the text begins and
    // leaves the rest open.
    EXPECT_EQ(host->prompts[0].rfind("Quorvelle未能完成退出。", 0), 0u);
    host->answer(true);
    EXPECT_EQ(host->ended_with, (std::vector<int>{1}));
}

struct ExitRequestCase {
    const char* name;
    const char* phase;
    // Empty when the end was requested without an exit code.
    std::optional<int> code;
    bool exiting;
    // The value `on_exit_requested` answers: true holds the end back.
    bool prevented;
    bool quit_request;
};

class ExitRequestTest : public LifecycleTest, public ::testing::WithParamInterface<ExitRequestCase> {};

// Holding back and telling the page are checked apart, because one row does the second without the
// first.
TEST_P(ExitRequestTest, HoldsTheEndBackOnlyForABusyRecorder) {
    const auto& c = GetParam();
    recorder->current.phase = c.phase;
    lifecycle->exiting = c.exiting;
    EXPECT_EQ(on_exit_requested(app, c.code), c.prevented);
    EXPECT_EQ(emitted("request-app-quit"), c.quit_request ? 1u : 0u);
}

// A busy recorder without a code holds the end and tells the page. With a code the end goes on,
// but the page is still told. An idle recorder causes neither, and an exit already begun overrules
// even a running recording.
INSTANTIATE_TEST_SUITE_P(
    RunEvents, ExitRequestTest,
    ::testing::Values(ExitRequestCase{"recording", "recording", std::nullopt, false, true, true},
                      ExitRequestCase{"restart_while_saving", "saving", 2147483647, false, false, true},
                      ExitRequestCase{"idle", "", std::nullopt, false, false, false},
                      ExitRequestCase{"already_exiting", "recording", std::nullopt, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A termination signal: through the page's quit, without questions and within the bound, only when a
// signed-in page can answer; else the end comes at once.
struct SignalCase {
    const char* name;
    // Whether the page has sent a heartbeat. Without one `heartbeat_at` stays 0, which counts as a
    // page that is not there to answer.
    bool beat;
    bool signed_in;
    bool ui_closed;
    bool exiting;
    const char* phase;
    // The value `on_termination_signal` answers: true when the page was asked, false when the
    // caller should end the run now.
    bool through_page;
    const char* payload;  // of "request-app-quit"; empty: none sent
    // Whether one timer was left with the host to end the loop if the page does not.
    bool bounded;
};

class TerminationSignalTest : public LifecycleTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationSignalTest, GoesThroughThePageOnlyWhenItCanSave) {
    const auto& c = GetParam();
    present_main();
    policy->login_required = !c.signed_in;
    if (c.beat)
        lifecycle->heartbeat_at = lifecycle_stamp(*lifecycle);
    lifecycle->ui_closed = c.ui_closed;
    lifecycle->exiting = c.exiting;
    recorder->current.phase = c.phase;
    EXPECT_EQ(on_termination_signal(app), c.through_page);
    std::vector<Json> payloads;
    for (const auto& e : app.emitted())
        if (e.event == "request-app-quit")
            payloads.push_back(e.payload);
    // An empty string means no event at all, whereas the text "null" means an event with a null
    // payload.
    if (std::string_view(c.payload).empty())
        EXPECT_TRUE(payloads.empty());
    else
        EXPECT_EQ(payloads, std::vector<Json>{Json::parse(c.payload)});
    // The recording row goes through the page without a timer.
    EXPECT_EQ(host->timers.size(), c.bounded ? 1u : 0u);
    // A signal never asks the user, not even with the page gone.
    EXPECT_TRUE(host->prompts.empty());
    EXPECT_EQ(host->event_loop_ends, 0);
    // The second signal ends the run at once, whatever the first did.
    EXPECT_FALSE(on_termination_signal(app));
    // `payloads` was gathered before the second signal, so equal counts mean that the second one
    // sent nothing.
    EXPECT_EQ(emitted("request-app-quit"), payloads.size());
}

// The four rows after the first each change a single condition of it, and each alone is enough to
// end the run at once without asking the page.
INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationSignalTest,
    ::testing::Values(
        SignalCase{"signed_in_page", true, true, false, false, "", true, R"({"unattended":true})", true},
        SignalCase{"login_screen", true, false, false, false, "", false, "", false},
        SignalCase{"page_not_mounted", false, true, false, false, "", false, "", false},
        SignalCase{"page_gone", true, true, true, false, "", false, "", false},
        SignalCase{"exit_under_way", true, true, false, true, "", false, "", false},
        // As any end of the loop: held back while recording, the page told as for the tray's quit.
        SignalCase{"recording", true, true, false, false, "recording", true, "null", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing answers the page's event here, so the timer is the only thing that can end the loop. It
// must not fire 1 ms early, and it must fire exactly at the limit.
TEST_F(LifecycleTest, TheSignalsBoundEndsTheLoopTheQuitDidNotEnd) {
    present_main();
    lifecycle->heartbeat_at = lifecycle_stamp(*lifecycle);
    ASSERT_TRUE(on_termination_signal(app));
    EXPECT_TRUE(lifecycle->quit_pending);
    EXPECT_EQ(diagnostics->events(), (std::vector<std::string>{"app.quit_requested"}));
    host->advance_timers(kSignalSaveLimit - 1ms);
    EXPECT_EQ(host->event_loop_ends, 0);
    host->advance_timers(1ms);
    EXPECT_EQ(host->event_loop_ends, 1);
}

// The page could have answered, but the host refuses the timer. No request goes out then, so the
// page is never asked to save without a bound on the wait.
TEST_F(LifecycleTest, ASignalWithoutTheMainLoopToBoundItEndsAtOnce) {
    present_main();
    lifecycle->heartbeat_at = lifecycle_stamp(*lifecycle);
    host->post_works = false;
    EXPECT_FALSE(on_termination_signal(app));
    EXPECT_EQ(emitted("request-app-quit"), 0u);
}

// `shutdown` is final: a prompt asked for afterwards is not opened, and an exit request is let
// through.
TEST_F(LifecycleTest, TheEndOfTheLoopShutsDownAndStopsTheBlinking) {
    on_event_loop_ended(app);
    EXPECT_TRUE(lifecycle->shutdown);
    EXPECT_EQ(tray->blinking, (std::vector<bool>{false}));
    // Nothing opens or reaches the page any more.
    start_recovery_prompt(app, PromptKind::Quit);
    EXPECT_TRUE(host->prompts.empty());
    EXPECT_FALSE(on_exit_requested(app, std::nullopt));
}

// Ids count up from 1 and only the latest is pending, with 0 for none. Acknowledging 1 while 2 is
// pending still answers ok, since a late page is no error, but it leaves the 2 in place.
TEST_F(LifecycleTest, AStaleActivationIdClearsNothing) {
    present_main();
    request_surface_activation(app, std::nullopt);
    request_surface_activation(app, std::nullopt);
    EXPECT_EQ(lifecycle->pending_activation, 2u);
    EXPECT_TRUE(call("acknowledge_main_activation", {{"id", 1}}).ok);
    EXPECT_EQ(lifecycle->pending_activation, 2u);
    EXPECT_TRUE(call("acknowledge_main_activation", {{"id", 2}}).ok);
    EXPECT_EQ(lifecycle->pending_activation, 0u);
    // `context_of` gives the first event of the name, so id 2 here also proves that the stale
    // acknowledgement logged no completion.
    EXPECT_EQ(diagnostics->context_of("window.activation_completed"), (Json{{"id", 2}}));
}

// The page's word is not enough: while the window system reports the panel as minimized, the
// command answers ok and the activation stays open for the watchdog.
TEST_F(LifecycleTest, AnAcknowledgementOfAHiddenPanelKeepsItPending) {
    present_main();
    request_surface_activation(app, std::nullopt);
    desktop->window("main").minimized = true;
    EXPECT_TRUE(call("acknowledge_main_activation", {{"id", 1}}).ok);
    EXPECT_EQ(lifecycle->pending_activation, 1u);
}

TEST_F(LifecycleTest, ActivationBringsThePanelBackAndTellsThePage) {
    present_main();
    desktop->window("main").visible = false;
    policy->main_hidden = true;
    // The optional value is the payload of "tray-icon-clicked", which goes out before the
    // activation itself. With nullopt that event is not sent, as the hand-off test below checks.
    request_surface_activation(app, true);
    const auto events = app.emitted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "tray-icon-clicked");
    EXPECT_EQ(events[0].payload, true);
    EXPECT_EQ(events[1].event, "request-surface-activation");
    EXPECT_EQ(events[1].payload, (Json{{"id", 1}, {"loginRequired", false}}));
    EXPECT_TRUE(app.host.window("main")->visible);
    EXPECT_TRUE(app.host.window("main")->focused);
    EXPECT_FALSE(policy->main_hidden);
    // An activation re-registers the tray icon by force, in contrast to the watchdog's passes,
    // which do it unforced.
    EXPECT_EQ(tray->forced, 1);
}

// The window exists, but none of the surface flags of `present_main` are set. The wish is kept in
// `activation_pending`, and the window is neither shown nor sent the activation event.
TEST_F(LifecycleTest, AnActivationBeforeTheSurfaceIsConfiguredOnlyWaits) {
    app.host.add("main");
    request_surface_activation(app, false);
    EXPECT_TRUE(policy->activation_pending);
    const auto events = app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "tray-icon-clicked");
    EXPECT_FALSE(app.host.window("main")->visible);
}

// A repeated request gets a new id but keeps the age of the first, so clicking again does not make
// an unanswered wait look younger.
TEST_F(LifecycleTest, TwoActivationsKeepTheFirstStartTime) {
    request_surface_activation(app, std::nullopt);
    const std::uint64_t since = lifecycle->activation_since;
    advance(3s);
    request_surface_activation(app, std::nullopt);
    EXPECT_EQ(lifecycle->activation_since, since);
    EXPECT_EQ(lifecycle->pending_activation, 2u);
}

TEST_F(LifecycleTest, ASecondStartFromAutostartDoesNothing) {
    present_main();
    // The first element is the program's path; the flag after it is what makes this start count
    // for nothing. Without the flag a second start is an activation.
    on_second_instance(app, {"/usr/bin/quorvelle", "--tivelark-autostart"});
    EXPECT_EQ(lifecycle->activation_seq, 0u);
    on_second_instance(app, {"/usr/bin/quorvelle"});
    EXPECT_EQ(lifecycle->activation_seq, 1u);
    EXPECT_EQ(emitted("request-surface-activation"), 1u);
}

// The user's answer is passed on as it is. The reason for a failure is not: the reply has a fixed
// text instead of "no display".
TEST_F(LifecycleTest, ConfirmUnsavedExitAnswersTheDialog) {
    host->dialog = true;
    EXPECT_EQ(call("confirm_unsaved_exit").value, true);
    host->dialog = std::unexpected(std::string("no display"));
    const auto failed = call("confirm_unsaved_exit");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "无法打开退出确认");
}

// Follows one prompt slot through its answers: yes with a failed relaunch, no, and yes with a
// relaunch that works. `prompt_open` has to be cleared after the first two, or the next request
// would open nothing.
TEST_F(LifecycleTest, RecoveryPromptAnswers) {
    EXPECT_TRUE(call("recover_application", {{"action", "activation"}}).ok);
    // A second request while one is open opens nothing.
    EXPECT_TRUE(call("recover_application", {{"action", "quit"}}).ok);
    ASSERT_EQ(host->prompts.size(), 1u);
    EXPECT_EQ(host->prompts[0].rfind("Quorvelle界面暂时没有响应。", 0), 0u);
    // A failed relaunch is logged and the process keeps running; ending it would leave the user
    // with no program at all.
    host->relaunch_works = false;
    host->answer(true);
    EXPECT_EQ(diagnostics->events().back(), "app.recovery_spawn_failed");
    EXPECT_TRUE(host->ended_with.empty());
    EXPECT_FALSE(lifecycle->prompt_open);
    // Both waits are set although the prompt is of the quit kind: declining clears the pending
    // quit and the pending activation alike.
    lifecycle->quit_pending = true;
    lifecycle->pending_activation = 3;
    EXPECT_TRUE(call("recover_application", {{"action", "quit"}}).ok);
    host->answer(false);
    EXPECT_FALSE(lifecycle->quit_pending);
    EXPECT_EQ(lifecycle->pending_activation, 0u);
    EXPECT_FALSE(lifecycle->prompt_open);
    EXPECT_TRUE(call("recover_application", {{"action", "activation"}}).ok);
    host->relaunch_works = true;
    host->answer(true);
    EXPECT_EQ(host->ended_with, (std::vector<int>{1}));
}

// `prompt_open` must be taken back when the host cannot start the prompt. Left set, it would block
// every later one.
TEST_F(LifecycleTest, APromptThatCannotStartLeavesTheNextOneFree) {
    host->prompt_starts = false;
    start_recovery_prompt(app, PromptKind::Quit);
    EXPECT_FALSE(lifecycle->prompt_open);
    host->prompt_starts = true;
    start_recovery_prompt(app, PromptKind::Quit);
    EXPECT_EQ(host->prompts.size(), 1u);
}

// Any non-zero value stands for a hand-off under way. Cancelling resets it and brings the panel up
// without the tray-click event.
TEST_F(LifecycleTest, CancelInstallHandoffActivates) {
    present_main();
    lifecycle->install_handoff_until = 99;
    EXPECT_TRUE(call("cancel_install_handoff").ok);
    EXPECT_EQ(lifecycle->install_handoff_until, 0u);
    EXPECT_EQ(emitted("request-surface-activation"), 1u);
    EXPECT_EQ(emitted("tray-icon-clicked"), 0u);
}

// The watchdog on the lifecycle's clock: each case drives a few passes 5 s apart and counts prompts.
class WatchdogTest : public LifecycleTest {
  protected:
    // Passes 5 s apart until `seconds` have gone by; the main thread runs its work after each pass
    // unless it is stuck. Answers the seconds at which the first prompt came up, or -1.
    int run_for(int seconds, bool main_runs = true, const std::function<void(int)>& each = {}) {
        // Seconds are counted from this call, not from the start of the test, and only prompts
        // beyond those already in the host count.
        int prompted_at = -1;
        const std::size_t before = host->prompts.size();
        for (int t = 5; t <= seconds; t += 5) {
            advance(5s);
            // Runs after the clock has moved and before the pass, so a heartbeat given at `t` is
            // brand new to the pass at `t`.
            if (each)
                each(t);
            EXPECT_EQ(watchdog_pass(app, *lifecycle, state), WatchdogStep::Go);
            // Comes before the prompt check, so a prompt opened by posted work is credited to this
            // pass. Left out, the work piles up unanswered, as with a stuck main thread.
            if (main_runs)
                host->run_posted();
            if (prompted_at < 0 && host->prompts.size() > before)
                prompted_at = t;
        }
        return prompted_at;
    }

    // Kept over several `run_for` calls in one test, so waits that began in the first go on in the
    // second. Its start is the fixture's clock, which the base class has already set.
    WatchdogState state{clock};
};

TEST_F(WatchdogTest, AnUnansweredQuitPromptsBetween15And20SecondsLater) {
    request_app_quit(app);
    // Passes fall at 5, 10, 15 and 20 s. The one at 15 s sees a wait of exactly 15 s, which is not
    // yet too long, so 20 is the only pass that fits both bounds.
    const int at = run_for(40);
    EXPECT_GT(at, 15);
    EXPECT_LE(at, 20);
    EXPECT_EQ(host->prompts.size(), 1u);
    EXPECT_EQ(host->prompts[0].rfind("Quorvelle未能完成退出。", 0), 0u);
}

TEST_F(WatchdogTest, AConfirmationWithBeatsHoldsThePromptUntilTheBeatsStop) {
    present_main();
    request_app_quit(app);
    lifecycle->confirmation_pending = true;
    auto beat = [this](int t) {
        if (t <= 30)
            lifecycle->heartbeat_at = lifecycle_stamp(*lifecycle);
    };
    // The quit has been waiting for 30 s by the end of this run, twice the usual limit; the open
    // confirmation and the fresh beats hold the prompt back.
    EXPECT_EQ(run_for(30, true, beat), -1);
    // The last beat at 30 s: the prompt once it is more than 15000 ms old.
    EXPECT_EQ(run_for(20, true), 15);
}

// The pass finds a gap of ten minutes since the last one and does not take it as time spent
// waiting. The wait starts over there, so another 15 s are still within the limit.
TEST_F(WatchdogTest, ATenMinuteSleepDoesNotPrompt) {
    request_app_quit(app);
    advance(10min);
    EXPECT_EQ(watchdog_pass(app, *lifecycle, state), WatchdogStep::Go);
    host->run_posted();
    EXPECT_TRUE(host->prompts.empty());
    EXPECT_EQ(run_for(15), -1);
}

// With the page known to be gone there is nothing to wait for: the first pass prompts, at 5 s
// instead of after 15, and its text says that the interface has closed.
TEST_F(WatchdogTest, ADeadPageWithAPendingActivationPromptsAtTheNextPass) {
    request_surface_activation(app, std::nullopt);
    lifecycle->ui_closed = true;
    EXPECT_EQ(run_for(5), 5);
    ASSERT_EQ(host->prompts.size(), 1u);
    EXPECT_NE(host->prompts[0].find("界面组件已意外关闭"), std::string::npos);
}

// `present_main` matters here, because an acknowledgement closes an activation only if the panel
// is shown.
TEST_F(WatchdogTest, AnAcknowledgedActivationCausesNoPrompt) {
    present_main();
    request_surface_activation(app, std::nullopt);
    EXPECT_TRUE(call("acknowledge_main_activation", {{"id", 1}}).ok);
    EXPECT_EQ(run_for(30), -1);
}

// The page answers an activation at `answered` s (-1: never) and the window manager shows the panel at
// `shown` s (-1: never): the prompt comes only when one of the two fails to happen within 15 s.
struct AnsweredActivationCase {
    const char* name;
    // Both times must be 0 or a multiple of 5 up to 40, since the test's step runs only at the
    // start and at the passes; -1 matches none of them.
    int answered;
    int shown;
    bool prompts;
};

class AnsweredActivationTest : public WatchdogTest, public ::testing::WithParamInterface<AnsweredActivationCase> {};

TEST_P(AnsweredActivationTest, PromptsOnlyWhenThePanelStaysUnansweredOrUnshown) {
    const AnsweredActivationCase& c = GetParam();
    present_main();
    request_surface_activation(app, std::nullopt);
    // Hidden only after the request, so the window system reports the panel as not shown until the
    // step at `shown`.
    desktop->window("main").visible = c.shown == 0;
    auto step = [&](int t) {
        if (t == c.shown)
            desktop->window("main").visible = true;
        if (t == c.answered) {
            EXPECT_TRUE(call("acknowledge_main_activation", {{"id", 1}}).ok);
        }
    };
    // `run_for` begins at 5 s, so whatever is due at 0 has to be done here.
    step(0);
    const int at = run_for(40, true, step);
    if (c.prompts) {
        EXPECT_GT(at, 15);
        EXPECT_LE(at, 20);
        ASSERT_EQ(host->prompts.size(), 1u);
        EXPECT_EQ(host->prompts[0].rfind("Quorvelle界面暂时没有响应。", 0), 0u);
    } else {
        EXPECT_EQ(at, -1);
        // Where the panel was shown after the answer, no further command came in: a later pass
        // must have seen the window and closed the activation itself.
        EXPECT_EQ(lifecycle->pending_activation, 0u);
        EXPECT_EQ(diagnostics->context_of("window.activation_completed"), (Json{{"id", 1}}));
    }
}

// An answer at 0 with the panel shown at 10 is settled by the passes in time. An answer at 25 is
// too late, as the prompt already came up by the pass at 20.
INSTANTIATE_TEST_SUITE_P(
    Watchdog, AnsweredActivationTest,
    ::testing::Values(AnsweredActivationCase{"answered_at_once_shown_a_moment_later", 0, 5, false},
                      AnsweredActivationCase{"answered_at_once_shown_after_ten_seconds", 0, 10, false},
                      AnsweredActivationCase{"answered_at_once_never_shown", 0, -1, true},
                      AnsweredActivationCase{"busy_page_answers_within_the_limit", 10, 0, false},
                      AnsweredActivationCase{"busy_page_answers_after_the_limit", 25, 0, true},
                      AnsweredActivationCase{"page_never_answers", -1, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Posted work is never run here. The first prompt falls on the pass at 55 s, and the 13 passes up
// to 120 s add neither a prompt nor a second log event. After a no, two more minutes of the same
// blockage stay quiet as well.
TEST_F(WatchdogTest, AStuckMainThreadPromptsOnceAfter45Seconds) {
    EXPECT_EQ(run_for(120, false), 55);
    EXPECT_EQ(host->prompts.size(), 1u);
    const auto events = diagnostics->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "window.native_queue_unresponsive"), 1);
    host->answer(false);
    EXPECT_EQ(run_for(120, false), -1);
}

TEST_F(WatchdogTest, ALongExitPromptsOnceOfTheQuitKind) {
    lifecycle->exiting = true;
    lifecycle->exit_started_at = lifecycle_stamp(*lifecycle);
    // The last of these passes sees an exit exactly 45 s old, which is still allowed. The next
    // run's first pass is at 50 s, hence the 5 below.
    EXPECT_EQ(run_for(45), -1);
    EXPECT_EQ(run_for(60), 5);
    host->answer(false);
    EXPECT_EQ(host->prompts.size(), 1u);
    // `run_for` emptied the queue after its last pass, so anything found here would have been
    // posted by the declined prompt.
    EXPECT_TRUE(host->posted.empty());
}

TEST_F(WatchdogTest, TheHeartbeatReassertsTheTrayUnforcedAndEndsWithTheLoop) {
    // Two passes, at 5 and 10 s, and one unforced registration for each.
    run_for(10);
    EXPECT_EQ(tray->unforced, 2);
    // A host that takes no more work tells the watchdog that the main loop is over, so the pass
    // answers End and not Go.
    host->post_works = false;
    advance(5s);
    EXPECT_EQ(watchdog_pass(app, *lifecycle, state), WatchdogStep::End);
    lifecycle->shutdown = true;
    EXPECT_EQ(watchdog_pass(app, *lifecycle, state), WatchdogStep::End);
}

// The tray's re-assertions as the 5 s heartbeat (here every second) takes them.
TEST_F(LifecycleTest, AfterItsCreationTheIconIsReassertedFourTimesFiveSecondsApart) {
    tray_icon_created(*lifecycle);
    std::vector<std::uint64_t> at;
    // Looks first and then moves the clock, for 40 s in all. Four repairs at 5 s intervals need
    // about half of that, so a fifth would have time to show up if the count did not run out.
    for (int second = 0; second < 40; ++second) {
        if (take_due_tray_repair(*lifecycle))
            at.push_back(lifecycle_stamp(*lifecycle));
        advance(1s);
    }
    ASSERT_EQ(at.size(), 4u);
    EXPECT_GE(at[0], 5000u);
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 5000u);
    const auto events = diagnostics->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "tray.registration_reasserted"), 4);
    // Scheduling is logged when the icon is created, ahead of all the re-assertions.
    EXPECT_EQ(events.front(), "tray.repair_scheduled");
}

TEST_F(LifecycleTest, AReturningTrayHostAndAnEndedHandOffArmTheRepairsAgain) {
    tray_host_restarted(*lifecycle);
    EXPECT_EQ(diagnostics->events(), (std::vector<std::string>{"tray.shell_restart", "tray.repair_scheduled"}));
    EXPECT_TRUE(take_due_tray_repair(*lifecycle)) << "the first is due at once";
    // Ends 30000 ms from now. At exactly that stamp the hand-off is already over: the question
    // answers false, resets the field to 0 and arms the repairs.
    lifecycle->install_handoff_until = lifecycle_stamp(*lifecycle) + 30000;
    EXPECT_TRUE(tray_hidden_for_handoff(*lifecycle));
    advance(30s);
    EXPECT_FALSE(tray_hidden_for_handoff(*lifecycle));
    EXPECT_EQ(lifecycle->install_handoff_until, 0u);
    // The full four again, although one of the earlier set had been taken above.
    EXPECT_EQ(lifecycle->tray_repairs_left, 4u);
    lifecycle->shutdown = true;
    tray_host_restarted(*lifecycle);
    EXPECT_EQ(diagnostics->events().back(), "tray.repair_scheduled");
}

}  // namespace
}  // namespace quorvelle::shell
