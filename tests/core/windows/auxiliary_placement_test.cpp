#include "windows/auxiliary_placement.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_auxiliary_windows.h"

namespace quorvelle::windows {
namespace {

using fakes::FakeAuxiliaryWindows;
using fakes::FakeAuxWindow;
using platform::PixelPoint;
using platform::PixelSize;
using platform::ScaledMonitor;

constexpr SizeLimits kExportLimits{440, 520, 1120, 900};

struct PlacementCase {
    const char* name;
    std::vector<ScaledMonitor> monitors;
    std::optional<int> anchor_monitor;
    PixelPoint anchor_at;
    PixelSize anchor_size;
    double window_scale;
    std::function<PixelSize(PixelSize)> adjust;  // the system's own size change, if any
    // Expected: the error, or the outer position, the inner size and the logical constraints.
    std::optional<std::string> error;
    PixelPoint at;
    PixelSize inner;
    std::vector<double> constraints;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

const ScaledMonitor kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
const ScaledMonitor kRightMonitor{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 1.0};

const std::vector<PlacementCase> kPlacementCases = {
    {"room on the left: right edge 16 px left of the panel, tops equal", {kPrimary}, 0, {1400, 100}, {500, 900}, 1.0,
     {}, {}, {1400 - 480 - 16, 100}, {480, 680}, {440, 520, 1120, 900}},
    {"at the left edge: right of the panel", {kPrimary}, 0, {0, 50}, {500, 900}, 1.0, {}, {}, {516, 50},
     {480, 680}, {440, 520, 1120, 900}},
    {"fits nowhere: clamped to the right edge", {kPrimary}, 0, {0, 0}, {1500, 900}, 1.0, {}, {}, {1440, 0},
     {480, 680}, {440, 520, 1120, 900}},
    {"anchor above the work area: top clamped in", {kPrimary}, 0, {1400, -300}, {500, 900}, 1.0, {}, {},
     {904, 0}, {480, 680}, {440, 520, 1120, 900}},
    {"off every monitor: the primary", {kRightMonitor, kPrimary}, std::nullopt, {5000, 100}, {500, 900}, 1.0, {},
     {}, {1440, 100}, {480, 680}, {440, 520, 1120, 900}},
    {"no monitor at all", {}, std::nullopt, {5000, 100}, {500, 900}, 1.0, {}, std::string(kNoTargetMonitor), {},
     {}, {}},
    {"a small work area shrinks the limits", {{{0, 0, 400, 500}, {0, 0, 400, 500}, 1.0}}, 0, {200, 0}, {200, 500},
     1.0, {}, {}, {0, 0}, {400, 500}, {400, 500, 400, 500}},
    {"480 logical become 720 physical on a 1.5 screen", {{{0, 0, 2880, 1620}, {0, 0, 2880, 1580}, 1.5}}, 0,
     {2000, 40}, {750, 1350}, 1.0, {}, {}, {2000 - 720 - 16, 40}, {720, 1020}, {440, 520, 1120, 900}},
    {"an adjusted size that no longer fits", {kPrimary}, 0, {1400, 100}, {500, 900}, 1.0,
     [](PixelSize outer) { return PixelSize{outer.width + 2000, outer.height}; },
     std::string("export窗口定位失败：窗口 2480×680 超出屏幕可用区域 1920×1040"), {}, {}, {}},
};

class PlaceAuxiliaryWindowTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceAuxiliaryWindowTest, PlacesBesideThePanelOnItsMonitor) {
    const PlacementCase& c = GetParam();
    FakeAuxiliaryWindows desktop;
    desktop.set_monitors(c.monitors);
    FakeAuxWindow main;
    main.position = c.anchor_at;
    main.inner = c.anchor_size;
    main.monitor = c.anchor_monitor;
    desktop.add("main", main);
    FakeAuxWindow exported;
    exported.inner = {480, 680};
    exported.scale = c.window_scale;
    exported.position = {7, 7};
    desktop.add("export", exported);
    desktop.adjust_outer = c.adjust;

    auto placed = place_auxiliary_window(desktop, "main", "export", kExportLimits, 16);

    if (c.error) {
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error(), *c.error);
        if (c.constraints.empty() && !c.adjust) {
            EXPECT_TRUE(desktop.log().empty()) << "a refusal before the work changes nothing";
        }
        return;
    }
    ASSERT_TRUE(placed) << placed.error();
    const FakeAuxWindow& w = desktop.window("export");
    EXPECT_EQ(w.position, c.at);
    EXPECT_EQ(w.inner, c.inner);
    EXPECT_DOUBLE_EQ(w.min_width, c.constraints[0]);
    EXPECT_DOUBLE_EQ(w.min_height, c.constraints[1]);
    EXPECT_DOUBLE_EQ(w.max_width, c.constraints[2]);
    EXPECT_DOUBLE_EQ(w.max_height, c.constraints[3]);
}

INSTANTIATE_TEST_SUITE_P(FakeDesktops, PlaceAuxiliaryWindowTest, ::testing::ValuesIn(kPlacementCases));

TEST(PlaceAuxiliaryWindowTest, AppliesConstraintsPositionSizeThenPositionAgain) {
    FakeAuxiliaryWindows desktop;
    FakeAuxWindow main;
    main.position = {1400, 100};
    main.inner = {500, 900};
    desktop.add("main", main);
    FakeAuxWindow exported;
    exported.inner = {480, 680};
    exported.frame = {2, 30};
    desktop.add("export", exported);
    ASSERT_TRUE(place_auxiliary_window(desktop, "main", "export", kExportLimits, 16));
    // The frame counts in the outer size: 482 wide, so the right outer edge ends 16 px short of the panel.
    EXPECT_EQ(desktop.log(), (std::vector<std::string>{"export set_size_constraints 440x520..1120x900",
                                                       "export set_position 902,100",
                                                       "export set_inner_size 480x680",
                                                       "export set_position 902,100"}));
}

TEST(PlaceAuxiliaryWindowTest, InvalidScaleOrTooSmallWorkAreaCarryTheLabel) {
    FakeAuxiliaryWindows desktop;
    desktop.add("main");
    FakeAuxWindow zero;
    zero.scale = 0;
    desktop.add("export", zero);
    auto placed = place_auxiliary_window(desktop, "main", "export", kExportLimits, 16);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "export窗口定位失败：窗口尺寸或显示器缩放比例无效");

    FakeAuxWindow framed;
    framed.frame = {5000, 0};
    desktop.add("export", framed);
    placed = place_auxiliary_window(desktop, "main", "export", kExportLimits, 16);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "export窗口定位失败：屏幕可用区域不足以容纳窗口边框");
    EXPECT_TRUE(desktop.log().empty());
}

TEST(PositionBesideAnchorTest, RefusesAWindowLargerThanTheWorkArea) {
    auto at = position_beside_anchor({0, 0, 10, 10}, {0, 0, 1920, 1040}, 1921, 100, 16);
    ASSERT_FALSE(at);
    EXPECT_EQ(at.error(), "窗口 1921×100 超出屏幕可用区域 1920×1040");
    at = position_beside_anchor({0, 0, 10, 10}, {0, 0, 0, 1040}, 0, 100, 16);
    ASSERT_FALSE(at);
}

TEST(FallbackMonitorTest, IsTheMonitorHoldingTheOrigin) {
    FakeAuxiliaryWindows desktop;
    desktop.set_monitors({kRightMonitor, kPrimary});
    auto primary = fallback_monitor(desktop);
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->bounds, kPrimary.bounds);
    desktop.set_monitors({kRightMonitor});
    EXPECT_FALSE(fallback_monitor(desktop));
}

}  // namespace
}  // namespace quorvelle::windows
