/*
 * Runs the main window's resize, move, session and stacking hooks against a fake desktop with a
 * manual clock. A resize passes from Idle through Prepared to Sizing if the size loop starts, then
 * through Finishing back to Idle, and the finished event marks its end. Tests play the system's
 * part by setting buttons and pointer, calling the hooks in the order a drag would, and advancing
 * time. The remaining tests cover the desktop layer and bringing windows back into view.
 */
#include "windows/main_window_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "docking_fixture.h"

namespace quorvelle::windows {
namespace {

using platform::PixelRect;

// Counts the calls, so a session change that engages privacy twice would fail as well as one that
// never does.
struct CountingPrivacy : PrivacyEngagement {
    void engage_for_session_change() override { ++engaged; }
    int engaged = 0;
};

// The windows are added to both fakes: the desktop holds rectangles and regions, the host holds
// flags such as resizable. Main starts with a region so that its removal by a prepared resize can
// be seen.
struct HooksFixture : DockingFixture {
    HooksFixture() {
        desktop->add("main", {1420, 100, 1920, 700}).region = platform::Region{{0, 0, 10, 10}};
        app.host.add("main");
        app.host.add("settings");
        desktop->add("settings", {100, 100, 500, 500});
    }

    // Returns a count and not a flag, so a resize reported twice would be noticed.
    [[nodiscard]] std::size_t finished() const {
        return std::ranges::count_if(app.emitted(),
                                     [](const auto& e) { return e.event == "main-window-resize-finished"; });
    }

    // Must stay declared before hooks, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<CountingPrivacy> privacy = std::make_shared<CountingPrivacy>();
    MainWindowHooks hooks{app, docking(), privacy};
};

TEST(MainWindowResize, PrepareIsRefusedWithItsText) {
    struct Case {
        std::string name;
        std::string label;
        bool button;
        bool running;
        std::string text;
    };
    const std::vector<Case> cases{
        {"another window, button down", "settings", true, false, "只能调整主面板大小"},
        {"button up", "main", false, false, "WINDOW_RESIZE_CANCELLED"},
        {"a resize runs", "main", true, true, "正在调整主面板大小"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HooksFixture f;
        f.desktop->set_buttons({.left = c.button});
        if (c.running) {
            // The first prepare has to succeed, so that the second one meets a running resize.
            ASSERT_EQ(f.call("prepare_main_window_resize", {{"label", "main"}}).text, "null");
        }
        const auto answer = f.call("prepare_main_window_resize", {{"label", c.label}}, c.label);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.text);
        EXPECT_EQ(f.dock->resize_running(), c.running);
        // A successful prepare removes the region and a refused one leaves it alone. In the
        // running row it is already gone because of the first call.
        EXPECT_EQ(f.desktop->window("main").region.has_value(), !c.running);
    }
    HooksFixture f;
    EXPECT_EQ(f.call("cancel_main_window_resize", {{"label", "settings"}}).value, "只能调整主面板大小");
    // A label that is not a string fails as bad input before any resize begins.
    EXPECT_EQ(f.call("prepare_main_window_resize", {{"label", 5}}).ok, false);
}

TEST(MainWindowResize, APreparedResizeThatNeverStartsEndsFiveSecondsLater) {
    HooksFixture f;
    f.desktop->set_buttons({.left = true});
    ASSERT_EQ(f.call("prepare_main_window_resize", {{"label", "main"}}).text, "null");
    EXPECT_EQ(f.desktop->window("main").region, std::nullopt);
    EXPECT_EQ(f.app.host.window("main")->resizable, true);
    // Releasing the button does not end a prepared resize by itself; it is still Prepared 4990 ms
    // later.
    f.desktop->set_buttons({});
    f.desktop->advance(4990);
    EXPECT_EQ(f.dock->main_resize_state(), MainResizeState::Prepared);
    // The clock now stands at 5010 ms, past the five seconds. Finishing takes the resizable flag
    // back at once, while the event follows later: not yet at 5120 ms, but sent by 5140 ms.
    f.desktop->advance(20);
    EXPECT_EQ(f.dock->main_resize_state(), MainResizeState::Finishing);
    EXPECT_EQ(f.app.host.window("main")->resizable, false);
    f.desktop->advance(110);
    EXPECT_EQ(f.finished(), 0u);
    // A collapse asked for while the resize winds up is skipped.
    EXPECT_EQ(f.call("auto_collapse_window", {{"label", "main"}, {"enabled", true}}).text, "false");
    f.desktop->advance(20);
    EXPECT_EQ(f.finished(), 1u);
    EXPECT_EQ(f.dock->main_resize_state(), MainResizeState::Idle);
    // A timer left armed could act on the next resize.
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
    // The next resize is accepted again.
    f.desktop->set_buttons({.left = true});
    EXPECT_EQ(f.call("prepare_main_window_resize", {{"label", "main"}}).text, "null");
}

TEST(MainWindowResize, AResizeInTheSizeLoopIsNotCancelledAndEndsWithTheLoop) {
    HooksFixture f;
    f.desktop->set_buttons({.left = true});
    ASSERT_EQ(f.call("prepare_main_window_resize", {{"label", "main"}}).text, "null");
    // Entering the size loop moves the state from Prepared to Sizing. From then on cancel still
    // answers "null" but changes nothing.
    f.hooks.move_size_started();
    EXPECT_EQ(f.call("cancel_main_window_resize", {{"label", "main"}}).text, "null");
    EXPECT_EQ(f.dock->main_resize_state(), MainResizeState::Sizing);
    // Far beyond the five second limit, which applies just to a resize that has not entered the
    // loop.
    f.desktop->advance(20000);
    EXPECT_EQ(f.finished(), 0u);
    f.desktop->set_buttons({});
    f.hooks.move_size_ended();
    // The finished event comes more than 125 ms and at most 135 ms after the loop ends.
    f.desktop->advance(125);
    EXPECT_EQ(f.finished(), 0u);
    f.desktop->advance(10);
    EXPECT_EQ(f.finished(), 1u);
}

TEST(MainWindowResize, CancelBeforeTheLoopWindsTheResizeUp) {
    HooksFixture f;
    f.desktop->set_buttons({.left = true});
    ASSERT_EQ(f.call("prepare_main_window_resize", {{"label", "main"}}).text, "null");
    EXPECT_EQ(f.call("cancel_main_window_resize", {{"label", "main"}}).text, "null");
    // Long enough for the delay before the finished event, yet far short of five seconds, so the
    // cancel must have ended the resize.
    f.desktop->advance(200);
    EXPECT_EQ(f.finished(), 1u);
    HooksFixture failing;
    failing.desktop->set_buttons({.left = true});
    // If the window can't be made resizable, the error is passed on and the resize must not count
    // as running, or later prepares would be refused.
    failing.app.host.fail("set_resizable", "refused");
    EXPECT_EQ(failing.call("prepare_main_window_resize", {{"label", "main"}}).value, "refused");
    EXPECT_FALSE(failing.dock->resize_running());
}

// The threshold grows with the DPI: 6 px at 96 becomes 6 × 1.5 = 9 px at 144, so 8 px there is
// still no move.
TEST(MainWindowHooks, ADragOfSixScaledPixelsIsAMoveAndIsClampedBack) {
    struct Case {
        std::string name;
        unsigned dpi;
        int dx;
        bool moved;
    };
    const std::vector<Case> cases{
        {"5 px at 96 DPI", 96, 5, false},
        {"6 px at 96 DPI", 96, 6, true},
        {"8 px at 144 DPI", 144, 8, false},
        {"9 px at 144 DPI", 144, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HooksFixture f;
        auto& main = f.desktop->window("main");
        main.dpi = c.dpi;
        f.desktop->set_pointer({1600, 10});
        f.hooks.move_size_started();
        EXPECT_TRUE(f.dock->in_move_size_loop);
        f.desktop->set_pointer({1600 + c.dx, 10});
        // The window lands far from its start in every row, by 280 px plus dx, yet the short drags
        // are not moves. The pointer's travel decides, not the window's.
        main.rect = {1700 + c.dx, -50, 2200 + c.dx, 550};
        f.hooks.moving();
        f.hooks.move_size_ended();
        EXPECT_FALSE(f.dock->in_move_size_loop);
        const bool emitted = std::ranges::any_of(f.app.emitted(), [](const auto& e) {
            return e.event == "main-window-move-finished";
        });
        EXPECT_EQ(emitted, c.moved);
        // A move pulls the 500 by 600 window back inside, with its right edge at 1920 and its top
        // at 0. Without a move it stays where it was put, even above the screen.
        const PixelRect expected = c.moved ? PixelRect{1420, 0, 1920, 600} : PixelRect{1700 + c.dx, -50, 2200 + c.dx, 550};
        EXPECT_EQ(main.rect, expected);
    }
}

TEST(MainWindowHooks, SessionChangesEngagePrivacyOrTellThePage) {
    struct Case {
        SessionEvent event;
        int engaged;
        bool told;
    };
    // Resume is the one event that does both: it engages privacy and also tells the page. Lock,
    // Logoff and Suspend engage it silently, while Unlock and Logon just tell the page.
    const std::vector<Case> cases{
        {SessionEvent::Lock, 1, false},    {SessionEvent::Logoff, 1, false}, {SessionEvent::Suspend, 1, false},
        {SessionEvent::Resume, 1, true},   {SessionEvent::Unlock, 0, true},  {SessionEvent::Logon, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        HooksFixture f;
        f.hooks.session_event(c.event);
        EXPECT_EQ(f.privacy->engaged, c.engaged);
        EXPECT_EQ(f.app.emitted().size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(f.app.emitted().front().event, "reminder-desktop-state-changed");
        }
    }
}

TEST(MainWindowHooks, TheDesktopHostComingAboveACollapsedPanelPutsThePanelBackAboveIt) {
    struct Case {
        std::string name;
        bool on_top;
        bool collapsed;
        // Listed from bottom to top, so main in last place is above the desktop window.
        std::vector<std::string> order;
    };
    const std::vector<Case> cases{
        {"not on top, collapsed", false, true, {"settings", "desktop", "main"}},
        {"always on top is never reordered", true, true, {"main", "settings", "desktop"}},
        {"an expanded panel is left alone", false, false, {"main", "settings", "desktop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HooksFixture f;
        f.desktop->add_foreign("desktop", {0, 0, 1920, 1080}, true);
        f.policy->always_on_top = c.on_top;
        // These settings are the same in all rows, which leaves always_on_top and the panel's
        // width as the differences.
        f.policy->surface_configured = true;
        f.policy->surface_acknowledged = true;
        f.policy->login_required = false;
        // Collapsed is expressed by the rectangle alone: the panel shrinks from 500 to 160 px at
        // the same right edge.
        if (c.collapsed)
            f.desktop->window("main").rect = {1760, 100, 1920, 700};
        f.hooks.shell_window_event(std::nullopt);
        EXPECT_EQ(f.desktop->stacking_names(), c.order);
    }
}

TEST(SetDesktopLayer, InTheTrayItIsOnlyRecorded) {
    HooksFixture f;
    f.policy->always_on_top = false;
    f.policy->main_hidden = true;
    EXPECT_EQ(f.call("set_desktop_layer", {{"enabled", true}}).text, "true");
    EXPECT_TRUE(f.policy->always_on_top);
    // No window call is made while the panel is hidden; the choice is just stored in the policy.
    EXPECT_TRUE(f.desktop->log().empty());

    f.policy->main_hidden = false;
    EXPECT_EQ(f.call("set_desktop_layer", {{"enabled", false}}).text, "false");
    EXPECT_EQ(f.desktop->log(), std::vector<std::string>{"main place same normal"});
    f.desktop->fail("place", "refused");
    EXPECT_EQ(f.call("set_desktop_layer", {{"enabled", true}}).value, "refused");
    // The policy keeps its old value when placing the window fails, so it does not claim a layer
    // the window never got.
    EXPECT_FALSE(f.policy->always_on_top);
    f.desktop->remove("main");
    EXPECT_EQ(f.call("set_desktop_layer", {{"enabled", true}}).value, "主窗口不存在");
}

// Minimized and hidden are separate states, each undone by the same command, and the command also
// works for windows other than main.
TEST(EnsureWidgetVisible, RestoresAMinimizedWindowAndShowsAHiddenOne) {
    HooksFixture f;
    f.desktop->window("main").minimized = true;
    EXPECT_EQ(f.call("ensure_widget_visible", {{"label", "main"}}).text, "null");
    EXPECT_FALSE(f.desktop->window("main").minimized);
    f.desktop->window("settings").visible = false;
    EXPECT_EQ(f.call("ensure_widget_visible", {{"label", "settings"}}).text, "null");
    EXPECT_TRUE(f.desktop->window("settings").visible);
    EXPECT_EQ(f.call("ensure_widget_visible", {{"label", "nope"}}).value, "窗口不存在：nope");
}

}  // namespace
}  // namespace quorvelle::windows
