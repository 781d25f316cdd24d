/*
 * Checks the docking geometry in two ways: by sending widget_metrics through the fixture's
 * dispatcher, and by calling the geometry functions directly on the same fake desktop. The tests
 * place windows, the pointer, buttons and monitors on the fake, then compare the reply or the
 * moved rectangle with worked numbers. What is set on the fixture persists between calls within
 * one test, so several tests change one thing and ask again.
 */
#include "windows/dock_geometry.h"

#include <gtest/gtest.h>

#include "docking_fixture.h"

namespace quorvelle::windows {
namespace {

using platform::Monitor;
using platform::PixelRect;

// Answer::value is an ordered_json, so iterating it gives the keys in the order they were sent; a
// sorting JSON type would make the comparison meaningless. The caller is settings while the label
// is main, so the metrics describe the labelled window and not the asking one.
TEST(WidgetMetrics, RepliesTheKeysInTheirOrder) {
    DockingFixture f;
    f.desktop->add("main", {1500, 100, 1900, 800});
    const auto answer = f.call("widget_metrics", {{"label", "main"}}, "settings");
    ASSERT_TRUE(answer.ok) << answer.text;
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.value.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"left", "top", "physicalLeft", "physicalTop", "clientLeftGap",
                                              "clientRightGap", "width", "height", "workLeft", "workTop",
                                              "workWidth", "workHeight", "scaleFactor", "cursorInside",
                                              "minimized", "cursorInRailGap", "leftButtonDown", "anyButtonDown",
                                              "nearRightEdge", "nearLeftEdge", "nativeDockCollapsed"}));
    EXPECT_EQ(answer.value["clientRightGap"], 20);
    EXPECT_EQ(answer.value["nearRightEdge"], false);
}

TEST(WidgetMetrics, AnUnknownLabelIsNamed) {
    DockingFixture f;
    const auto answer = f.call("widget_metrics", {{"label", "foo"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "窗口不存在：foo");
    const auto malformed = f.call("widget_metrics", {{"label", 7}});
    ASSERT_FALSE(malformed.ok);
    EXPECT_NE(malformed.value.get<std::string>().find("`label` for command `widget_metrics`"), std::string::npos)
        << malformed.text;
}

struct ScaleCase {
    unsigned dpi;
    double scale;
    int margin;
};

// The margin is 4 px times the scale: 1.5 gives 6, 1.25 gives 5, and 97 / 96 gives about 4.04,
// which ends as 4. Below 96 dpi the scale stays at 1, so 90 dpi behaves like 96.
TEST(WidgetMetrics, ScaleAndEdgeMarginFollowTheDpi) {
    for (const ScaleCase c : {ScaleCase{144, 1.5, 6}, ScaleCase{120, 1.25, 5}, ScaleCase{96, 1, 4},
                              ScaleCase{90, 1, 4}, ScaleCase{97, 97 / 96.0, 4}, ScaleCase{192, 2, 8}}) {
        SCOPED_TRACE(c.dpi);
        EXPECT_DOUBLE_EQ(scale_of_dpi(c.dpi), c.scale);
        EXPECT_EQ(edge_margin(c.scale), c.margin);
        DockingFixture f;
        // The window's right edge stands exactly `margin` left of the work area's.
        f.desktop->add("note", {1000, 100, 1920 - c.margin, 700}).dpi = c.dpi;
        auto near = f.call("widget_metrics", {{"label", "note"}});
        EXPECT_EQ(near.value["scaleFactor"], c.scale);
        EXPECT_EQ(near.value["nearRightEdge"], true);
        // One pixel further left the gap is margin + 1, which pins the comparison as inclusive: a
        // gap equal to the margin is near, this one is not.
        f.desktop->window("note").rect = {1000, 100, 1920 - c.margin - 1, 700};
        EXPECT_EQ(f.call("widget_metrics", {{"label", "note"}}).value["nearRightEdge"], false);
    }
}

TEST(RailWidths, FollowTheScaleAndTheSetting) {
    WindowPolicy policy;
    policy.ui_scale_percent = 125;
    EXPECT_DOUBLE_EQ(side_rail_width(policy), 70);
    EXPECT_DOUBLE_EQ(collapsed_tab_width(policy, RailPlacement::RightHidden), 74);
    EXPECT_DOUBLE_EQ(collapsed_tab_width(policy, RailPlacement::Rail), 160);
    EXPECT_DOUBLE_EQ(collapsed_tab_width(policy, RailPlacement::LeftRail), 158);
    EXPECT_EQ(collapsed_tab_pixels(policy, RailPlacement::Rail, 1), 158);
    // The pixel count is not the tab width times the scale: LeftRail is 158 wide by
    // collapsed_tab_width, yet at scale 1.5 it takes 234 px, which is 156 * 1.5. Rail likewise
    // goes from 160 to 158 at scale 1.
    EXPECT_EQ(collapsed_tab_pixels(policy, RailPlacement::LeftRail, 1.5), 216 + 18);
    // An explicit rail width replaces the scaled one and is not scaled itself: with 125 percent
    // still set the result is 90 + 4 = 94.
    policy.side_rail_width_setting = 90;
    EXPECT_DOUBLE_EQ(collapsed_tab_width(policy, RailPlacement::TopHidden), 94);
}

TEST(TabRegionRect, TheRailTabReachesTwoPixelsBeyondTheEdge) {
    DockingFixture f;
    f.desktop->add("main", {1400, 100, 1900, 800});
    auto tab = tab_region_rect(f.docking(), "main", 0, 1920, 1, RailPlacement::Rail);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->x, 1920 - 156);
    EXPECT_EQ(tab->width, 158);
    EXPECT_EQ(tab->x + tab->width - 1920, 2);
    // A frame adds its width and shifts the window by the client's offset.
    f.desktop->window("main").frame = {3, 20, 5, 3};
    tab = tab_region_rect(f.docking(), "main", 0, 1920, 1, RailPlacement::Rail);
    EXPECT_EQ(tab->x, 1920 - 156 - 3);
    EXPECT_EQ(tab->width, 158 + 8);
    tab = tab_region_rect(f.docking(), "main", 40, 1920, 1, RailPlacement::LeftRail);
    EXPECT_EQ(tab->x, 37);
}

TEST(DockedRect, ClampsIntoTheWorkArea) {
    const PixelRect work{0, 40, 300, 1040};
    // The numbers after the work area are top, width and height. The width of 500 is cut to the
    // 300 available, and the top moves up from 900 to 1040 - 400 = 640 so that the bottom still
    // fits.
    EXPECT_EQ(docked_rect(work, 900, 500, 400, RailPlacement::Rail), (PixelRect{0, 640, 300, 1040}));
    EXPECT_EQ(docked_rect(work, 0, 200, 400, RailPlacement::LeftHidden), (PixelRect{0, 40, 200, 440}));
    EXPECT_EQ(top_docked_rect(work, 250, 100, 5000), (PixelRect{200, 40, 300, 1040}));
}

TEST(NativeDockCollapsed, OnlyTheMainPanelInHiddenOrTopPlacements) {
    DockingFixture f;
    f.desktop->add("main", {1400, 100, 1900, 800});
    f.desktop->add("settings", {100, 100, 500, 500});
    // The flag stays set for the whole loop, so the different answers for main come from the
    // placement: null for the side rails, true for the hidden placements, and false for a top rail
    // whose region is not shaped yet.
    f.policy->collapsed = true;
    // The top-rail entry must stay last, because the check after the loop relies on the placement
    // it leaves in the policy.
    const std::pair<const char*, commands::Json> cases[] = {
        {"rail", nullptr}, {"left-rail", nullptr}, {"right-hidden", true}, {"left-hidden", true},
        {"top-hidden", true}, {"top-rail", false}};
    for (const auto& [mode, want] : cases) {
        SCOPED_TRACE(mode);
        f.policy->rail_placement = static_cast<std::uint64_t>(rail_placement_from_text(mode));
        EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["nativeDockCollapsed"], want);
        EXPECT_EQ(f.call("widget_metrics", {{"label", "settings"}}).value["nativeDockCollapsed"], nullptr);
    }
    // A top rail shaped to its strip counts as collapsed.
    ASSERT_TRUE(apply_top_rail_region(f.docking(), "main"));
    EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["nativeDockCollapsed"], true);
}

TEST(WidgetMetrics, PointerAndButtons) {
    DockingFixture f;
    f.desktop->add("main", {1400, 100, 1900, 800});
    f.desktop->add("settings", {1300, 100, 1500, 300});  // above main where they overlap
    f.desktop->set_pointer({1600, 400});
    auto m = f.call("widget_metrics", {{"label", "main"}}).value;
    EXPECT_EQ(m["cursorInside"], true);
    f.desktop->set_pointer({1450, 200});
    EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["cursorInside"], false);
    f.desktop->set_pointer({1900, 400});  // right edge is exclusive
    EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["cursorInside"], false);
    f.desktop->set_buttons({.middle = true});
    m = f.call("widget_metrics", {{"label", "main"}}).value;
    EXPECT_EQ(m["leftButtonDown"], false);
    EXPECT_EQ(m["anyButtonDown"], true);
    f.desktop->set_buttons({.left = true});
    EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["leftButtonDown"], true);
    f.desktop->set_buttons({});
    // The buttons are released first, so what makes anyButtonDown true here is the prepared
    // resize, which is reported as if a button were held.
    f.dock->advance_main_resize(MainResizeState::Idle, MainResizeState::Prepared);
    EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["anyButtonDown"], true);
}

TEST(WidgetMetrics, TheRailGapCountsOnlyForTheRecordedOuterSize) {
    DockingFixture f;
    f.desktop->add("main", {1400, 100, 1900, 800});
    f.desktop->set_pointer({1410, 150});
    {
        auto lock = f.dock->lock_rail_tab_shapes();
        auto& shapes = f.dock->rail_tab_shapes(lock);
        shapes.window = "main";
        shapes.outer_width = 500;
        shapes.outer_height = 700;
        // Gaps are relative to the window: this one covers x 1400 to 1420 and y 140 to 160 on
        // screen, which holds the pointer at 1410, 150.
        shapes.hover_gaps = {{0, 40, 20, 60}};
    }
    f.desktop->window("main").region = platform::Region{{0, 0, 5, 5}};  // the pointer is outside it
    EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["cursorInRailGap"], true);
    // The height is now 701 against the recorded 700, so the shapes no longer describe this window
    // and the gap is ignored, although the pointer has not moved.
    f.desktop->window("main").rect = {1400, 100, 1900, 801};
    EXPECT_EQ(f.call("widget_metrics", {{"label", "main"}}).value["cursorInRailGap"], false);
}

class OffscreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        f.desktop->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}}});
        f.desktop->add("main", {3400, 100, 3840, 800});
    }
    DockingFixture f;
};

TEST_F(OffscreenTest, AWindowOnARemovedMonitorIsOffscreenAMinimizedOneNever) {
    EXPECT_FALSE(is_window_offscreen(f.docking(), "main"));
    f.desktop->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    EXPECT_TRUE(is_window_offscreen(f.docking(), "main"));
    f.desktop->window("main").minimized = true;
    EXPECT_FALSE(is_window_offscreen(f.docking(), "main"));
}

TEST_F(OffscreenTest, TheCollapsedTabComesBackFlushWithTheEdge) {
    // The tab window: 158 px of client, shaped to a 150-wide strip starting 4 px in.
    f.desktop->window("main").rect = {3682, 900, 3840, 1500};
    f.desktop->window("main").region = platform::Region{{4, 10, 154, 300}};
    f.dock->set_collapsed_tab_window("main");
    f.desktop->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    ASSERT_TRUE(is_window_offscreen(f.docking(), "main"));
    restore_offscreen_tab(f.docking(), "main", RailPlacement::Rail, true, true);
    const PixelRect rect = f.desktop->window("main").rect;
    // Placement follows the visible region and not the window: left becomes 1766, and the outer
    // window reaches 1924, 4 px past the work area.
    EXPECT_EQ(rect.left + 154, 1920) << "the region's right edge is on the work area's";
    // The region covered y 910 to 1200 on screen, ending below the work area's bottom at 1040. Its
    // 290 px must therefore start at 750, which gives the window a top of 740.
    EXPECT_EQ(rect.top + 10, 1040 - 290) << "its top clamped into the work area";
    EXPECT_EQ(rect.width(), 158);
    EXPECT_FALSE(is_window_offscreen(f.docking(), "main"));
}

TEST_F(OffscreenTest, AnotherWindowIsDockedBackToItsEdge) {
    f.desktop->window("main").frame = {0, 0, 2, 0};
    f.desktop->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    restore_offscreen_tab(f.docking(), "main", RailPlacement::RightHidden, true, false);
    auto origin = f.desktop->client_origin("main");
    auto client = f.desktop->client_rect("main");
    // The 2 px right border hangs over the edge: the client ends at 1920 and the outer window at
    // 1922, while the top is kept.
    EXPECT_EQ(origin->x + client->width(), 1920);
    EXPECT_EQ(f.desktop->window("main").rect.top, 100);
}

}  // namespace
}  // namespace quorvelle::windows
