#include "util/task_pool.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace quorvelle::util {
namespace {

TEST(TaskPoolTest, DestructionFinishesEveryQueuedTask) {
    std::atomic<int> done{0};
    {
        TaskPool pool(2);
        for (int i = 0; i < 500; ++i)
            pool.spawn([&] { ++done; });
    }
    EXPECT_EQ(done, 500);
}

TEST(TaskPoolTest, TasksRunSideBySide) {
    // Four tasks that each wait for all four can only finish when four workers run them at once.
    constexpr int kWorkers = 4;
    std::latch all_running(kWorkers);
    std::atomic<int> met{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        TaskPool pool(kWorkers);
        for (int i = 0; i < kWorkers; ++i) {
            pool.spawn([&] {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                all_running.count_down();
                // Bounded so a serial pool fails instead of hanging.
                for (int spin = 0; spin < 10000 && !all_running.try_wait(); ++spin) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (all_running.try_wait())
                    ++met;
            });
        }
    }
    EXPECT_EQ(met, kWorkers);
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kWorkers));
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(TaskPoolTest, AThrowingTaskDoesNotStopItsWorker) {
    std::atomic<int> done{0};
    {
        TaskPool pool(1);
        pool.spawn([] { throw std::runtime_error("task failed"); });
        pool.spawn([] { throw 7; });
        pool.spawn([&] { ++done; });
    }
    EXPECT_EQ(done, 1);
}

TEST(TaskPoolTest, TasksSpawnedDuringShutdownStillRun) {
    std::atomic<int> done{0};
    {
        TaskPool pool(1);
        pool.spawn([&] {
            // Queued while the destructor may already be draining.
            pool.spawn([&] { ++done; });
            ++done;
        });
    }
    EXPECT_EQ(done, 2);
}

TEST(TaskPoolTest, ATaskIsReleasedBeforeTheWorkerTakesTheNext) {
    // What a task holds (a reply channel, say) must go when it ends, not when the pool does.
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    std::atomic<bool> released_in_time{false};
    {
        TaskPool pool(1);
        pool.spawn([held = std::move(held)] {});
        pool.spawn([&] { released_in_time = watch.expired(); });
    }
    EXPECT_TRUE(released_in_time);
}

}  // namespace
}  // namespace quorvelle::util
