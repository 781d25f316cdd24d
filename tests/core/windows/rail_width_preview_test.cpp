/*
 * Drives the update_rail_width_preview command end to end against fake windows and checks the
 * overlay it leaves behind. Each test builds a JSON preview from base_row and preview_of, sends it
 * through call, and then reads the fake overlay's rectangle, region and painted steps. Row
 * positions are relative to the main window and are multiplied by the scale, while the region and
 * the painted steps count from the overlay's own top-left corner. The overlay outlives a single
 * call, so later calls in a test act on what earlier ones showed.
 */
#include "windows/rail_width_preview.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_overlay_windows.h"
#include "fakes/fake_replies.h"
#include "fakes/fake_window_system.h"
#include "util/task_pool.h"

namespace quorvelle::windows {
namespace {

using commands::Json;
using platform::OverlayPaint;

// Tells whether any rectangle holds the pixel; the coordinates are relative to the overlay window,
// not to the screen.
bool covers(const platform::Region& region, int x, int y) {
    for (const auto& r : region) {
        if (platform::contains(r, {x, y}))
            return true;
    }
    return false;
}

// A valid row that tests alter one field at a time. The clip from 50 to 90 equals the tab from top
// 50 with height 40, so nothing is cut off and all four corners stay round.
Json base_row() {
    return {{"anchor", 100},   {"top", 50},         {"height", 40},        {"clipTop", 50},
            {"clipBottom", 90}, {"corners", {8, 8, 8, 8}}, {"background", 0x00332211}, {"foreground", 0x00FFFFFF},
            {"label", "待办"},  {"fontFamily", "Noto Sans"}, {"fontSize", 13}, {"fontWeight", 400},
            {"padding", 6},     {"add", false},      {"locked", false},     {"group", false}};
}

Json preview_of(std::vector<Json> rows, double width = 56, double scale = 1, bool grows_right = false) {
    return {{"width", width}, {"scale", scale}, {"growsRight", grows_right}, {"rows", rows}};
}

class RailWidthPreviewTest : public ::testing::Test {
  protected:
    // The registry receives the fakes as their platform interfaces, while the fixture keeps the
    // concrete type of the same objects to steer and inspect them.
    RailWidthPreviewTest() {
        app.registry.manage(std::shared_ptr<platform::WindowSystem>(desktop));
        app.registry.manage(std::shared_ptr<platform::OverlayWindows>(overlays));
        // The origin 1000, 100 is the first summand in each expected overlay rectangle.
        desktop->add("main", {1000, 100, 1500, 900});
    }

    // Sends one update and blocks until its reply is in. The dispatcher is new for each call, so
    // whatever persists between calls lives in the app and the fakes.
    commands::Outcome call(const Json& preview, const std::string& caller = "main") {
        // Declared before the dispatcher and therefore destroyed after it, so the recorder
        // outlives whatever may still answer.
        fakes::ReplyRecorder replies;
        commands::Dispatcher dispatcher(app, pool, {update_rail_width_preview_command()});
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation("update_rail_width_preview", Json{{"preview", preview}}, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcomes = replies.outcomes();
        // A missing reply has already failed the expectation above; the empty outcome only avoids
        // front() on an empty list.
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    [[nodiscard]] bool shown() const { return overlays->visible(std::string(kPreviewOverlay)); }
    [[nodiscard]] const fakes::FakeOverlay& window() const { return overlays->overlay(std::string(kPreviewOverlay)); }

    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<fakes::FakeWindowSystem> desktop = std::make_shared<fakes::FakeWindowSystem>();
    std::shared_ptr<fakes::FakeOverlayWindows> overlays = std::make_shared<fakes::FakeOverlayWindows>();
};

TEST_F(RailWidthPreviewTest, ShowsAClickThroughWindowBesideTheTabs) {
    const auto outcome = call(preview_of({base_row()}, 56, 1.5));
    ASSERT_TRUE(outcome.ok) << outcome.value;
    ASSERT_TRUE(shown());
    EXPECT_EQ(window().owner, "main");
    EXPECT_EQ(window().opacity, std::optional<std::uint8_t>(166));
    // x0 = 100 − 56 = 44, y0 = 50, at k = 1.5.
    EXPECT_EQ(window().rect, (platform::PixelRect{1000 + 66, 100 + 75, 1000 + 66 + 84, 100 + 75 + 60}));
    // This timer watches for the mouse buttons being released; a later test lets it run out.
    EXPECT_TRUE(desktop->timer_armed(std::string(kPreviewOverlay), 1));
    // A second update reuses the window.
    ASSERT_TRUE(call(preview_of({base_row()}, 80, 1.5)).ok);
    EXPECT_EQ(window().creations, 1);
    // 80 × 1.5 = 120: the reused window takes the new width.
    EXPECT_EQ(window().rect.width(), 120);
}

TEST_F(RailWidthPreviewTest, OutOfRangeRecordsHideThePreview) {
    std::vector<std::pair<const char*, Json>> cases = {
        {"width 41", preview_of({base_row()}, 41)},
        {"width 145", preview_of({base_row()}, 145)},
        {"scale 0.4", preview_of({base_row()}, 56, 0.4)},
        {"no rows", preview_of({})},
        {"25 rows", preview_of(std::vector<Json>(25, base_row()))},
    };
    Json clipped = base_row();
    // The clip now spans 90.02 − 50 = 40.02 for a tab of height 40. An excess of 0.02 is refused,
    // so any rounding slack has to be smaller than that.
    clipped["clipBottom"] = 90.02;
    clipped["clipTop"] = 50;
    clipped["height"] = 40;
    cases.emplace_back("clip beyond the tab", preview_of({clipped}));
    Json three = base_row();
    three["corners"] = {8, 8, 8};
    cases.emplace_back("three corners", preview_of({three}));
    // The badge has all its fields, which leaves the count of 0 as the reason for the refusal.
    Json zero_badge = base_row();
    zero_badge["badge"] = {{"count", 0},      {"edgeOffset", 0},  {"top", 50},          {"size", 16},
                           {"fontSize", 10},  {"background", 1}, {"foreground", 2}};
    cases.emplace_back("badge of 0", preview_of({zero_badge}));
    for (const auto& [name, preview] : cases) {
        SCOPED_TRACE(name);
        // A valid preview comes first in each round; otherwise the hidden state at the end would
        // prove nothing.
        ASSERT_TRUE(call(preview_of({base_row()})).ok);
        ASSERT_TRUE(shown());
        const auto outcome = call(preview);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json("无效的页签预览范围"));
        EXPECT_FALSE(shown());
    }
}

TEST_F(RailWidthPreviewTest, OnlyAVisibleMainPanelPreviews) {
    auto outcome = call(preview_of({base_row()}), "settings");
    EXPECT_EQ(outcome.value, Json("仅主面板可预览页签宽度"));
    // A refused caller must not leave even a hidden overlay behind.
    EXPECT_EQ(overlays->count(), 0u);
    // The panel stays hidden until the end, so the closing null call also shows that hiding does
    // not need a visible panel.
    desktop->window("main").visible = false;
    outcome = call(preview_of({base_row()}));
    EXPECT_EQ(outcome.value, Json("主面板尚未显示"));
    EXPECT_EQ(overlays->count(), 0u);
    // null hides, with or without a window.
    EXPECT_TRUE(call(nullptr).ok);
}

TEST_F(RailWidthPreviewTest, AScrolledOutTopHasSquareTopCorners) {
    Json row = base_row();
    row["top"] = 40;  // 10 px above the visible range
    ASSERT_TRUE(call(preview_of({row})).ok);
    const auto& region = window().region;
    const int h = 40;
    // Column 55 is the last one of a tab 56 wide. The cut edge must look like a continuing tab,
    // hence the square corners at the top only.
    EXPECT_TRUE(covers(region, 0, 0)) << "top-left square";
    EXPECT_TRUE(covers(region, 55, 0)) << "top-right square";
    EXPECT_FALSE(covers(region, 0, h - 1)) << "bottom-left rounded";
    EXPECT_FALSE(covers(region, 55, h - 1)) << "bottom-right rounded";
    ASSERT_TRUE(call(preview_of({base_row()})).ok);
    EXPECT_FALSE(covers(window().region, 0, 0)) << "a tab in full view keeps its top corners";
}

TEST_F(RailWidthPreviewTest, ABadgeOutsideTheTabGrowsTheWindowAndMovesItsOrigin) {
    Json row = base_row();
    // The badge begins 5 px above the tab's top of 50 and, with its negative edgeOffset, outside
    // its far edge, so the window has to grow both ways.
    row["badge"] = {{"count", 7},      {"edgeOffset", -10}, {"top", 45},          {"size", 16},
                    {"fontSize", 10},  {"background", 0x0000FF}, {"foreground", 0xFFFFFF}};
    ASSERT_TRUE(call(preview_of({row})).ok);
    // The far edge of a left-growing tab is its left edge 44; the badge starts 10 px left of it.
    EXPECT_EQ(window().rect, (platform::PixelRect{1000 + 34, 100 + 45, 1000 + 34 + 66, 100 + 45 + 45}));
    // The badge fills 0 to 16 in window coordinates and the tab starts only at x = 44 − 34 = 10,
    // so the pixel 8, 8 can belong to the badge alone.
    EXPECT_TRUE(covers(window().region, 8, 8)) << "the badge is in the region";
    const auto& picture = window().picture;
    // Guards the size() − 2 below, which would wrap around for a shorter list.
    ASSERT_GE(picture.size(), 2u);
    // The badge is painted last, disc before number, so that it lies over the tab. Its font is
    // fixed and does not follow the row's Noto Sans.
    EXPECT_EQ(picture[picture.size() - 2].kind, OverlayPaint::Kind::Ellipse);
    EXPECT_EQ(picture.back().text, "7");
    EXPECT_EQ(picture.back().font_family, "Segoe UI");
}

TEST_F(RailWidthPreviewTest, AnAddTabThatIsLockedDrawsOnlyThePlus) {
    Json row = base_row();
    row["add"] = true;
    row["locked"] = true;
    row["label"] = "";
    ASSERT_TRUE(call(preview_of({row})).ok);
    std::vector<OverlayPaint::Kind> kinds;
    for (const auto& step : window().picture)
        kinds.push_back(step.kind);
    // Comparing the whole list rules out the lock, which would add a RoundRect step.
    EXPECT_EQ(kinds, (std::vector<OverlayPaint::Kind>{OverlayPaint::Kind::Fill, OverlayPaint::Kind::Line,
                                                      OverlayPaint::Kind::Line}));
    // Arm round(13 × 0.43) = 6 around the centre (28, 20).
    EXPECT_EQ(window().picture[1].points, (std::vector<platform::PixelPoint>{{22, 20}, {35, 20}}));
}

TEST_F(RailWidthPreviewTest, TheLockSitsAtTheFarEndOfTheTab) {
    Json row = base_row();
    row["locked"] = true;
    for (const bool grows_right : {false, true}) {
        SCOPED_TRACE(grows_right);
        ASSERT_TRUE(call(preview_of({row}, 56, 1, grows_right)).ok);
        // Step 0 fills the tab and the lock follows directly. The index holds in the second round
        // only because a new update replaces the picture instead of adding to it.
        const OverlayPaint& shackle = window().picture[1];
        ASSERT_EQ(shackle.kind, OverlayPaint::Kind::RoundRect);
        // gx = right − 6 − 1 = 49 growing right, else left + 6 = 6.
        EXPECT_EQ(shackle.rect.left, grows_right ? 49 - 2 : 6 - 2);
    }
}

TEST_F(RailWidthPreviewTest, TheReleasedButtonsHideItOnTheSecondTick) {
    desktop->set_buttons({.left = true});
    ASSERT_TRUE(call(preview_of({base_row()})).ok);
    // Three timer periods pass with the left button down, and none of them may count towards
    // hiding.
    desktop->advance(750 * 3);
    EXPECT_TRUE(shown()) << "held buttons keep it";
    desktop->set_buttons({});
    desktop->advance(750);
    EXPECT_TRUE(shown()) << "the first tick after the release";
    // The second tick in a row without a button hides the overlay and also stops the timer, so
    // nothing keeps ticking for a hidden preview.
    desktop->advance(750);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(desktop->timer_armed(std::string(kPreviewOverlay), 1));
}

TEST_F(RailWidthPreviewTest, ADrawingFailureLeavesItHidden) {
    overlays->fail("set_region", "no shape");
    const auto outcome = call(preview_of({base_row()}));
    // The reply is the command's own text; the fake's "no shape" is not passed on.
    EXPECT_EQ(outcome.value, Json("无法设置页签预览轮廓"));
    EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace quorvelle::windows
