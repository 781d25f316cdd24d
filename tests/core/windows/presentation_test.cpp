/*
 * Exercises the commands that show, hide, place and focus the main window, and two functions, one
 * that fits a window into a work area and one that tells whether the window can be seen.
 * PresentationTest runs a command by name through a dispatcher and hands back its reply. The
 * commands work on two fakes: app.host takes size, place, show and focus, and desktop takes
 * mapping, shape and stacking. What one command leaves for the next is kept in the shared
 * WindowPolicy, which the tests set before a call and read after it, also to see how far a failed
 * command got.
 */
#include "windows/presentation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/diagnostics.h"
#include "commands/startup_state_commands.h"
#include "fakes/fake_app.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_window_system.h"
#include "platform/tray_control.h"
#include "util/task_pool.h"
#include "windows/dock_state.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {
namespace {

// The name becomes the end of the test's name, for which GoogleTest accepts letters, digits and
// underscores. Both areas are x, y, width and height.
struct FitCase {
    const char* name;
    platform::Rect work_area;
    int width;
    int height;
    platform::Rect expected;
};

// Lets GoogleTest name the case in a failure; without it the struct would be printed as its raw
// bytes.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitIntoWorkAreaTest : public ::testing::TestWithParam<FitCase> {};

// Each side is cut to the area less the margin, and what is left over is split evenly. The margin
// comes from the height in the 64 by 48 case and serves both directions: the width is 64 - 12 =
// 52, where a margin taken from the width itself would leave 64 - 16 = 48.
TEST_P(FitIntoWorkAreaTest, ClampsLessTheMarginAndCentres) {
    const FitCase& c = GetParam();
    const platform::Rect fitted = fit_into_work_area(c.work_area, c.width, c.height);
    EXPECT_EQ(fitted.x, c.expected.x);
    EXPECT_EQ(fitted.y, c.expected.y);
    EXPECT_EQ(fitted.width, c.expected.width);
    EXPECT_EQ(fitted.height, c.expected.height);
}

// The leftover is added to the area's own corner, so areas left of or above the primary monitor
// work alike: -1600 + (1600 - 480) / 2 = -1040. In the ten-pixel area the margin is 2, which
// leaves 8 by 8 at (11, 21). An empty area still gives a window of one pixel, at the area's
// corner.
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

// The presentation commands over the fake window host (framework requests) and the fake desktop
// (window-manager requests) with a shared policy.
class PresentationTest : public ::testing::Test {
  protected:
    // The registry finds an object by its type, so the fake desktop is entered as the WindowSystem
    // interface and not under its own type, by which no command would look for it.
    PresentationTest() {
        app.registry.manage(policy);
        app.registry.manage(dock);
        app.registry.manage(std::shared_ptr<platform::WindowSystem>(desktop));
    }

    // Builds the table and the dispatcher anew for each call. Nothing is lost by that: the flags
    // and windows belong to the fixture, so a second call sees what the first one left.
    commands::Outcome call(const std::string& name, const commands::Json& args = commands::Json::object(),
                           const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        std::vector<commands::Command> table;
        table.push_back(show_main_window_command());
        table.push_back(show_login_window_command());
        table.push_back(prepare_main_after_login_command());
        table.push_back(show_main_after_login_command());
        table.push_back(configure_account_surface_command());
        table.push_back(acknowledge_privacy_surface_command());
        table.push_back(hide_main_command());
        table.push_back(focus_main_command());
        table.push_back(begin_account_transition_command());
        table.push_back(prepare_main_for_startup_command());
        table.push_back(show_main_after_startup_command());
        table.push_back(minimize_login_window_command());
        table.push_back(configure_window_policy_command());
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        EXPECT_TRUE(dispatcher.invoke_handler(fakes::make_invocation(name, args, caller, replies)));
        auto outcomes = replies.outcomes();
        // A command has to answer exactly once; no reply and a double reply both fail here. The
        // line below still returns an empty outcome if there was none, because front() of an empty
        // vector is undefined.
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    // Both halves of the one main window: the framework's and the window manager's.
    void add_main() {
        app.host.add("main");
        desktop->add("main");
    }

    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<WindowPolicy> policy = std::make_shared<WindowPolicy>();
    std::shared_ptr<DockState> dock = std::make_shared<DockState>();
    std::shared_ptr<fakes::FakeWindowSystem> desktop = std::make_shared<fakes::FakeWindowSystem>();
};

class ShowMainWindowTest : public PresentationTest {
  protected:
    // Called from the settings window, so these tests also show that the command is not kept to
    // the main window's own page.
    commands::Outcome call() { return PresentationTest::call("show_main_window", commands::Json::object(), "settings"); }
};

// Only the framework's half of the window is added, and that is enough for this command. The full
// size is set before the work area is read, so where the area is too small, as in the next test,
// the height has to change after that read. The place is (1920 - 480) / 2 = 720 and (1040 - 680) /
// 2 = 180.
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
              (std::vector<std::string>{"main set_resizable false", "main set_skip_taskbar true",
                                        "main set_min_size 240x240",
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

// Another window exists, to show that it is not taken in place of main. The empty call list means
// that main is looked up before the first request to the host.
TEST_F(ShowMainWindowTest, WithoutAMainWindowNothingIsTouched) {
    app.host.add("settings");
    const auto outcome = call();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, commands::Json("主窗口不存在"));
    EXPECT_TRUE(app.host.calls().empty());
}

// Names one host request to fail and the state that this leaves behind, which follows from the
// order of the steps.
struct FailingStep {
    const char* operation;
    bool shown;  // whether the window got shown before the failure
};

// The parameter comes in through the interface class because the fixture already derives from
// Test; TestWithParam would bring in a second Test base.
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

// Focus is the last step and the one that follows the show, so it is the only failure that leaves
// the window visible.
INSTANTIATE_TEST_SUITE_P(Steps, ShowMainWindowFailureTest,
                         ::testing::Values(FailingStep{"set_resizable", false}, FailingStep{"set_skip_taskbar", false},
                                           FailingStep{"set_min_size", false}, FailingStep{"set_size", false},
                                           FailingStep{"set_position", false},
                                           FailingStep{"set_always_on_top", false},
                                           FailingStep{"show", false}, FailingStep{"set_focus", true}),
                         [](const auto& info) { return std::string(info.param.operation); });

// Without a work area there is no place to compute, so the command ends here and does not show the
// panel where it happens to be.
TEST_F(ShowMainWindowTest, AnUnreadableWorkAreaIsAnswered) {
    app.host.add("main");
    app.host.set_work_area(std::unexpected(std::string("无法读取屏幕范围")));
    const auto outcome = call();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, commands::Json("无法读取屏幕范围"));
    EXPECT_FALSE(app.host.window("main")->visible);
}

// The command resets the docking flags and the width but leaves the two user choices,
// always_on_top and auto_collapse_preference, as they were and applies them to the window.
TEST_F(ShowMainWindowTest, FreesThePanelAndKeepsTheDesktopLayer) {
    app.host.add("main");
    policy->main_hidden = true;
    policy->enabled = true;
    policy->expanded_width = 520;
    policy->always_on_top = false;
    policy->auto_collapse_preference = false;
    ASSERT_TRUE(call().ok);
    EXPECT_FALSE(policy->main_hidden);
    EXPECT_FALSE(policy->enabled);
    EXPECT_EQ(policy->expanded_width, 480);
    const auto main = app.host.window("main");
    // Below other windows when the desktop layer says so; a taskbar button without auto-collapse.
    EXPECT_FALSE(main->always_on_top);
    EXPECT_FALSE(main->skip_taskbar);
    // Holds what was last asked of the taskbar; here 1 goes together with a window that does not
    // skip it.
    EXPECT_EQ(policy->skip_taskbar_state, 1);
}

struct WorkAreaCase {
    const char* name;
    platform::Rect work_area;
    platform::Rect expected;
};

class ShowMainWindowWorkAreaTest : public ShowMainWindowTest,
                                   public ::testing::WithParamInterface<WorkAreaCase> {};

TEST_P(ShowMainWindowWorkAreaTest, FitsThePanelIntoTheWorkArea) {
    app.host.add("main");
    app.host.set_work_area(GetParam().work_area);
    ASSERT_TRUE(call().ok);
    const auto bounds = app.host.window("main")->bounds;
    const platform::Rect& e = GetParam().expected;
    EXPECT_EQ(bounds.x, e.x);
    EXPECT_EQ(bounds.y, e.y);
    EXPECT_EQ(bounds.width, e.width);
    EXPECT_EQ(bounds.height, e.height);
}

// The margin follows the area's height here: 690 leaves 666 with the top at 12, while a height of
// 1 gives ⌊1 / 8⌋ = 0, no margin at all, and a window one pixel high at the very top. At 728 there
// are 704 pixels to use, so the panel keeps its 680 and stands at (728 - 680) / 2 = 24.
INSTANTIATE_TEST_SUITE_P(
    Areas, ShowMainWindowWorkAreaTest,
    ::testing::Values(WorkAreaCase{"fits_unchanged", {0, 0, 1366, 728}, {443, 24, 480, 680}},
                      // 690 less the 24-pixel margin.
                      WorkAreaCase{"short_area", {0, 0, 1366, 690}, {443, 12, 480, 666}},
                      WorkAreaCase{"one_pixel_high", {0, 0, 1366, 1}, {443, 0, 480, 1}},
                      WorkAreaCase{"one_pixel_each_way", {100, 50, 1, 1}, {100, 50, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

class ShowLoginWindowTest : public PresentationTest {};

TEST_F(ShowLoginWindowTest, ShowsTheFixedSignInSurfaceCentredInTheTaskbar) {
    add_main();
    // A shape left over from before. It has to be taken off, or the sign-in surface would show
    // through an opening of 10 by 10 pixels.
    desktop->window("main").region = platform::Region{{0, 0, 10, 10}};
    app.host.set_work_area(platform::Rect{0, 0, 1366, 728});
    policy->main_hidden = true;
    policy->skip_taskbar_state = 2;
    policy->surface_generation = 4;
    const auto outcome = call("show_login_window");
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_TRUE(outcome.value.is_null());
    EXPECT_TRUE(policy->surface_acknowledged);
    // A new surface counts the generation up by one from whatever it was, here from 4, and is
    // acknowledged only after it has been shown.
    EXPECT_EQ(policy->surface_generation, 5u);
    EXPECT_FALSE(policy->main_hidden);
    EXPECT_FALSE(policy->enabled);
    EXPECT_EQ(policy->expanded_width, 460);
    EXPECT_FALSE(desktop->window("main").region.has_value());
    const auto main = app.host.window("main");
    // The sign-in surface is 460 wide, not 480, so its left edge is (1366 - 460) / 2 = 453.
    EXPECT_EQ(main->bounds.x, 453);
    EXPECT_EQ(main->bounds.y, 24);
    EXPECT_EQ(main->bounds.width, 460);
    EXPECT_EQ(main->bounds.height, 680);
    EXPECT_FALSE(main->always_on_top);
    EXPECT_FALSE(main->skip_taskbar);
    EXPECT_FALSE(main->resizable);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
}

TEST_F(ShowLoginWindowTest, AWindowThatStaysVisibleStopsBeforeItIsShown) {
    add_main();
    // The fake takes the request to hide without an error and stays visible, so the command can
    // notice it only by looking at the window afterwards.
    desktop->window("main").hide_fails_silently = true;
    const auto outcome = call("show_login_window");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, commands::Json("Windows 未能隐藏主窗口"));
    EXPECT_FALSE(policy->surface_acknowledged);
    // The generation and the width have already changed when the hide fails, while the host has
    // not been asked for anything: flags first, then the hide, then the new size and place.
    EXPECT_EQ(policy->surface_generation, 1u);
    EXPECT_EQ(policy->expanded_width, 460);
    EXPECT_FALSE(app.host.window("main")->visible);
    EXPECT_TRUE(app.host.calls().empty());
}

// The desktop does hold a window, but not main. The surface stays unacknowledged because nothing
// was shown.
TEST_F(ShowLoginWindowTest, WithoutAMainWindowOnlyTheFlagsChange) {
    desktop->add("settings");
    const auto outcome = call("show_login_window");
    EXPECT_EQ(outcome.value, commands::Json("主窗口不存在"));
    EXPECT_FALSE(policy->surface_acknowledged);
    EXPECT_TRUE(app.host.calls().empty());
}

// Sets the width asked for against the expanded width that the policy then holds.
struct AfterLoginCase {
    const char* name;
    double width;
    double expected_expanded;
};

class PrepareMainAfterLoginTest : public PresentationTest,
                                  public ::testing::WithParamInterface<AfterLoginCase> {};

// A width under 360 is used for the window but not remembered: 300 leaves the expanded width at
// 500, whereas 360 itself is taken. The window is placed but left hidden, for
// show_main_after_login to show later.
TEST_P(PrepareMainAfterLoginTest, PlacesThePanelHiddenAndKeepsSmallWidthsOut) {
    // Visible to begin with, so that the check at the end proves the hiding and not just the
    // starting state.
    app.host.add("main").visible = true;
    desktop->add("main");
    policy->expanded_width = 500;
    policy->surface_acknowledged = true;
    policy->always_on_top = true;
    const AfterLoginCase& c = GetParam();
    const auto outcome = call("prepare_main_after_login", {{"width", c.width}, {"height", 600}});
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_EQ(policy->expanded_width, c.expected_expanded);
    EXPECT_FALSE(policy->surface_acknowledged);
    EXPECT_EQ(policy->surface_generation, 1u);
    EXPECT_FALSE(policy->enabled);
    const auto main = app.host.window("main");
    EXPECT_FALSE(main->visible);
    EXPECT_FALSE(main->resizable);
    EXPECT_TRUE(main->always_on_top);
    EXPECT_EQ(main->bounds.width, static_cast<int>(c.width));
    EXPECT_EQ(main->bounds.height, 600);
    // Centred in the fake's usual work area of 1920 by 1040: a width of 300 stands at 810, and a
    // height of 600 at (1040 - 600) / 2 = 220.
    EXPECT_EQ(main->bounds.x, (1920 - static_cast<int>(c.width)) / 2);
    EXPECT_EQ(main->bounds.y, 220);
}

INSTANTIATE_TEST_SUITE_P(Widths, PrepareMainAfterLoginTest,
                         ::testing::Values(AfterLoginCase{"narrow_keeps_expanded", 300, 500},
                                           AfterLoginCase{"least_is_taken", 360, 360},
                                           AfterLoginCase{"wide_is_taken", 640, 640}),
                         [](const auto& info) { return std::string(info.param.name); });

// The arguments are read before the first flag is touched. If the order were the other way round,
// a refused call would still count up the generation and drop the acknowledgement.
TEST_F(PresentationTest, AMalformedSizeChangesNoFlag) {
    add_main();
    policy->expanded_width = 500;
    policy->surface_acknowledged = true;
    const auto outcome = call("prepare_main_after_login", {{"width", "wide"}, {"height", 600}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(policy->surface_acknowledged);
    EXPECT_EQ(policy->surface_generation, 0u);
    EXPECT_TRUE(policy->enabled);
    EXPECT_TRUE(app.host.calls().empty());
}

TEST_F(PresentationTest, ShowMainAfterLoginShowsRestoresAndFocuses) {
    add_main();
    // Minimizing is a matter for the window manager and showing one for the framework, so the
    // command has to work on both halves of the window to bring it back.
    desktop->window("main").minimized = true;
    policy->main_hidden = true;
    const auto outcome = call("show_main_after_login");
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_FALSE(policy->main_hidden);
    EXPECT_TRUE(policy->surface_acknowledged);
    EXPECT_FALSE(desktop->window("main").minimized);
    EXPECT_TRUE(app.host.window("main")->visible);
    EXPECT_TRUE(app.host.window("main")->focused);
}

// The acknowledgement stands for a surface that is really on the screen, so a show that fails must
// leave it unset, and the focus is not tried.
TEST_F(PresentationTest, ShowMainAfterLoginStopsAtAFailedShow) {
    add_main();
    app.host.fail("show", "窗口操作失败");
    const auto outcome = call("show_main_after_login");
    EXPECT_EQ(outcome.value, commands::Json("窗口操作失败"));
    EXPECT_FALSE(policy->surface_acknowledged);
    EXPECT_FALSE(app.host.window("main")->focused);
}

// Counts how often a stored activation is handed on, which is what the once in the test below
// rests on.
class CountingActivation : public MainActivation {
  public:
    void activate_main_window() override { ++count; }
    int count = 0;
};

// What differs between the two surfaces. Sign-in opens a collapsed panel and leaves the taskbar
// button; a signed-in surface keeps the collapse and applies the auto-collapse preference, which
// takes the button away.
struct SurfaceCase {
    const char* name;
    bool login_required;
    bool collapsed_after;
    bool skip_taskbar_applied;
};

class ConfigureAccountSurfaceTest : public PresentationTest,
                                    public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(ConfigureAccountSurfaceTest, ResetsTheSurfaceAndHandsOnAPendingActivationOnce) {
    add_main();
    auto activation = std::make_shared<CountingActivation>();
    app.registry.manage(std::shared_ptr<MainActivation>(activation));
    const SurfaceCase& c = GetParam();
    policy->surface_acknowledged = true;
    policy->collapsed = true;
    // Odd, so a lock is still waiting for its confirmation. Configuring the surface ends that wait
    // by going down to the even 6.
    policy->privacy_surface_token = 7;
    policy->activation_pending = true;
    policy->auto_collapse_preference = true;
    ASSERT_TRUE(call("configure_account_surface", {{"loginRequired", c.login_required}}, "settings").ok);
    EXPECT_FALSE(policy->surface_acknowledged);
    EXPECT_EQ(policy->surface_generation, 1u);
    EXPECT_EQ(policy->privacy_surface_token, 6u);
    EXPECT_EQ(policy->collapsed, c.collapsed_after);
    EXPECT_EQ(policy->login_required, c.login_required);
    EXPECT_TRUE(policy->surface_configured);
    EXPECT_FALSE(policy->activation_pending);
    EXPECT_EQ(app.host.window("main")->skip_taskbar, c.skip_taskbar_applied);
    EXPECT_EQ(activation->count, 1);
    // The first call has used up activation_pending, so the same request again finds nothing to
    // hand on. It also comes from main this time, where the first came from settings.
    ASSERT_TRUE(call("configure_account_surface", {{"loginRequired", c.login_required}}).ok);
    EXPECT_EQ(activation->count, 1);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ConfigureAccountSurfaceTest,
                         ::testing::Values(SurfaceCase{"sign_in", true, false, false},
                                           SurfaceCase{"signed_in", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Applying the taskbar choice needs a window, so the signed-in surface fails without one.
TEST_F(PresentationTest, ASignedInSurfaceNeedsTheMainWindow) {
    policy->activation_pending = true;
    EXPECT_EQ(call("configure_account_surface", {{"loginRequired", false}}).value, commands::Json("主窗口不存在"));
    // Already set although the call failed: the flags are changed before the window is asked for.
    EXPECT_TRUE(policy->surface_configured);
    // The sign-in surface asks nothing of the window.
    EXPECT_TRUE(call("configure_account_surface", {{"loginRequired", true}}).ok);
}

// As with the malformed size, nothing may change before the argument has been read, least of all
// the token, whose waiting lock would otherwise be lost to a call that was refused.
TEST_F(PresentationTest, AMalformedSurfaceChangesNoFlag) {
    add_main();
    policy->privacy_surface_token = 7;
    EXPECT_FALSE(call("configure_account_surface", {{"loginRequired", "yes"}}).ok);
    EXPECT_FALSE(policy->surface_configured);
    EXPECT_EQ(policy->privacy_surface_token, 7u);
    EXPECT_EQ(policy->surface_generation, 0u);
}

// One call and what it leaves. A reply of false is a normal answer to a token that does not count;
// ok is false only for the wrong caller.
struct TokenStep {
    std::uint64_t token;
    const char* caller;
    commands::Json reply;
    bool ok;
    std::uint64_t stored_after;
};

TEST_F(PresentationTest, OnlyTheCurrentOddTokenIsConfirmedAndOnlyOnce) {
    policy->privacy_surface_token = 9;
    // The steps share one stored token and depend on their order. The 9 from settings is refused
    // and changes nothing, so the 9 from main can still be confirmed and turns the stored value
    // into 8. After that 9 no longer matches, and 8 matches but is even, which means that no lock
    // is waiting.
    const std::vector<TokenStep> steps{
        {6, "main", false, true, 9},
        {7, "main", false, true, 9},  // an older lock
        {9, "settings", "仅主面板可确认隐私内容已遮蔽", false, 9},
        {9, "main", true, true, 8},
        {9, "main", false, true, 8},
        {8, "main", false, true, 8},
    };
    for (const TokenStep& step : steps) {
        SCOPED_TRACE(fmt::format("token {} from {}", step.token, step.caller));
        const auto outcome = call("acknowledge_privacy_surface", {{"token", step.token}}, step.caller);
        EXPECT_EQ(outcome.ok, step.ok);
        EXPECT_EQ(outcome.value, step.reply);
        EXPECT_EQ(policy->privacy_surface_token, step.stored_after);
    }
}

class RecordedDiagnostics : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const nlohmann::json& context) override {
        // The name is copied into a string because a view is good only as long as the caller's
        // text.
        events.emplace_back(std::string(name), context);
    }
    std::vector<std::pair<std::string, nlohmann::json>> events;
};

// Succeeds as long as failure is empty; otherwise its text is the error, and the command is
// expected to pass it on word for word.
class FakeTray : public platform::TrayControl {
  public:
    void set_tray_blinking(bool) override {}
    Result<> ensure_tray_registered(bool force) override {
        // Noted before the outcome is decided, so a refused attempt is recorded as well.
        forced.push_back(force);
        if (failure.empty())
            return {};
        return std::unexpected(failure);
    }
    std::vector<bool> forced;
    std::string failure;
};

class HideMainTest : public PresentationTest {
  protected:
    HideMainTest() {
        app.registry.manage(std::shared_ptr<commands::Diagnostics>(diagnostics));
        // Entered under the interface, which is also the type by which a test below takes it out
        // again.
        app.registry.manage<platform::TrayControl>(tray);
    }
    std::shared_ptr<RecordedDiagnostics> diagnostics = std::make_shared<RecordedDiagnostics>();
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
};

// Hiding to the tray reaches further than the panel: the editor window goes too, and both of its
// flags are cleared so that the policy does not go on treating it as open.
TEST_F(HideMainTest, SendsThePanelAndTheEditorAway) {
    add_main();
    app.host.add("todo-editor").visible = true;
    policy->editor_open = true;
    policy->editor_close_grace = true;
    const auto outcome = call("hide_main");
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_TRUE(policy->main_hidden);
    EXPECT_FALSE(desktop->window("main").visible);
    EXPECT_FALSE(app.host.window("todo-editor")->visible);
    EXPECT_FALSE(policy->editor_open);
    EXPECT_FALSE(policy->editor_close_grace);
    ASSERT_EQ(diagnostics->events.size(), 1u);
    EXPECT_EQ(diagnostics->events[0].first, "window.hide_to_tray");
    EXPECT_EQ(diagnostics->events[0].second, nlohmann::json::object());
    // Asked exactly once and with force. The next test shows that this comes before the hide.
    EXPECT_EQ(tray->forced, std::vector<bool>{true});
}

TEST_F(HideMainTest, WithoutATrayThePanelStaysWhereItIs) {
    add_main();
    // The working registration has to come first, since the release in the second round is not
    // undone. A tray that fails answers with its own text, and a tray that is not registered with
    // a text of the command.
    for (const bool registered : {true, false}) {
        tray->failure = "系统托盘不可用";
        if (!registered)
            app.registry.release<platform::TrayControl>();
        const auto outcome = call("hide_main");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, commands::Json(registered ? "系统托盘不可用" : "系统托盘不可用，面板无法隐藏到托盘"));
        EXPECT_TRUE(desktop->window("main").visible);
        EXPECT_FALSE(policy->main_hidden);
        EXPECT_TRUE(diagnostics->events.empty());
    }
}

struct HideFailure {
    const char* name;
    bool main_present;
    const char* reply;
};

class HideMainFailureTest : public HideMainTest, public ::testing::WithParamInterface<HideFailure> {};

// The tray is fine in both cases, so the failure comes from the window. main_hidden may be true
// only when the panel has really gone, otherwise the policy would take a visible panel for one in
// the tray.
TEST_P(HideMainFailureTest, APanelThatStaysOutIsNotInTheTray) {
    if (GetParam().main_present) {
        add_main();
        desktop->window("main").hide_fails_silently = true;
    }
    const auto outcome = call("hide_main");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, commands::Json(GetParam().reply));
    EXPECT_FALSE(policy->main_hidden);
}

INSTANTIATE_TEST_SUITE_P(Failures, HideMainFailureTest,
                         ::testing::Values(HideFailure{"stays_visible", true, "Windows 未能隐藏主窗口"},
                                           HideFailure{"no_main", false, "主窗口不存在"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The placement is passed as dockMode, and redocked tells whether the page hears of an expansion
// before it is asked to focus the draft.
struct FocusCase {
    const char* name;
    const char* placement;
    bool redocked;  // "native-window-expanded" came before "focus-draft"
};

class FocusMainTest : public PresentationTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusMainTest, BringsThePanelForwardAndTellsThePage) {
    add_main();
    desktop->window("main").visible = false;
    // A strip of 20 by 200 pixels, the shape of a panel that is tucked away. For the two rails the
    // test checks that it is gone afterwards, because the whole panel has to be seen.
    desktop->window("main").region = platform::Region{{0, 0, 20, 200}};
    ASSERT_TRUE(call("configure_window_policy",
                     {{"enabled", true}, {"expandedWidth", 480}, {"dockMode", GetParam().placement}})
                    .ok);
    policy->main_hidden = true;
    policy->collapsed = true;
    const auto outcome = call("focus_main");
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_FALSE(policy->main_hidden);
    EXPECT_FALSE(policy->collapsed);
    EXPECT_TRUE(policy->surface_acknowledged);
    // The hold is counted from the fake clock, which nothing in this test moves, so it ends
    // exactly 4000 milliseconds after the clock's start.
    EXPECT_EQ(policy->expand_hold_until_ms, fakes::FakeWindowSystem::kEpochStartMs + 4000);
    EXPECT_TRUE(desktop->window("main").visible);
    EXPECT_TRUE(app.host.window("main")->focused);
    std::vector<std::string> events;
    for (const auto& e : app.emitted()) {
        EXPECT_EQ(e.target, "main");
        events.push_back(e.event);
    }
    // The two hidden placements announce the expansion and the rails do not. The order is part of
    // the check: focus-draft comes last in either case.
    if (GetParam().redocked) {
        EXPECT_EQ(events, (std::vector<std::string>{"native-window-expanded", "focus-draft"}));
    } else {
        EXPECT_EQ(events, std::vector<std::string>{"focus-draft"});
        EXPECT_FALSE(desktop->window("main").region.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, FocusMainTest,
                         ::testing::Values(FocusCase{"rail", "rail", false},
                                           FocusCase{"top_rail", "top-rail", false},
                                           FocusCase{"right_hidden", "right-hidden", true},
                                           FocusCase{"top_hidden", "top-hidden", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Focus is a late step of the reveal, and its failure still keeps back the acknowledgement and
// both events, so the page is not told of a panel that did not come forward.
TEST_F(PresentationTest, FocusMainAnswersAFailedRevealAndSaysNothing) {
    add_main();
    app.host.fail("set_focus", "窗口操作失败");
    EXPECT_EQ(call("focus_main").value, commands::Json("窗口操作失败"));
    EXPECT_FALSE(policy->surface_acknowledged);
    EXPECT_TRUE(app.emitted().empty());
}

struct PresentedCase {
    const char* name;
    // Given by its edges, so 100, 100, 580, 780 is a window of 480 by 680.
    platform::PixelRect rect;
    bool visible;
    bool minimized;
    // No value means a window without a cut shape, which shows whole. A region without rectangles
    // is the opposite: a window cut down to nothing.
    std::optional<platform::Region> region;
    bool presented;
};

class MainWindowPresentedTest : public ::testing::TestWithParam<PresentedCase> {};

// Being mapped is not enough. The window must also not be minimized, and at least 8 pixels of it
// must be left, both after its shape is applied and within the monitor.
TEST_P(MainWindowPresentedTest, OnlyAMappedShapeOnItsMonitorCounts) {
    fakes::FakeWindowSystem desktop;
    const PresentedCase& c = GetParam();
    auto& main = desktop.add("main", c.rect);
    main.visible = c.visible;
    main.minimized = c.minimized;
    main.region = c.region;
    EXPECT_EQ(main_window_presented(desktop), c.presented);
}

// Both limits are tested from below at 7 pixels: once by a shape from 0 to 7, and once by a window
// whose left edge at 1913 leaves 1920 - 1913 = 7 on the screen. One pixel further left it counts.
INSTANTIATE_TEST_SUITE_P(
    Windows, MainWindowPresentedTest,
    ::testing::Values(
        PresentedCase{"shown", {100, 100, 580, 780}, true, false, std::nullopt, true},
        PresentedCase{"unmapped", {100, 100, 580, 780}, false, false, std::nullopt, false},
        PresentedCase{"minimized", {100, 100, 580, 780}, true, true, std::nullopt, false},
        PresentedCase{"empty_region", {100, 100, 580, 780}, true, false, platform::Region{}, false},
        PresentedCase{"tab_region", {100, 100, 580, 780}, true, false, platform::Region{{0, 0, 20, 200}}, true},
        PresentedCase{"region_under_eight", {100, 100, 580, 780}, true, false, platform::Region{{0, 0, 7, 200}},
                      false},
        // Seven pixels left on the right edge of the only monitor.
        PresentedCase{"seven_on_screen", {1913, 100, 2393, 780}, true, false, std::nullopt, false},
        PresentedCase{"eight_on_screen", {1912, 100, 2392, 780}, true, false, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// prepared is the reply expected, true when the panel may be shown later in the start.
struct StartupCase {
    const char* name;
    bool in_tray;
    bool hidden_start;
    bool force_reveal;
    bool prepared;
};

class PrepareMainForStartupTest : public PresentationTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(PrepareMainForStartupTest, KeepsATrayPanelHiddenUnlessForced) {
    add_main();
    desktop->window("main").visible = false;
    // Starts out set, as for a quiet start. A forced reveal clears it, and without force it
    // survives for show_main_after_startup to use.
    auto quiet = std::make_shared<commands::StartPresentationState>(commands::StartPresentationState{true});
    app.registry.manage(quiet);
    const StartupCase& c = GetParam();
    policy->main_hidden = c.in_tray;
    policy->hidden_at_start = c.hidden_start;
    policy->surface_acknowledged = true;
    const auto outcome = call("prepare_main_for_startup", {{"forceReveal", c.force_reveal}});
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_EQ(outcome.value, commands::Json(c.prepared));
    // A panel that is not prepared ends up marked as in the tray, also when hidden_at_start was
    // the only reason; a forced reveal takes the mark away.
    EXPECT_EQ(policy->main_hidden, !c.prepared);
    EXPECT_FALSE(policy->surface_acknowledged);
    EXPECT_EQ(policy->surface_generation, 1u);
    EXPECT_EQ(quiet->autostart_presentation, !c.force_reveal);
    EXPECT_FALSE(desktop->window("main").visible);
    // Tells whether the window was touched at all: the fake starts out resizable, and preparing
    // the panel makes it fixed. Even a prepared panel stays unmapped, since showing it is the job
    // of another command.
    EXPECT_EQ(app.host.window("main")->resizable, !c.prepared);
}

INSTANTIATE_TEST_SUITE_P(Starts, PrepareMainForStartupTest,
                         ::testing::Values(StartupCase{"normal", false, false, false, true},
                                           StartupCase{"in_tray", true, false, false, false},
                                           StartupCase{"in_tray_forced", true, false, true, true},
                                           StartupCase{"hidden_start", false, true, false, false},
                                           StartupCase{"hidden_start_forced", false, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresentationTest, AQuietStartMapsThePanelBelowOthersOnceThenShowsNormally) {
    // A tray kept above ordinary windows sits lowest in the list; the panel, on top of both, goes below
    // the editor, not against the tray.
    desktop->add_foreign("tray", {1000, 0, 120, 24}).band = platform::ZBand::AboveAll;
    desktop->add_foreign("editor", {0, 0, 800, 600});
    add_main();
    desktop->window("main").visible = false;
    app.registry.manage(std::make_shared<commands::StartPresentationState>(commands::StartPresentationState{true}));
    policy->always_on_top = false;
    const auto first = call("show_main_after_startup");
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(first.value, commands::Json(true));
    EXPECT_TRUE(policy->surface_acknowledged);
    EXPECT_TRUE(desktop->window("main").visible);
    EXPECT_FALSE(app.host.window("main")->focused);
    const auto& stack = desktop->stacking_names();
    // The list runs from the bottom to the top, so a smaller index means further down.
    const auto position = [&](const std::string& n) { return std::ranges::find(stack, n) - stack.begin(); };
    EXPECT_LT(position("main"), position("editor"));
    // One request has to do, and it must be one that the window manager carries out. An ignored
    // request would leave the panel on top of the editor.
    EXPECT_EQ(std::ranges::count(desktop->log(), std::string("main restack")), 1);
    EXPECT_EQ(std::ranges::count(desktop->log(), std::string("main restack ignored")), 0);

    // The first call has used up the quiet start, so the same command now goes through the
    // framework's show and takes the focus.
    EXPECT_EQ(call("show_main_after_startup").value, commands::Json(true));
    EXPECT_TRUE(app.host.window("main")->visible);
    EXPECT_TRUE(app.host.window("main")->focused);
}

// Neither panel is brought out, and the reply says so with false.
TEST_F(PresentationTest, ShowMainAfterStartupLeavesATrayOrCollapsedPanel) {
    add_main();
    policy->main_hidden = true;
    EXPECT_EQ(call("show_main_after_startup").value, commands::Json(false));
    EXPECT_FALSE(policy->surface_acknowledged);
    policy->main_hidden = false;
    policy->collapsed = true;
    EXPECT_EQ(call("show_main_after_startup").value, commands::Json(false));
    // A collapsed panel still counts as presented, so its surface is acknowledged; one in the
    // tray, a few lines up, is not.
    EXPECT_TRUE(policy->surface_acknowledged);
    EXPECT_TRUE(app.host.calls().empty());
}

class CountingPrewarm : public WebviewPrewarm {
  public:
    // Counts every call instead of acting once, so that each path that asks for the prewarm can be
    // seen separately.
    void start_webview_prewarm_once() override { ++starts; }
    int starts = 0;
};

// The windows load ahead after the first presentation however it came: the sign-in's show, or a start
// that leaves the panel in the tray or collapsed.
TEST_F(PresentationTest, EveryFirstPresentationStartsThePrewarm) {
    struct Case {
        const char* command;
        bool main_hidden;
        bool collapsed;
    };
    auto prewarm = std::make_shared<CountingPrewarm>();
    app.registry.manage(std::shared_ptr<WebviewPrewarm>(prewarm));
    add_main();
    // The flags are set afresh for every case because the commands change them:
    // show_main_after_login, for one, clears main_hidden.
    for (const Case c : {Case{"show_main_after_login", true, false}, Case{"show_main_after_startup", true, false},
                         Case{"show_main_after_startup", false, true}, Case{"show_main_after_startup", false, false}}) {
        SCOPED_TRACE(std::string(c.command) + (c.main_hidden ? " hidden" : "") + (c.collapsed ? " collapsed" : ""));
        // Back to zero, so that a case cannot pass on the call made by the one before it.
        prewarm->starts = 0;
        policy->main_hidden = c.main_hidden;
        policy->collapsed = c.collapsed;
        (void)call(c.command);
        EXPECT_EQ(prewarm->starts, 1);
    }
}

// The surface is given up before the hide is tried: the generation rises to 2 on the second call
// although that hide fails. Pages of the old account therefore lose their acknowledgement in
// either case.
TEST_F(PresentationTest, BeginAccountTransitionHidesThePanel) {
    add_main();
    policy->surface_acknowledged = true;
    ASSERT_TRUE(call("begin_account_transition", commands::Json::object(), "settings").ok);
    EXPECT_FALSE(policy->surface_acknowledged);
    EXPECT_EQ(policy->surface_generation, 1u);
    EXPECT_FALSE(desktop->window("main").visible);
    desktop->window("main").visible = true;
    // Made visible again by hand first, or there would be nothing for the second call to fail at.
    desktop->window("main").hide_fails_silently = true;
    EXPECT_EQ(call("begin_account_transition").value, commands::Json("Windows 未能隐藏主窗口"));
    EXPECT_EQ(policy->surface_generation, 2u);
}

// The button comes back before the window is minimized, since a minimized window that skips the
// taskbar would leave nothing there to restore it by. If the button cannot be had, the window is
// not minimized.
TEST_F(PresentationTest, MinimizeLoginWindowKeepsATaskbarButton) {
    add_main();
    policy->skip_taskbar_state = 2;
    app.host.add("main").skip_taskbar = true;
    ASSERT_TRUE(call("minimize_login_window").ok);
    EXPECT_FALSE(app.host.window("main")->skip_taskbar);
    EXPECT_TRUE(app.host.window("main")->minimized);
    EXPECT_EQ(app.host.calls(), (std::vector<std::string>{"main set_skip_taskbar false", "main minimize"}));
    app.host.fail("set_skip_taskbar", "窗口操作失败");
    // Put back so that the second call starts from the same state as the first and has a button to
    // ask for.
    policy->skip_taskbar_state = 2;
    app.host.add("main").minimized = false;
    EXPECT_EQ(call("minimize_login_window").value, commands::Json("窗口操作失败"));
    EXPECT_FALSE(app.host.window("main")->minimized);
}

}  // namespace
}  // namespace quorvelle::windows
