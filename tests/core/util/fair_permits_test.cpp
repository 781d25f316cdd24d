/*
 * Checks that a semaphore with two permits makes further callers wait and serves them in arrival
 * order. The test takes both permits, queues three threads one after another, then frees one
 * permit and reads the order in which they ran.
 */
#include "util/fair_permits.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelle::util {
namespace {

// Waits until `done` holds, for at most a few seconds.
template <class Done>
bool eventually(Done done) {
    // Polls up to 500 times, 10 ms apart, so about five seconds at most.
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(FairPermitsTest, TwoAtOnceTheRestInArrivalOrder) {
    FairPermits permits(2);
    std::optional<FairPermits::Hold> first(permits.acquire());
    std::optional<FairPermits::Hold> second(permits.acquire());
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> started{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        // Each waiter queues only after the previous one has, so arrival order is known.
        ASSERT_TRUE(eventually([&] { return started.load() == i; }));
        waiters.emplace_back([&, i] {
            ++started;
            // The lock is released before the permit, as locals are destroyed in reverse. Each
            // waiter thus records its number before the next can get in.
            FairPermits::Hold hold = permits.acquire();
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        // The counter rises before acquire(), so this pause gives the thread time to join the
        // queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty());
    }
    // Only one permit is freed; the second stays held, so the waiters pass one at a time.
    first.reset();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace quorvelle::util
