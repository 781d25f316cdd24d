/*
 * Checks program start-up from the argument list to the exit code, with fakes in place of
 * processes, dialogs and the application builder. The first tests drive the helpers alone: reading
 * flags, waiting for a parent process, building the failure text and joining error texts. The
 * AppRunTest fixture then runs app_run over the same pieces and pins their order: wait for the
 * parent, build, then run the event loop. A failure in either of the first two steps ends in one
 * message box and exit code 0, without entering the loop.
 */
#include "shell/app_run.h"

#include <gtest/gtest.h>

#include "fakes/fake_dialogs.h"
#include "fakes/fake_processes.h"

namespace quorvelle::shell {
namespace {

using WaitResult = platform::Processes::WaitResult;

// Counts and stores calls, so a test can tell a step that was skipped from one that ran and
// failed.
class FakeBuilder : public ApplicationBuilder {
  public:
    // A default-constructed std::expected<void, E> holds success, so only a test of a failing
    // build has to set this.
    std::expected<void, std::vector<std::string>> build_result;
    int loop_code = 0;
    std::vector<LaunchFlags> builds;
    int loops = 0;

    std::expected<void, std::vector<std::string>> build(const LaunchFlags& flags) override {
        // Stored before the result is returned, so a failing build is recorded too.
        builds.push_back(flags);
        return build_result;
    }
    int run_event_loop() override {
        ++loops;
        return loop_code;
    }
};

struct FlagsCase {
    std::vector<std::string> args;
    bool post_install;
    bool autostart;
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FlagsCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FlagsCase& c, std::ostream* os) {
    for (const auto& arg : c.args)
        *os << arg << ' ';
}

class LaunchFlagsTest : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(LaunchFlagsTest, SwitchesCountAnywhere) {
    const auto& c = GetParam();
    const LaunchFlags flags = read_launch_flags(c.args);
    EXPECT_EQ(flags.post_install, c.post_install);
    EXPECT_EQ(flags.autostart, c.autostart);
}

// A switch counts only as a whole argument. The last row passes "--tivelark-autostart=1" and a
// single-dash spelling, and both flags stay false. Unknown arguments before or after a valid
// switch do not disturb it.
INSTANTIATE_TEST_SUITE_P(
    Positions, LaunchFlagsTest,
    ::testing::Values(
        FlagsCase{{"/opt/q/quorvelle"}, false, false},
        FlagsCase{{"/opt/q/quorvelle", "--tivelark-autostart"}, false, true},
        FlagsCase{{"/opt/q/quorvelle", "--tivelark-autostart", "--other"}, false, true},
        FlagsCase{{"/opt/q/quorvelle", "--x", "--tivelark-post-install"}, true, false},
        FlagsCase{{"/opt/q/quorvelle", "--tivelark-post-install", "--tivelark-autostart"}, true, true},
        FlagsCase{{"/opt/q/quorvelle", "--tivelark-autostart=1", "-tivelark-post-install"}, false, false}));

struct RecoveryCase {
    // Also serves as the suffix of the test name, so it must be unique in the suite and hold only
    // characters googletest accepts there.
    const char* name;
    std::vector<std::string> args;
    // Wait results by process id. The ParentAlreadyGone row leaves it empty and still expects a
    // wait on 77 that lets the start go on.
    std::map<std::uint32_t, WaitResult> running;
    // No value means that the start may continue; otherwise this is the exact text of the refusal.
    std::optional<std::string> cause;
    // Empty for the refused arguments, which shows that they are rejected before any wait begins.
    std::vector<std::uint32_t> waited;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class RecoveryParentTest : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryParentTest, WaitsOrRefuses) {
    const auto& c = GetParam();
    fakes::FakeProcesses processes;
    // Matches the OwnPid row: a process told to wait for itself could not see that wait end, so
    // its own id is refused as invalid.
    processes.pid = 4242;
    processes.wait_results = c.running;

    EXPECT_EQ(recovery_parent_wait(c.args, processes), c.cause);
    std::vector<std::uint32_t> waited;
    for (const auto& wait : processes.waits) {
        waited.push_back(wait.pid);
        // Each wait is bounded at 20 seconds, so a parent that hangs cannot block the start
        // forever.
        EXPECT_EQ(wait.timeout, std::chrono::milliseconds(20000));
    }
    EXPECT_EQ(waited, c.waited);
}

const std::string kInvalid = "恢复进程参数无效";
const std::string kStillRunning = "原进程尚未退出，已停止重复启动";

// The range is that of a non-zero 32-bit id. 4294967295 is accepted and reaches the wait, while
// 4294967296 is refused; cut down to 32 bits it would have become 0. In the last row the second
// switch carries an invalid 0, yet the start goes on because the first one, with 77, decides.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RecoveryParentTest,
    ::testing::Values(
        RecoveryCase{"NoSwitch", {"/q", "--tivelark-autostart"}, {}, std::nullopt, {}},
        RecoveryCase{"SwitchLast", {"/q", "--tivelark-recovery-parent"}, {}, kInvalid, {}},
        RecoveryCase{"Zero", {"/q", "--tivelark-recovery-parent", "0"}, {}, kInvalid, {}},
        RecoveryCase{"NotANumber", {"/q", "--tivelark-recovery-parent", "12a"}, {}, kInvalid, {}},
        RecoveryCase{"Negative", {"/q", "--tivelark-recovery-parent", "-5"}, {}, kInvalid, {}},
        RecoveryCase{"Over32Bits", {"/q", "--tivelark-recovery-parent", "4294967296"}, {}, kInvalid, {}},
        RecoveryCase{"OwnPid", {"/q", "--tivelark-recovery-parent", "4242"}, {}, kInvalid, {}},
        RecoveryCase{"ParentAlreadyGone", {"/q", "--tivelark-recovery-parent", "77"}, {}, std::nullopt, {77}},
        RecoveryCase{"ParentEnds",
                     {"/q", "--tivelark-autostart", "--tivelark-recovery-parent", "77"},
                     {{77, WaitResult::Exited}},
                     std::nullopt,
                     {77}},
        RecoveryCase{"ParentStillRunning",
                     {"/q", "--tivelark-recovery-parent", "4294967295"},
                     {{4294967295u, WaitResult::TimedOut}},
                     kStillRunning,
                     {4294967295u}},
        RecoveryCase{"OnlyTheFirstSwitchCounts",
                     {"/q", "--tivelark-recovery-parent", "77", "--tivelark-recovery-parent", "0"},
                     {{77, WaitResult::Exited}},
                     std::nullopt,
                     {77}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupFailure, MessageBoxNamesStageAndCause) {
    fakes::FakeMessageDialogs dialogs;
    show_startup_failure(dialogs, "初始化应用窗口", "无法打开数据库");
    // ASSERT ends the test here on a mismatch, because indexing an empty vector below would be
    // undefined behaviour.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Quorvelle启动失败");
    EXPECT_EQ(
        dialogs.shown[0].text,
        "Quorvelle未能启动\n\n阶段：初始化应用窗口\n原因：无法打开数据库\n\n请保留以上错误信息，以便排查。");
}

TEST(ErrorChain, RepeatsSkippedAndAtMostEightTexts) {
    const std::vector<std::string> repeated = {"setup failed: 无法打开数据库", "无法打开数据库",
                                               "无法打开数据库", "disk I/O error"};
    // Texts are compared whole. The second one stays although the first contains it, and the third
    // goes because it equals the one before it, so four inputs give three lines.
    EXPECT_EQ(join_error_chain(repeated), "setup failed: 无法打开数据库\n无法打开数据库\ndisk I/O error");

    std::vector<std::string> long_chain;
    // Gives 0 to 9 and then 0 and 1. The first eight differ from each other, so it is the limit of
    // eight that cuts the result, not the rule about repeats.
    for (int i = 0; i < 12; ++i)
        long_chain.push_back(std::to_string(i % 10));
    EXPECT_EQ(join_error_chain(long_chain), "0\n1\n2\n3\n4\n5\n6\n7");

    EXPECT_EQ(join_error_chain({}), "");
}

class AppRunTest : public ::testing::Test {
  protected:
    fakes::FakeProcesses processes;
    fakes::FakeMessageDialogs dialogs;
    FakeBuilder builder;
};

TEST_F(AppRunTest, BuildsWithTheLaunchFlagsAndRunsTheLoop) {
    // Non-zero, so that the loop's own code cannot be confused with the 0 returned by a failed
    // start.
    builder.loop_code = 3;
    // The recovery id sits between the two flags, which checks that the readers do not disturb
    // each other on one argument list.
    const std::vector<std::string> args = {"/q", "--tivelark-post-install", "--tivelark-recovery-parent",
                                           "99", "--tivelark-autostart"};
    processes.wait_results[99] = WaitResult::Exited;

    EXPECT_EQ(app_run(args, processes, dialogs, builder), 3);
    ASSERT_EQ(builder.builds.size(), 1u);
    EXPECT_TRUE(builder.builds[0].post_install);
    EXPECT_TRUE(builder.builds[0].autostart);
    EXPECT_EQ(builder.loops, 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(AppRunTest, RunningParentStopsBeforeAnythingIsBuilt) {
    processes.wait_results[99] = WaitResult::TimedOut;
    const std::vector<std::string> args = {"/q", "--tivelark-recovery-parent", "99"};

    // The refusal is told to the user by the dialog alone; the exit code stays 0.
    EXPECT_EQ(app_run(args, processes, dialogs, builder), 0);
    EXPECT_TRUE(builder.builds.empty());
    EXPECT_EQ(builder.loops, 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              startup_failure_text("等待原进程退出", "原进程尚未退出，已停止重复启动"));
}

// A switch without a value fails in the same stage as a parent that is still running; only the
// cause differs.
TEST_F(AppRunTest, InvalidRecoveryArgumentIsReportedTheSameWay) {
    const std::vector<std::string> args = {"/q", "--tivelark-recovery-parent"};
    EXPECT_EQ(app_run(args, processes, dialogs, builder), 0);
    EXPECT_TRUE(builder.builds.empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, startup_failure_text("等待原进程退出", "恢复进程参数无效"));
}

TEST_F(AppRunTest, BuildFailureShowsTheChainAndSkipsTheLoop) {
    // The outer text contains the inner one but does not equal it, so both reach the dialog, each
    // on its own line.
    builder.build_result = std::unexpected(std::vector<std::string>{
        "error while running setup hook: 无法确定数据保存位置：权限不足", "无法确定数据保存位置：权限不足"});
    const std::vector<std::string> args = {"/q"};

    EXPECT_EQ(app_run(args, processes, dialogs, builder), 0);
    EXPECT_EQ(builder.loops, 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Quorvelle启动失败");
    EXPECT_EQ(dialogs.shown[0].text,
              startup_failure_text("初始化应用窗口",
                                   "error while running setup hook: 无法确定数据保存位置：权限不足\n"
                                   "无法确定数据保存位置：权限不足"));
}

}  // namespace
}  // namespace quorvelle::shell
