/*
 * Drives the edge poller and the auto_collapse_window command over a fake desktop and checks what
 * happens to the panel, the policy flags and the emitted events. EdgeFixture ties a virtual timer
 * to EdgeDocking::round and runs the posted tick on the spot, so hold() can play a scripted
 * gesture by moving the pointer and advancing time. Rounds come every 50 ms, and the side rail and
 * tab steps act on slow rounds, 250 ms apart. The command tests do not advance time, so the poller
 * takes no part in them.
 */
#include "windows/edge_docking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "docking_fixture.h"

namespace quorvelle::windows {
namespace {

using platform::PixelPoint;
using platform::PixelRect;

constexpr PixelRect kRightEdge{1520, 100, 1920, 700};
constexpr PixelPoint kOverPanel{1600, 300};
constexpr PixelPoint kAway{800, 300};

// The edge ticks over the fake desktop, the poller driven by a 50 ms timer of virtual time.
struct EdgeFixture : DockingFixture {
    // The member `edge` is built before this body runs. The timer callback keeps `this`, so the
    // fixture must stay where it was constructed. The post runs the work immediately and returns
    // true, so a tick is over before its round returns.
    explicit EdgeFixture(RailPlacement p = RailPlacement::RightHidden, PixelRect rect = kRightEdge) {
        desktop->add("main", rect);
        policy->rail_placement = static_cast<std::uint64_t>(p);
        policy->surface_configured = true;
        policy->surface_acknowledged = true;
        policy->login_required = false;
        (void)desktop->set_timer("edge-poller", 1, kEdgePollPeriodMs,
                                 [this] { edge.round([](std::function<void()> work) { work(); return true; }); });
    }

    // Visibility and the collapsed flag have to change together: a visible panel with the flag
    // still set is taken as shown by someone else, and the tick reports an expansion.
    void hide_panel() {
        desktop->window("main").visible = false;
        policy->collapsed = true;
    }

    // Moves the pointer, then lets `ms` of virtual time pass.
    void hold(PixelPoint at, std::uint64_t ms) {
        // The pointer jumps first, so the ticks within the span all sample the new position.
        desktop->set_pointer(at);
        desktop->advance(ms);
    }

    [[nodiscard]] std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& e : app.emitted())
            names.push_back(e.event);
        return names;
    }

    [[nodiscard]] std::size_t count(const std::string& entry) const {
        return std::ranges::count(desktop->log(), entry);
    }

    EdgeDocking edge{app, docking()};
};

struct Step {
    PixelPoint pointer;
    std::uint64_t ms;
};

struct HiddenCase {
    std::string name;
    std::function<void(EdgeFixture&)> arrange;
    std::vector<Step> steps;
    // The final visibility of main; the collapsed flag must end as its opposite.
    bool visible;
    std::vector<std::string> events;
};

// A second monitor to the right of the first, sharing the panel's edge.
void two_monitors(EdgeFixture& f) {
    // The panel's edge at 1920 now lies inside the desktop, so the pointer can pass over it
    // instead of being stopped there.
    f.desktop->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}}});
}

// A fast move across the shared edge within the panel's span: one sample each side, 50 ms apart.
const std::vector<Step> kCrossing{{{1890, 290}, 50}, {{1960, 320}, 50}};

TEST(EdgeTick, HiddenPanelFollowsThePointerAtTheEdge) {
    // The default panel spans x 1520 to 1920 and y 100 to 700. Its strip is the last 4 px: 1916
    // reveals, 1915 does not, and y 750 is past the span. The crossing samples at x 1890 and 1960
    // both miss the strip, so the reveal must come from the path between them. It happens at 100
    // ms; the panel is still shown 300 ms later and gone 550 ms later, whereas a strip reveal is
    // already undone after 300 ms away.
    const std::vector<HiddenCase> cases{
        {"out 100 ms and back stays shown", {}, {{kOverPanel, 100}, {kAway, 100}, {kOverPanel, 500}}, true, {}},
        {"out 120 ms hides", {}, {{kOverPanel, 100}, {kAway, 200}}, false, {"native-window-collapsed"}},
        {"the 4 px strip reveals", [](EdgeFixture& f) { f.hide_panel(); }, {{{1916, 300}, 50}}, true,
         {"native-window-expanded"}},
        {"beside the strip stays hidden", [](EdgeFixture& f) { f.hide_panel(); }, {{{1915, 300}, 500}}, false, {}},
        {"the strip outside the panel's span stays hidden", [](EdgeFixture& f) { f.hide_panel(); },
         {{{1919, 750}, 500}}, false, {}},
        {"a fast crossing of two monitors reveals and keeps the panel 350 ms",
         [](EdgeFixture& f) { two_monitors(f), f.hide_panel(); },
         {kCrossing[0], kCrossing[1], {{2400, 320}, 300}}, true, {"native-window-expanded"}},
        {"after the crossing grace the panel hides",
         [](EdgeFixture& f) { two_monitors(f), f.hide_panel(); },
         {kCrossing[0], kCrossing[1], {{2400, 320}, 550}}, false,
         {"native-window-expanded", "native-window-collapsed"}},
        {"a crossing outside the panel's span stays hidden",
         [](EdgeFixture& f) { two_monitors(f), f.hide_panel(); },
         {{{1890, 800}, 50}, {{1960, 820}, 300}}, false, {}},
        {"a strip reveal has no grace", [](EdgeFixture& f) { f.hide_panel(); },
         {{{1917, 300}, 50}, {kAway, 300}}, false, {"native-window-expanded", "native-window-collapsed"}},
        {"a full-screen window in front keeps the edge quiet",
         [](EdgeFixture& f) {
             f.hide_panel();
             f.policy->pause_edge_fullscreen = true;
             // The window fills the monitor and has the focus; together with the pause flag that
             // keeps the strip from revealing the panel.
             f.desktop->set_foreground(f.desktop->add_foreign("video", {0, 0, 1920, 1080}).id);
         },
         {{{1917, 300}, 500}}, false, {}},
        {"a maximized window in front is not full screen",
         [](EdgeFixture& f) {
             f.hide_panel();
             f.policy->pause_edge_fullscreen = true;
             auto& editor = f.desktop->add_foreign("editor", {0, 0, 1920, 1080});
             // The rectangle is the same as in the full-screen case, so this flag is what tells
             // the two apart.
             editor.maximized = true;
             f.desktop->set_foreground(editor.id);
         },
         {{{1917, 300}, 50}}, true, {"native-window-expanded"}},
        {"without the pause a full-screen window does not matter",
         [](EdgeFixture& f) {
             f.hide_panel();
             f.desktop->set_foreground(f.desktop->add_foreign("video", {0, 0, 1920, 1080}).id);
         },
         {{{1917, 300}, 50}}, true, {"native-window-expanded"}},
        {"dragged beyond the margin is never hidden",
         [](EdgeFixture& f) { f.desktop->window("main").rect = {1400, 100, 1800, 700}; }, {{kAway, 2000}}, true, {}},
        {"within the margin it still hides",
         [](EdgeFixture& f) { f.desktop->window("main").rect = {1516, 100, 1916, 700}; }, {{kAway, 300}}, false,
         {"native-window-collapsed"}},
        {"a held mouse button keeps it", [](EdgeFixture& f) { f.desktop->set_buttons({.left = true}); },
         {{kAway, 1000}}, true, {}},
        {"automatic collapse off keeps it", [](EdgeFixture& f) { f.policy->enabled = false; }, {{kAway, 1000}}, true,
         {}},
        {"a panel shown by someone else is reported expanded",
         [](EdgeFixture& f) { f.policy->collapsed = true; }, {{kOverPanel, 50}}, true, {"native-window-expanded"}},
    };
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeFixture f;
        if (c.arrange)
            c.arrange(f);
        for (const Step& step : c.steps)
            f.hold(step.pointer, step.ms);
        EXPECT_EQ(f.desktop->visible("main"), c.visible);
        EXPECT_EQ(f.policy->collapsed.load(), !c.visible);
        EXPECT_EQ(f.events(), c.events);
    }
}

TEST(EdgeTick, AMinimizedPanelAtItsEdgeIsRestoredWhenThePointerTouchesTheEdge) {
    struct Case {
        std::string name;
        PixelRect rect;
        bool restored;
    };
    // The margin is 4 px here, so three of them reach 12 px: a right edge at 1908 is exactly 12
    // from 1920 and qualifies, while 1900 is 20 away and does not.
    const std::vector<Case> cases{
        {"at the edge", kRightEdge, true},
        {"within three edge margins", {1508, 100, 1908, 700}, true},
        {"farther away", {1500, 100, 1900, 700}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeFixture f(RailPlacement::RightHidden, c.rect);
        f.desktop->window("main").minimized = true;
        f.hold({1918, 300}, 50);
        EXPECT_EQ(f.desktop->window("main").minimized, !c.restored);
        EXPECT_EQ(f.events(), c.restored ? std::vector<std::string>{"native-window-expanded"} : std::vector<std::string>{});
    }
}

TEST(EdgeTick, RevealPutsTheHiddenPanelFlushWithItsEdge) {
    EdgeFixture f;
    f.desktop->window("main").rect = {1500, 200, 1900, 800};
    f.hide_panel();
    f.hold({1918, 400}, 50);
    EXPECT_EQ(f.desktop->window("main").rect, (PixelRect{1520, 200, 1920, 800}));
    EXPECT_EQ(f.desktop->window("main").band, platform::ZBand::AboveAll);
}

TEST(EdgeTick, AHiddenPanelOnNoMonitorIsMovedBackBeforeTheHideCheck) {
    EdgeFixture f(RailPlacement::RightHidden, {2500, 100, 2900, 700});
    // A single tick is enough to bring the panel back with its size and top kept, unlike a
    // stranded tab, which has to wait for twelve slow rounds.
    f.hold(kAway, 50);
    EXPECT_EQ(f.desktop->window("main").rect, (PixelRect{1520, 100, 1920, 700}));
}

TEST(EdgeTick, OnlyOneTickIsInFlightAndSkippedRoundsAreNotQueued) {
    EdgeFixture f;
    std::vector<std::function<void()>> queued;
    // Accepting the work without running it keeps the first tick in flight, so the six rounds
    // after it must drop theirs.
    const EdgeDocking::Post hold_back = [&](std::function<void()> work) {
        queued.push_back(std::move(work));
        return true;
    };
    for (int i = 0; i < 7; ++i)
        f.edge.round(hold_back);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(f.edge.tick_in_flight());
    queued.front()();
    EXPECT_FALSE(f.edge.tick_in_flight());
    // A failed post frees the flag at once.
    f.edge.round([](std::function<void()>) { return false; });
    EXPECT_FALSE(f.edge.tick_in_flight());
}

TEST(EdgeTick, SideRailCollapsesOnSlowRoundsOnlyAndNeverReportsExpanded) {
    struct RailCase {
        std::string name;
        bool webview_collapse;
        std::uint64_t ms;
        bool collapsed;
    };
    // Slow rounds fall at 250 ms and 500 ms. The first leaves the rail wide and the second
    // collapses it, so a pointer that is away for just one slow round changes nothing.
    const std::vector<RailCase> cases{
        {"one slow round is not yet a collapse", false, 250, false},
        {"the second slow round collapses", false, 500, true},
        {"the web view collapses its own rail", true, 3000, false},
    };
    for (const RailCase& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeFixture f(RailPlacement::Rail, {1420, 100, 1920, 700});
        f.policy->webview_side_rail_collapse = c.webview_collapse;
        f.hold(kAway, c.ms);
        EXPECT_EQ(f.desktop->window("main").rect.width() < 500, c.collapsed);
        EXPECT_EQ(f.events(), c.collapsed ? std::vector<std::string>{"native-window-collapsed"}
                                          : std::vector<std::string>{});
        // Back over the panel: the rail step never reports an expansion.
        f.hold({f.desktop->window("main").rect.left + 5, 300}, 1000);
        EXPECT_EQ(std::ranges::count(f.events(), "native-window-expanded"), 0);
    }
}

TEST(EdgeTick, MinimizedTabIsRestoredOnASlowRoundAtMostOnceASecond) {
    EdgeFixture f(RailPlacement::Rail, {1750, 100, 1920, 700});
    f.dock->set_collapsed_tab_window("main");
    auto& main = f.desktop->window("main");
    main.minimized = true;
    // The restore is logged but the window stays minimized, so the log shows when the retries
    // happen.
    main.restore_fails_silently = true;
    f.hold(kAway, 200);
    EXPECT_EQ(f.count("main restore"), 0u);
    f.hold(kAway, 50);
    EXPECT_EQ(f.count("main restore"), 1u);
    f.hold(kAway, 950);
    EXPECT_EQ(f.count("main restore"), 1u);
    // The first try came at 250 ms, and the clock stands at 1200 ms. This span reaches 1500 ms:
    // the round at 1250 ms is a full second after the first try and restores again, while the one
    // at 1500 ms is too early for a third.
    f.hold(kAway, 300);
    EXPECT_EQ(f.count("main restore"), 2u);

    main.restore_fails_silently = false;
    f.hold(kAway, 1000);
    EXPECT_FALSE(main.minimized);
}

TEST(EdgeTick, ATabOnNoMonitorForTwelveSlowRoundsIsBroughtBack) {
    EdgeFixture f(RailPlacement::Rail, {4000, 100, 4170, 700});
    // With automatic collapse off, the later move cannot come from a collapse; bringing a stranded
    // tab back does not depend on this setting.
    f.policy->enabled = false;
    // Eleven slow rounds leave the tab where it is; the twelfth, at 3000 ms, brings its right edge
    // to 1920.
    f.hold(kAway, 11 * 250);
    EXPECT_EQ(f.desktop->window("main").rect.left, 4000);
    f.hold(kAway, 250);
    EXPECT_EQ(f.desktop->window("main").rect.right, 1920);
}

TEST(EdgeTick, NothingMovesUntilTheSurfaceIsReadyAndAHiddenMainStaysHidden) {
    EdgeFixture f;
    f.policy->surface_acknowledged = false;
    f.hold(kAway, 1000);
    EXPECT_TRUE(f.desktop->visible("main"));
    f.policy->surface_acknowledged = true;
    f.policy->main_hidden = true;
    // The pointer is in the strip and over the panel, yet main_hidden wins: the visible window is
    // taken down, and no collapse event is sent for it.
    f.hold({1917, 300}, 100);
    EXPECT_FALSE(f.desktop->visible("main"));
    EXPECT_TRUE(f.events().empty());
}

TEST(EdgeTick, TheSettingsPanelHoldEndsWithAClickOutsideThePanel) {
    EdgeFixture f;
    f.policy->settings_panel_hold = true;
    f.desktop->set_buttons({.left = true});
    f.hold(kOverPanel, 100);
    EXPECT_TRUE(f.policy->settings_panel_hold);
    // The button is still down from before, and over the panel it left the hold alone for 100 ms.
    // What ends the hold is a pressed button with the pointer outside the panel.
    f.hold(kAway, 50);
    EXPECT_FALSE(f.policy->settings_panel_hold);
    ASSERT_EQ(f.app.emitted().size(), 1u);
    EXPECT_EQ(f.app.emitted().front().event, "settings-panel-hold");
    EXPECT_EQ(f.app.emitted().front().payload, false);
}

}  // namespace
}  // namespace quorvelle::windows

namespace quorvelle::windows {
namespace {

TEST(AutoCollapseWindow, CollapsesOnlyAWideRailThePointerHasLeft) {
    struct Case {
        std::string name;
        std::function<void(EdgeFixture&)> arrange;
        std::string reply;
    };
    // The starting point is a 500 px rail flush with the right edge and the pointer far away,
    // which collapses. The other cases put an obstacle in the way and must leave the window as it
    // is.
    const std::vector<Case> cases{
        {"pointer away", {}, "true"},
        {"pointer over the panel", [](EdgeFixture& f) { f.desktop->set_pointer({1500, 300}); }, "false"},
        {"pointer in a rail gap",
         [](EdgeFixture& f) {
             auto lock = f.dock->lock_rail_tab_shapes();
             RailTabShapes& shapes = f.dock->rail_tab_shapes(lock);
             shapes.window = "main";
             // The recorded size has to match the window's 500 by 600; otherwise the gap would be
             // ignored and the case would no longer test it.
             shapes.outer_width = 500;
             shapes.outer_height = 600;
             shapes.hover_gaps = {{0, 0, 100, 600}};
             // Another window covers the panel's gap, so the pointer is in the gap, not over the panel.
             f.desktop->add_foreign("cover", {1420, 100, 1520, 700});
             f.desktop->set_pointer({1450, 300});
         },
         "false"},
        {"a button held", [](EdgeFixture& f) { f.desktop->set_buttons({.right = true}); }, "false"},
        {"already at the tab width",
         [](EdgeFixture& f) { f.desktop->window("main").rect = {1760, 100, 1920, 700}; }, "false"},
        {"away from the edge", [](EdgeFixture& f) { f.desktop->window("main").rect = {1300, 100, 1800, 700}; },
         "false"},
        {"a resize running",
         [](EdgeFixture& f) { (void)f.dock->advance_main_resize(MainResizeState::Idle, MainResizeState::Prepared); },
         "false"},
        {"the web view collapses its rail", [](EdgeFixture& f) { f.policy->webview_side_rail_collapse = true; },
         "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeFixture f(RailPlacement::Rail, {1420, 100, 1920, 700});
        f.desktop->set_pointer({800, 300});
        if (c.arrange)
            c.arrange(f);
        const PixelRect before = f.desktop->window("main").rect;
        const auto answer = f.call("auto_collapse_window", {{"label", "main"}, {"enabled", true}});
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.text, c.reply);
        // The reply must agree with what happened: true exactly when the rectangle changed. The
        // command emits no event for it, unlike a collapse made by the poller.
        EXPECT_EQ(f.desktop->window("main").rect != before, c.reply == "true");
        EXPECT_TRUE(f.app.emitted().empty());
    }
}

TEST(AutoCollapseWindow, NamesAMissingWindowBeforeLookingAtEnabled) {
    EdgeFixture f(RailPlacement::Rail);
    // The missing label is an error even when enabled is false, so the window must be looked up
    // before the command answers false for being switched off.
    for (bool enabled : {true, false}) {
        const auto answer = f.call("auto_collapse_window", {{"label", "nope"}, {"enabled", enabled}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "窗口不存在：nope");
    }
    const auto off = f.call("auto_collapse_window", {{"label", "main"}, {"enabled", false}});
    EXPECT_EQ(off.text, "false");
    const auto malformed = f.call("auto_collapse_window", {{"label", "main"}, {"enabled", "yes"}});
    EXPECT_FALSE(malformed.ok);
}

TEST(AutoCollapseWindow, TopRailShrinksToItsStripAtOnce) {
    EdgeFixture f(RailPlacement::TopRail, {600, 0, 1300, 600});
    f.desktop->set_pointer({800, 900});
    const auto answer = f.call("auto_collapse_window", {{"label", "main"}, {"enabled", true}});
    EXPECT_EQ(answer.text, "true");
    ASSERT_TRUE(f.desktop->window("main").region);
    EXPECT_EQ(f.desktop->window("main").region->front().bottom, 34);
    // The top rail is collapsed by shaping its window to a region. With that region already in
    // place there is nothing left to do, so the same request now answers false.
    const auto again = f.call("auto_collapse_window", {{"label", "main"}, {"enabled", true}});
    EXPECT_EQ(again.text, "false");
}

}  // namespace
}  // namespace quorvelle::windows
