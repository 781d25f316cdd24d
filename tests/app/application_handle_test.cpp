#include "app/application_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>

#include "app_test_support.h"
#include "commands/app_state.h"

namespace quorvelle::app {
namespace {

// Runs the event loop until `done` holds (bounded, so a fault fails instead of hanging).
template <class Done>
void pump_until(Done done) {
    for (int round = 0; round < 100000 && !done(); ++round)
        QCoreApplication::processEvents();
}

TEST(MainThreadQueue, RunsAtOnceOnTheMainThreadAndQueuesFromOthers) {
    testing::test_application();
    MainThreadQueue queue;
    int ran = 0;
    queue.run([&] { ++ran; });
    queue.run_and_wait([&] { ++ran; });
    EXPECT_EQ(ran, 2) << "the main thread never waits on itself";

    std::atomic<bool> worker_done = false;
    std::thread::id ran_on;
    std::thread worker([&] {
        EXPECT_FALSE(queue.on_main_thread());
        queue.run_and_wait([&] { ran_on = std::this_thread::get_id(); });
        worker_done = true;
    });
    pump_until([&] { return worker_done.load(); });
    worker.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainThreadQueue, StoppingReleasesWhoeverWaits) {
    testing::test_application();
    MainThreadQueue queue;
    std::atomic<bool> posted = false;
    std::atomic<bool> ran = false;
    std::thread worker([&] {
        posted = true;
        queue.run_and_wait([&] { ran = true; });
    });
    while (!posted)
        std::this_thread::yield();
    // Most runs stop while the worker waits; a stop before its request must release it just the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.stop();
    worker.join();
    EXPECT_FALSE(ran);
    bool later = false;
    std::thread([&] { queue.run_and_wait([&] { later = true; }); }).join();
    EXPECT_FALSE(later) << "requests after the stop are ignored, and nobody waits for them";
}

// The main thread may be waiting for the store lock (an inline command): a worker holding it must not
// wait for the main thread.
TEST(MainThreadQueueDeathTest, AWorkerHoldingTheStoreLockMayNotWait) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::test_application();
    MainThreadQueue queue;
    commands::AppState state(nullptr);
    const auto wait_holding_the_lock = [&] {
        std::thread([&] {
            auto guard = state.lock_store();
            queue.run_and_wait([] {});
        }).join();
    };
    EXPECT_DEATH(wait_holding_the_lock(),
                 "waiting for the main thread \\(run_and_wait\\) while holding the store lock");
}

}  // namespace
}  // namespace quorvelle::app
