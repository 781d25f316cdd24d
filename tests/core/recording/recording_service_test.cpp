#include "recording/recording_service.h"

#include <thread>

#include <gtest/gtest.h>

namespace quorvelle::recording {
namespace {

TEST(RecordingOperationsLockTest, ABusyRecorderRefusesAndLeavesTheLockFree) {
    auto service = std::make_shared<RecordingService>();
    RecordingOperationsLock lock(service);
    for (const char* phase : {"starting", "recording", "saving"}) {
        service->phase = phase;
        auto refused = lock.lock_recording_operations();
        ASSERT_FALSE(refused.has_value()) << phase;
        EXPECT_EQ(refused.error(), "请先结束并保存正在进行的录音");
    }
    service->phase = "";
    auto held = lock.lock_recording_operations();
    ASSERT_TRUE(held.has_value());
}

TEST(RecordingOperationsLockTest, TheLockIsHeldUntilTheGuardGoes) {
    RecordingOperationsLock lock(std::make_shared<RecordingService>());
    auto held = lock.lock_recording_operations();
    ASSERT_TRUE(held.has_value());
    std::atomic<bool> second_taken{false};
    std::thread other([&] {
        auto next = lock.lock_recording_operations();
        second_taken = next.has_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_taken.load());
    held->release();
    other.join();
    EXPECT_TRUE(second_taken.load());
}

}  // namespace
}  // namespace quorvelle::recording
