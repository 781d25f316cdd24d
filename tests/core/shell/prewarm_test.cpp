/*
 * Runs the WebView prewarm against recorded services, so that no real waiting or window is
 * involved. PrewarmRun logs sleeps and error lines in one list, while the entries note in a second
 * list which builders ran; together they show the order, the pauses and where the run stops.
 */
#include "shell/prewarm.h"

#include <gtest/gtest.h>

namespace quorvelle::shell {
namespace {

using namespace std::chrono_literals;

struct PrewarmRun {
    std::vector<std::string> log;
    bool main_exists = true;
    // The step index that never gets its answer in time.
    int lost_step = -1;

    PrewarmServices services() {
        return {.on_main =
                    [this](std::function<bool()> step, std::chrono::milliseconds limit) {
                        EXPECT_EQ(limit, 10000ms);
                        // The counter moves on for a lost step too. That step is not run at all;
                        // the caller just sees false, as after a timeout.
                        if (steps++ == lost_step)
                            return false;
                        return step();
                    },
                .main_exists = [this] { return main_exists; },
                .sleep = [this](std::chrono::milliseconds ms) { log.push_back("sleep " + std::to_string(ms.count())); },
                .error_out = [this](const std::string& line) { log.push_back(line); }};
    }
    int steps = 0;
};

// The builders keep a reference to the caller's vector, so it must outlive the returned list.
std::vector<PrewarmEntry> entries(std::vector<std::string>& built) {
    return {{"quick-add", [&] { built.push_back("quick-add"); return Result<>{}; }},
            {"todo-editor",
             [&]() -> Result<> {
                 built.push_back("todo-editor");
                 return std::unexpected(std::string("页面加载失败"));
             }},
            {"note-image-preview", [&] { built.push_back("note-image-preview"); return Result<>{}; }}};
}

TEST(WebviewPrewarm, BuildsInOrderAndAFailedBuilderOnlyWritesItsLine) {
    PrewarmRun run;
    std::vector<std::string> built;
    const auto list = entries(built);
    webview_prewarm(list, run.services());
    EXPECT_EQ(built, (std::vector<std::string>{"quick-add", "todo-editor", "note-image-preview"}));
    // One pause of 900 ms comes first, then 150 ms after each builder, including the failed one
    // and the last.
    EXPECT_EQ(run.log, (std::vector<std::string>{"sleep 900", "sleep 150", "todo-editor WebView prewarm: 页面加载失败\n",
                                                 "sleep 150", "sleep 150"}));
}

TEST(WebviewPrewarm, AnUnansweredStepOrAMissingMainStopsIt) {
    PrewarmRun lost;
    lost.lost_step = 1;
    std::vector<std::string> built;
    const auto list = entries(built);
    webview_prewarm(list, lost.services());
    // Step 0 built quick-add; step 1 got no answer, so neither later builder ran.
    EXPECT_EQ(built, (std::vector<std::string>{"quick-add"}));

    PrewarmRun gone;
    gone.main_exists = false;
    built.clear();
    webview_prewarm(list, gone.services());
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(gone.log, (std::vector<std::string>{"sleep 900"}));
}

}  // namespace
}  // namespace quorvelle::shell
