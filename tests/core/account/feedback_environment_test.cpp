/*
 * Sends the get_feedback_environment command through a real dispatcher against fake apps and
 * checks the JSON that comes back. The command tests share call(), which builds a one-thread pool
 * and a dispatcher, waits for one reply and returns it, and reply_of(), which turns that reply
 * into JSON. What the fake app does in run_on_main, together with the time limit given to call(),
 * decides whether the engine version or the timeout status is expected. The last test checks the
 * kernel release parser on its own.
 */
#include "account/feedback_environment.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::account {
namespace {

using commands::Json;
using commands::Outcome;

// The expected arch is read from the running kernel, so the test holds on x86_64 and aarch64
// alike.
std::string machine() {
    utsname name{};
    uname(&name);
    return name.machine;
}

// A main thread that is busy: posted work waits until the test lets it run, or is thrown away.
class BusyMainApp : public fakes::FakeApp {
  public:
    void run_on_main(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        if (drop_)
            return;
        held_.push_back(std::move(work));
    }
    // Call this before the command starts: it writes the flag without the mutex under which
    // run_on_main reads it.
    void drop_posted_work() { drop_ = true; }
    void run_held() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex_);
            // The work is taken out under the lock but run after it is released, since work that
            // posted again would otherwise lock the same mutex twice on one thread.
            held.swap(held_);
        }
        for (auto& work : held)
            work();
    }

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> held_;
    bool drop_ = false;
};

Outcome call(fakes::FakeApp& app, const std::string& caller, std::chrono::milliseconds limit) {
    util::TaskPool pool{1};
    commands::Dispatcher dispatcher{app, pool, {get_feedback_environment_command("1.1.1", limit)}};
    fakes::ReplyRecorder replies;
    EXPECT_TRUE(fakes::bridge_invoke(dispatcher, fakes::make_invocation("get_feedback_environment", Json::object(), caller, replies)));
    EXPECT_TRUE(replies.wait_for(1));
    return replies.outcomes().at(0);
}

// A successful outcome may carry its JSON as finished text instead of a value; parsing it here
// lets the tests read fields the same way in both cases.
Json reply_of(const Outcome& outcome) {
    return outcome.ready_json ? Json::parse(*outcome.ready_json) : outcome.value;
}

TEST(FeedbackEnvironment, TheCallingWindowsEngineVersionComesWithTheMachine) {
    for (const std::string label : {"main", "settings"}) {
        fakes::FakeApp app;
        app.host.add(label);
        const Outcome outcome = call(app, label, std::chrono::seconds(2));
        ASSERT_TRUE(outcome.ok) << outcome.value;
        const Json reply = reply_of(outcome);
        EXPECT_EQ(reply["os"], "linux");
        EXPECT_EQ(reply["arch"], machine());
        EXPECT_NE(reply["osVersion"], "");
        EXPECT_EQ(reply["webviewVersion"], "120.0.6099.291");
        EXPECT_EQ(reply["webviewSource"], "active-environment");
        EXPECT_FALSE(reply.contains("nativeStatus"));
        // Exactly one query reaches the host, and it names the calling window: a call from
        // settings must not ask about main.
        EXPECT_EQ(app.host.calls(), std::vector<std::string>{label + " web_engine_version"});
    }
}

// The main thread answers from its own thread some time after the call: the command waits for it.
class LateMainApp : public fakes::FakeApp {
  public:
    // A std::thread destroyed while still joinable ends the process, so the workers are joined
    // here, while the base app they may still use is alive.
    ~LateMainApp() override {
        for (auto& worker : workers_)
            worker.join();
    }
    void run_on_main(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        workers_.emplace_back([work = std::move(work)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            work();
        });
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

TEST(FeedbackEnvironment, AMainThreadThatAnswersLateButInTimeGivesTheVersion) {
    LateMainApp app;
    app.host.add("main");
    const Outcome outcome = call(app, "main", std::chrono::seconds(30));
    ASSERT_TRUE(outcome.ok) << outcome.value;
    const Json reply = reply_of(outcome);
    EXPECT_EQ(reply["webviewVersion"], "120.0.6099.291");
    EXPECT_FALSE(reply.contains("nativeStatus"));
}

TEST(FeedbackEnvironment, OtherWindowsAreRefused) {
    fakes::FakeApp app;
    // The window exists in the host, so the refusal comes from its label; the empty call list
    // shows that the host was not asked.
    app.host.add("note-1");
    const Outcome outcome = call(app, "note-1", std::chrono::seconds(2));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("请在登录或设置页面提交反馈"));
    EXPECT_TRUE(app.host.calls().empty());
}

TEST(FeedbackEnvironment, AWindowTheHostCannotFindFailsWithItsText) {
    fakes::FakeApp app;
    const Outcome outcome = call(app, "main", std::chrono::seconds(2));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("窗口不存在：main"));
}

// A main thread that never answers, or drops the query, gives the status alone; the query that runs
// after the command gave up finds nothing freed under it.
TEST(FeedbackEnvironment, ABusyOrDroppingMainThreadGivesTheTimeoutStatusAlone) {
    for (const bool drop : {false, true}) {
        BusyMainApp app;
        app.host.add("main");
        if (drop)
            app.drop_posted_work();
        // Held work has to run into the limit, so 50 ms keeps that round short. Dropped work gets
        // 60 s, and the same status is expected there.
        const Outcome outcome = call(app, "main", std::chrono::milliseconds(drop ? 60000 : 50));
        ASSERT_TRUE(outcome.ok) << outcome.value;
        const Json reply = reply_of(outcome);
        EXPECT_EQ(reply["nativeStatus"], "runtime-query-timeout");
        EXPECT_FALSE(reply.contains("webviewVersion"));
        EXPECT_FALSE(reply.contains("webviewSource"));
        EXPECT_EQ(reply["os"], "linux");
        app.run_held();
    }
}

TEST(FeedbackEnvironment, KernelReleasesReadAsThreeNumbers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"6.1.0-18-amd64", "6.1.0"}, {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
        {"6.8.0", "6.8.0"},           {"6.8", "unknown"},
        {"", "unknown"},              {"v6.1.0", "unknown"},
        {"6..1", "unknown"}};
    for (const auto& [release, expected] : cases)
        EXPECT_EQ(kernel_version_text(release), expected) << release;
}

}  // namespace
}  // namespace quorvelle::account
