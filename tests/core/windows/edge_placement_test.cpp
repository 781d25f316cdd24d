/*
 * Drives the `dock_window` and `snap_collapsed_window` commands against a fake desktop and checks
 * where the main window lands, which region and timers it is left with, and what the replies say.
 * The fixture's helpers pick a placement, record tab shapes where a test needs them, and send the
 * command; the tests then read window, policy and dock state straight from the fakes. Placement
 * and shapes have to be set before the command that uses them, and delayed steps run when a test
 * advances the fake clock.
 */
#include "windows/edge_placement.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "docking_fixture.h"

namespace quorvelle::windows {
namespace {

using platform::PixelRect;

class DockWindowTest : public ::testing::Test {
  protected:
    // The window starts 500 by 700 with its right edge at 1900, 20 px short of the work area's
    // edge at 1920, so a window that was left alone can be told from a docked one.
    void SetUp() override {
        f.app.host.add("main");
        f.desktop->add("main", {1400, 100, 1900, 800});
        ready_surface();
    }

    // Puts the policy into the state in which a dock may show the window; the login case below
    // sets login_required again to see that it stays hidden.
    void ready_surface() {
        f.policy->surface_configured = true;
        f.policy->surface_acknowledged = true;
        f.policy->login_required = false;
    }

    void place(const char* mode) {
        f.policy->rail_placement = static_cast<std::uint64_t>(rail_placement_from_text(mode));
    }

    // The flag has to fit the placement for a collapse to use the shapes: "rail" takes them when
    // it is false, "left-rail" when it is true.
    void record_shapes(bool rail_on_right) {
        auto lock = f.dock->lock_rail_tab_shapes();
        auto& shapes = f.dock->rail_tab_shapes(lock);
        shapes.shapes = std::vector<TabShape>{{10, 20, 40, 30, 6, 6, 6, 6}, {10, 60, 40, 30, 6, 6, 6, 6}};
        shapes.window = "main";
        shapes.rail_on_right = rail_on_right;
    }

    // Keys in `more` replace the defaults, so a test can swap the label, change the width or pass
    // a wrong type without spelling out the whole call.
    DockingFixture::Answer dock(bool expanded, commands::Json more = commands::Json::object()) {
        commands::Json args{{"label", "main"}, {"expanded", expanded}, {"width", 500}, {"height", 700}};
        args.update(more);
        return f.call("dock_window", args, "main");
    }

    int client_right() {
        return f.desktop->client_origin("main")->x + f.desktop->client_rect("main")->width();
    }

    DockingFixture f;
};

TEST_F(DockWindowTest, ExpandingRightHiddenPutsTheClientOnTheWorkAreasEdge) {
    place("right-hidden");
    // With a non-zero frame the outer and client edges differ, so the check on 1920 proves that
    // the client area, not the frame, ends at the work area's edge.
    f.desktop->window("main").frame = {2, 24, 3, 2};
    f.desktop->window("main").region = platform::Region{{0, 0, 10, 10}};
    f.policy->collapsed = true;
    const auto answer = dock(true);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(client_right(), 1920);
    EXPECT_EQ(answer.value["clientRightGap"], 0);
    EXPECT_FALSE(f.desktop->window("main").region.has_value()) << "the region is gone";
    EXPECT_FALSE(f.policy->collapsed);
    EXPECT_EQ(f.policy->expand_hold_until_ms, f.desktop->now_ms().value() + 350);
    EXPECT_EQ(f.desktop->window("main").band, platform::ZBand::AboveAll);
}

TEST_F(DockWindowTest, RevealOnlyWhenAskedAndTheSurfaceIsReady) {
    struct Case {
        const char* name;
        commands::Json more;
        bool login;
        bool shown;
    };
    for (const Case& c : {Case{"absent_reveals", commands::Json::object(), false, true},
                          Case{"false_moves_only", {{"revealWindow", false}}, false, false},
                          Case{"login_surface_never_shows", commands::Json::object(), true, false}}) {
        for (const char* mode : {"right-hidden", "rail", "top-rail"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            place(mode);
            // Visibility and place are reset for each mode; a window left shown or already docked
            // by the previous pass would mask a wrong reveal or a missing move.
            f.desktop->window("main").visible = false;
            f.desktop->window("main").rect = {1000, 100, 1300, 800};
            f.policy->login_required = c.login;
            const auto answer = dock(true, c.more);
            ASSERT_TRUE(answer.ok) << answer.text;
            EXPECT_EQ(f.desktop->window("main").visible, c.shown);
            EXPECT_NE(f.desktop->window("main").rect, (PixelRect{1000, 100, 1300, 800})) << "it moved";
        }
    }
}

TEST_F(DockWindowTest, AResizeRunningRefusesSideRailResizesAndLeavesCollapsesAlone) {
    place("rail");
    // This state alone makes the refusals below happen; no actual drag has to begin.
    ASSERT_TRUE(f.dock->advance_main_resize(MainResizeState::Idle, MainResizeState::Prepared));
    for (bool expanded : {true, false}) {
        const auto refused = dock(expanded, {{"resizeSideRail", true}});
        ASSERT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, "面板正在调整大小");
    }
    // A plain collapse during a resize succeeds without doing anything and answers with the
    // current metrics. The log is cleared after the metrics are read, so it would hold only calls
    // made by the collapse.
    const auto before = f.call("widget_metrics", {{"label", "main"}}).text;
    f.desktop->clear_log();
    const auto collapse = dock(false);
    ASSERT_TRUE(collapse.ok);
    EXPECT_EQ(collapse.text, before);
    EXPECT_TRUE(f.desktop->log().empty());
    // This placement normally hides the window on collapse; while the resize runs it has to stay
    // visible.
    place("right-hidden");
    const auto hidden_before = f.call("widget_metrics", {{"label", "main"}}).text;
    EXPECT_EQ(dock(false).text, hidden_before);
    EXPECT_TRUE(f.desktop->visible("main"));
}

TEST_F(DockWindowTest, ARailCollapseBlanksThenShapesTheTab) {
    place("rail");
    record_shapes(false);
    const auto answer = dock(false);
    ASSERT_TRUE(answer.ok) << answer.text;
    const PixelRect rect = f.desktop->window("main").rect;
    // The collapsed rail starts at 1764 and is 158 px wide, so it ends at 1922, 2 px beyond the
    // work area.
    EXPECT_EQ(rect.left, 1920 - 156);
    EXPECT_EQ(rect.width(), 158);
    ASSERT_TRUE(f.desktop->window("main").region.has_value());
    EXPECT_TRUE(f.desktop->window("main").region->empty()) << "blank while it shrinks";
    EXPECT_TRUE(f.desktop->timer_armed("main", kRailTabTimer));

    // The swap from the blank region to the tab region is due 200 ms after the collapse: at 199
    // the region is still empty, and one more millisecond fires the timer.
    f.desktop->advance(199);
    EXPECT_TRUE(f.desktop->window("main").region->empty());
    f.desktop->advance(1);
    ASSERT_TRUE(f.desktop->window("main").region.has_value());
    const auto& region = *f.desktop->window("main").region;
    ASSERT_FALSE(region.empty());
    // The first tab's right edge moved to the client width less ceil(2 × s): 158 - 2.
    int right = 0;
    for (const auto& r : region)
        right = std::max(right, r.right);
    EXPECT_EQ(right, 156);
    EXPECT_EQ(f.desktop->armed_timers(), 0u);

    // A second collapse of the collapsed rail resizes in place, without a swap.
    f.desktop->clear_log();
    ASSERT_TRUE(dock(false).ok);
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
}

// The window still shrinks to 158 px, but with shapes that do not fit the side there is neither a
// blank region nor a swap to wait for.
TEST_F(DockWindowTest, ShapesOfTheOtherSideGiveAPlainMove) {
    place("rail");
    record_shapes(true);
    ASSERT_TRUE(dock(false).ok);
    EXPECT_FALSE(f.desktop->window("main").region.has_value());
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
    EXPECT_EQ(f.desktop->window("main").rect.width(), 158);
}

TEST_F(DockWindowTest, ARefusedMoveRestoresTheOldRegionAndLeavesNoTimer) {
    place("left-rail");
    record_shapes(true);
    const platform::Region old{{0, 0, 300, 700}};
    f.desktop->window("main").region = old;
    // A collapse blanks the window around the move. If the move fails, the old region has to come
    // back, or the window would stay in its old place with nothing of it visible.
    f.desktop->fail("place", "移动被拒绝");
    const auto answer = dock(false);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "移动被拒绝");
    EXPECT_EQ(f.desktop->window("main").region, old);
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
    EXPECT_EQ(f.desktop->window("main").rect, (PixelRect{1400, 100, 1900, 800}));

    // Without a region before, none after; a refused timer gives the tab region at once.
    f.desktop->window("main").region.reset();
    EXPECT_FALSE(dock(false).ok);
    EXPECT_FALSE(f.desktop->window("main").region.has_value());
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
    f.desktop->heal("place");
    // With no timer to swap the region later, the command has to set the tab region itself, or the
    // rail would stay blank.
    f.desktop->fail("set_timer", "no timer");
    ASSERT_TRUE(dock(false).ok);
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
    ASSERT_TRUE(f.desktop->window("main").region.has_value());
    EXPECT_FALSE(f.desktop->window("main").region->empty());
}

TEST_F(DockWindowTest, ExpandingARailUnshapesItAndForgetsTheTab) {
    place("rail");
    // Builds by hand what a collapse leaves while its swap is pending: the narrow rect, a region,
    // the noted tab window and an armed timer. Expanding has to undo all four, since a late swap
    // would cut the expanded window down to the tab. The new left edge is 1920 - 480 = 1440.
    f.desktop->window("main").rect = {1764, 100, 1922, 800};
    f.desktop->window("main").region = platform::Region{{0, 0, 150, 100}};
    f.dock->set_collapsed_tab_window("main");
    ASSERT_TRUE(f.desktop->set_timer("main", kRailTabTimer, 200, [] {}));
    const auto answer = dock(true, {{"width", 480}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_FALSE(f.desktop->window("main").region.has_value());
    EXPECT_EQ(f.dock->collapsed_tab_window(), "");
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
    EXPECT_EQ(f.desktop->window("main").rect, (PixelRect{1440, 100, 1920, 800}));
}

TEST_F(DockWindowTest, CollapsingAHiddenPlacementHidesAfterSampling) {
    place("left-hidden");
    const auto answer = dock(false);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_FALSE(f.desktop->visible("main"));
    EXPECT_TRUE(f.policy->collapsed);
    EXPECT_EQ(answer.value["nativeDockCollapsed"], false) << "the sample taken before hiding";

    f.desktop->window("main").visible = true;
    // Here hiding reports no error yet the window stays visible, so the command can fail only by
    // looking at the window afterwards.
    f.desktop->window("main").hide_fails_silently = true;
    const auto stuck = dock(false);
    ASSERT_FALSE(stuck.ok);
    EXPECT_EQ(stuck.value, "Windows 未能隐藏主窗口");
}

TEST_F(DockWindowTest, MonitorsThatCannotBeReadAreNamed) {
    place("right-hidden");
    f.desktop->fail("monitors", "RandR failed");
    const auto answer = dock(true);
    ASSERT_FALSE(answer.ok);
    // The reply carries the command's own text, not the desktop's "RandR failed".
    EXPECT_EQ(answer.value, "无法读取屏幕范围");
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
}

TEST_F(DockWindowTest, BadArgumentsNameKeyAndCommand) {
    const auto missing = dock(true, {{"label", "foo"}});
    EXPECT_EQ(missing.value, "窗口不存在：foo");
    for (const char* key : {"expanded", "width", "topRailLeft", "revealWindow"}) {
        SCOPED_TRACE(key);
        const auto answer = dock(true, {{key, "x"}});
        ASSERT_FALSE(answer.ok);
        EXPECT_NE(answer.value.get<std::string>().find(fmt::format("`{}` for command `dock_window`", key)),
                  std::string::npos)
            << answer.text;
    }
    EXPECT_EQ(f.desktop->armed_timers(), 0u);
    EXPECT_FALSE(f.desktop->window("main").region.has_value());
}

TEST_F(DockWindowTest, SnapLeavesTheTabWindowAndMovesOthersToTheTab) {
    place("rail");
    // The window already noted as the tab is not moved again. Once the note is cleared, the same
    // call puts it at 1764 to 1922, where a rail collapse would.
    f.dock->set_collapsed_tab_window("main");
    f.desktop->clear_log();
    ASSERT_TRUE(f.call("snap_collapsed_window", {{"label", "main"}}).ok);
    EXPECT_TRUE(f.desktop->log().empty());
    EXPECT_EQ(f.desktop->window("main").rect, (PixelRect{1400, 100, 1900, 800}));

    f.dock->clear_collapsed_tab_window("main");
    ASSERT_TRUE(f.call("snap_collapsed_window", {{"label", "main"}}).ok);
    EXPECT_EQ(f.desktop->window("main").rect, (PixelRect{1764, 100, 1922, 800}));
    EXPECT_EQ(f.call("snap_collapsed_window", {{"label", "foo"}}).value, "窗口不存在：foo");
}

}  // namespace
}  // namespace quorvelle::windows
