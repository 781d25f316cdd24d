/*
 * Checks that work runs to its end on a separate thread whose stack has at least the requested
 * size, and that failures come back as an error text. The tests read locals written by the work
 * right after the call, so the call must not return before the work is done.
 */
#include "util/stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

namespace quorvelle::util {
namespace {

constexpr std::size_t kEightMiB = 8u * 1024 * 1024;

TEST(StackThread, RunsTheWorkOnAnotherThreadWithTheRequestedStack) {
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    std::size_t stack_size = 0;

    auto result = run_on_thread_with_stack(kEightMiB, [&] {
        worker = std::this_thread::get_id();
        pthread_attr_t attributes;
        // A failed assertion here leaves only the lambda; stack_size then stays 0 and the check
        // after the call fails too.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
    });

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_NE(worker, caller);
    EXPECT_GE(stack_size, kEightMiB);
}

TEST(StackThread, AFrameLargerThanTheDefaultStackFits) {
    // Twelve MiB of locals overflow a default 8 MiB thread stack; touching every page proves the size.
    constexpr std::size_t kFrame = 12u * 1024 * 1024;
    // volatile keeps the compiler from dropping the writes that touch the stack.
    volatile std::uint8_t last = 0;
    auto result = run_on_thread_with_stack(2 * kEightMiB, [&] {
        volatile std::uint8_t frame[kFrame];
        for (std::size_t i = 0; i < kFrame; i += 4096)
            frame[i] = static_cast<std::uint8_t>(i >> 12);
        last = frame[kFrame - 4096];
    });
    ASSERT_TRUE(result.has_value()) << result.error();
    // The last page has index 3071, which is 255 in one byte and so differs from the initial 0.
    EXPECT_EQ(last, static_cast<std::uint8_t>((kFrame - 4096) >> 12));
}

TEST(StackThread, AnEscapedExceptionBecomesTheError) {
    auto result = run_on_thread_with_stack(kEightMiB, [] { throw std::runtime_error("context failed"); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "context failed");
}

TEST(StackThread, AStackTooSmallForAThreadIsRefusedWithoutRunning) {
    bool ran = false;
    auto result = run_on_thread_with_stack(1, [&] { ran = true; });
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(ran);
    // The error must name the size that was asked for.
    EXPECT_NE(result.error().find("1 bytes"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace quorvelle::util
