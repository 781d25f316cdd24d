/*
 * Checks how a later copy of the program hands its command line to the running one through a
 * socket in the runtime folder. The guard made by start() calls back with the arguments and the
 * working folder, and the fixture records both for the test to compare. Replies are 1 for a
 * message taken and 0 for one refused. The guard works on the test's own thread, so a reply
 * arrives only while that thread processes Qt events.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include <QCoreApplication>

#include "app_test_support.h"
#include "fakes/temp_folder.h"

namespace quorvelle::app {
namespace {

// The first copy's guard in a runtime folder of its own; a later copy's hand-over from another thread
// while this one runs the event loop, as the two processes would.
class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::test_application();
        // Copied into a string because setenv may invalidate the pointer from getenv; nullopt
        // keeps "unset" apart from "empty".
        previous_ = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        // The callback writes to the vectors, which are declared after guard_ and so destroyed
        // before it; the guard has to go first.
        guard_.reset();
        if (previous_)
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    void start() {
        auto made = SingleInstance::init("cn.tivelark.test", {"/usr/bin/quorvelle"},
                                         [this](const std::vector<std::string>& args, const std::string& cwd) {
                                             // Both vectors grow together, so one index names the
                                             // same hand-over in each.
                                             received_.push_back(args);
                                             cwds_.push_back(cwd);
                                         });
        ASSERT_TRUE(made) << made.error();
        guard_ = std::move(*made);
    }

    Result<int> hand_over(std::string text) {
        // The identifier given in start() plus "-sic"; the two must stay in step.
        const std::string socket = (runtime_.path() / "cn.tivelark.test-sic").string();
        // A deferred task would never report ready and the loop below would not end, hence the
        // explicit async policy.
        auto reply = std::async(std::launch::async, [socket, text] { return send_hand_over(socket, text); });
        while (reply.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return reply.get();
    }

    fakes::TempFolder runtime_;
    std::optional<std::string> previous_;
    std::unique_ptr<SingleInstance> guard_;
    std::vector<std::vector<std::string>> received_;
    std::vector<std::string> cwds_;
};

TEST_F(SingleInstanceTest, AHandOverIsTakenAndSplitAtEveryBar) {
    start();
    // Five fields: the first is the working folder, the other four are the arguments.
    EXPECT_EQ(hand_over("/home/u|/usr/bin/quorvelle|--tivelark-autostart|a|b"), 1);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(cwds_[0], "/home/u");
    EXPECT_EQ(received_[0], (std::vector<std::string>{"/usr/bin/quorvelle", "--tivelark-autostart", "a", "b"}));
}

TEST_F(SingleInstanceTest, OneMebibyteIsTakenOneByteMoreIsAnsweredZero) {
    start();
    // "/|" is 2 bytes, so 1048574 times x makes exactly 1048576; the extra x below makes 1048577.
    const std::string exact = "/|" + std::string(1048576 - 2, 'x');
    EXPECT_EQ(hand_over(exact), 1);
    EXPECT_EQ(hand_over(exact + "x"), 0);
    EXPECT_EQ(hand_over("/|\xff"), 0) << "not UTF-8";
    EXPECT_EQ(received_.size(), 1u);
    // The running copy goes on taking hand-overs.
    EXPECT_EQ(hand_over("/|q"), 1);
}

TEST_F(SingleInstanceTest, AStaleSocketOfACrashedCopyIsReplaced) {
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // guard starts.
    std::ofstream(runtime_.path() / "cn.tivelark.test-sic") << "left over";
    start();
    EXPECT_EQ(hand_over("/|q"), 1);
}

TEST_F(SingleInstanceTest, NobodyListeningIsNotReadyAfterLookingForTwoSeconds) {
    const auto started = std::chrono::steady_clock::now();
    const auto reply = send_hand_over((runtime_.path() / "nobody").string(), "/|q");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "已有进程尚未准备好接收打开请求；本次未启动重复进程，请稍后重新打开。");
    // 100 ms of slack below the two seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
}

}  // namespace
}  // namespace quorvelle::app
