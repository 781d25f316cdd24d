#include "windows/presentation.h"

#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "util/task_pool.h"

namespace quorvelle::windows {
namespace {

struct FitCase {
    const char* name;
    platform::Rect work_area;
    int width;
    int height;
    platform::Rect expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitIntoWorkAreaTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitIntoWorkAreaTest, ClampsLessTheMarginAndCentres) {
    const FitCase& c = GetParam();
    const platform::Rect fitted = fit_into_work_area(c.work_area, c.width, c.height);
    EXPECT_EQ(fitted.x, c.expected.x);
    EXPECT_EQ(fitted.y, c.expected.y);
    EXPECT_EQ(fitted.width, c.expected.width);
    EXPECT_EQ(fitted.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, FitIntoWorkAreaTest,
    ::testing::Values(
        // Margin 2 × min(⌊1040 / 8⌋, 12) = 24: the panel fits and is only centred.
        FitCase{"fits", {0, 0, 1920, 1040}, 480, 680, {720, 180, 480, 680}},
        FitCase{"offset_monitor", {1920, 40, 1920, 1040}, 480, 680, {2640, 220, 480, 680}},
        FitCase{"monitor_left_of_primary", {-1600, -200, 1600, 900}, 480, 680, {-1040, -90, 480, 680}},
        FitCase{"odd_leftover_rounds_down", {0, 0, 1921, 1041}, 480, 680, {720, 180, 480, 680}},
        FitCase{"exactly_work_less_margin", {0, 0, 504, 704}, 480, 680, {12, 12, 480, 680}},
        FitCase{"one_over_work_less_margin", {0, 0, 504, 703}, 480, 680, {12, 12, 480, 679}},
        // 800 × 600: margin 24, the height is cut to 576.
        FitCase{"short_screen", {0, 0, 800, 600}, 480, 680, {160, 12, 480, 576}},
        // 64 × 48: margin 2 × ⌊48 / 8⌋ = 12 each way.
        FitCase{"tiny_area_small_margin", {0, 0, 64, 48}, 480, 680, {6, 6, 52, 36}},
        FitCase{"ten_pixels", {10, 20, 10, 10}, 480, 680, {11, 21, 8, 8}},
        // The margin never takes the last pixel.
        FitCase{"one_pixel", {0, 0, 1, 1}, 480, 680, {0, 0, 1, 1}},
        FitCase{"empty_area", {5, 5, 0, 0}, 480, 680, {5, 5, 1, 1}},
        FitCase{"small_window_kept", {0, 0, 1920, 1040}, 240, 240, {840, 400, 240, 240}}),
    [](const auto& info) { return std::string(info.param.name); });

class ShowMainWindowTest : public ::testing::Test {
  protected:
    commands::Outcome call() {
        fakes::ReplyRecorder replies;
        std::vector<commands::Command> table;
        table.push_back(show_main_window_command());
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation("show_main_window", commands::Json::object(), "settings", replies)));
        auto outcomes = replies.outcomes();
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    fakes::FakeApp app;
    util::TaskPool pool{1};
};

TEST_F(ShowMainWindowTest, ShowsTheFixedPanelCentredAndOnTop) {
    app.host.add("main");
    app.host.set_work_area(platform::Rect{0, 0, 1920, 1040});
    const auto outcome = call();
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_TRUE(outcome.value.is_null());
    const auto main = app.host.window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->resizable);
    EXPECT_EQ(main->min_width, 240);
    EXPECT_EQ(main->min_height, 240);
    EXPECT_EQ(main->bounds.x, 720);
    EXPECT_EQ(main->bounds.y, 180);
    EXPECT_EQ(main->bounds.width, 480);
    EXPECT_EQ(main->bounds.height, 680);
    EXPECT_TRUE(main->always_on_top);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    // Placed before it is shown, so it never appears at its old place; focus comes last.
    EXPECT_EQ(app.host.calls(),
              (std::vector<std::string>{"main set_resizable false", "main set_min_size 240x240",
                                        "main set_size 480x680", "cursor_monitor_work_area",
                                        "main set_position 720,180", "main set_always_on_top true",
                                        "main show", "main set_focus"}));
}

TEST_F(ShowMainWindowTest, ASmallWorkAreaCutsTheHeight) {
    app.host.add("main");
    app.host.set_work_area(platform::Rect{0, 0, 1366, 700});
    ASSERT_TRUE(call().ok);
    const auto main = app.host.window("main");
    // Margin 2 × min(⌊700 / 8⌋, 12) = 24.
    EXPECT_EQ(main->bounds.height, 676);
    EXPECT_EQ(main->bounds.width, 480);
    EXPECT_EQ(main->bounds.x, 443);
    EXPECT_EQ(main->bounds.y, 12);
}

TEST_F(ShowMainWindowTest, WithoutAMainWindowNothingIsTouched) {
    app.host.add("settings");
    const auto outcome = call();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, commands::Json("主窗口不存在"));
    EXPECT_TRUE(app.host.calls().empty());
}

struct FailingStep {
    const char* operation;
    bool shown;  // whether the window got shown before the failure
};

class ShowMainWindowFailureTest : public ShowMainWindowTest,
                                  public ::testing::WithParamInterface<FailingStep> {};

TEST_P(ShowMainWindowFailureTest, AnswersTheFailingOperationsTextAndStops) {
    app.host.add("main");
    app.host.fail(GetParam().operation, "窗口操作失败");
    const auto outcome = call();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, commands::Json("窗口操作失败"));
    EXPECT_EQ(app.host.window("main")->visible, GetParam().shown);
    EXPECT_FALSE(app.host.window("main")->focused);
}

INSTANTIATE_TEST_SUITE_P(Steps, ShowMainWindowFailureTest,
                         ::testing::Values(FailingStep{"set_resizable", false},
                                           FailingStep{"set_min_size", false}, FailingStep{"set_size", false},
                                           FailingStep{"set_position", false},
                                           FailingStep{"set_always_on_top", false},
                                           FailingStep{"show", false}, FailingStep{"set_focus", true}),
                         [](const auto& info) { return std::string(info.param.operation); });

TEST_F(ShowMainWindowTest, AnUnreadableWorkAreaIsAnswered) {
    app.host.add("main");
    app.host.set_work_area(std::unexpected(std::string("无法读取屏幕范围")));
    const auto outcome = call();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, commands::Json("无法读取屏幕范围"));
    EXPECT_FALSE(app.host.window("main")->visible);
}

}  // namespace
}  // namespace quorvelle::windows
