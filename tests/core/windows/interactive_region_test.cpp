/*
 * Sends the interactive region commands to a fake desktop and checks the region left on the main
 * window. The fixture gives that window an old region first, so a test can tell an applied shape
 * from a skipped one. A region request ends in one of three ways here: "true" when the shape was
 * applied, "false" when the measurement did not fit the window at that moment, or an error with a
 * text. The later tests read what is kept beside the region, such as rail shapes, hover gaps and
 * the collapsed tab, and what was logged about the rail.
 */
#include "windows/interactive_region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/diagnostics.h"
#include "docking_fixture.h"

namespace quorvelle::windows {
namespace {

using platform::PixelRect;
using platform::Region;

// Keeps the events in call order. The name is copied into a string, because a string_view may not
// outlive the call.
struct RecordedDiagnostics : commands::Diagnostics {
    void log_event(std::string_view name, const nlohmann::json& context) override {
        events.push_back({std::string(name), context});
    }
    std::vector<std::pair<std::string, nlohmann::json>> events;
};

// Differs from the regions expected after a successful call, so finding it afterwards shows that
// nothing was applied.
const Region kOldRegion{{0, 0, 10, 10}};

// The default window is 500 by 600 px at 96 DPI, where one CSS px covers one window pixel.
struct RegionFixture : DockingFixture {
    explicit RegionFixture(PixelRect rect = {1420, 100, 1920, 700}, unsigned dpi = 96) {
        auto& main = desktop->add("main", rect);
        main.dpi = dpi;
        main.region = kOldRegion;
        // The pointer is converted to the interface type before the registry gets it, while the
        // fixture keeps the derived one to read the events. It is already set here, since member
        // initializers run before the constructor body.
        app.registry.manage(std::shared_ptr<commands::Diagnostics>(diagnostics));
    }

    // Lays the extra keys over a complete set of arguments, so a test names just what differs from
    // a hidden left rail, 56 wide and reaching from 10 to 210. An empty extra leaves these
    // defaults as they are.
    Answer region(commands::Json extra, const std::string& caller = "main") {
        commands::Json args{{"label", "main"},       {"railTop", 10},         {"railHeight", 200},
                            {"railWidth", 56},       {"panelVisible", false}, {"railOnRight", false}};
        for (auto& [key, value] : extra.items())
            args[key] = value;
        return call("set_window_interactive_region", args, caller);
    }

    [[nodiscard]] std::optional<Region> shape() { return desktop->window("main").region; }

    std::shared_ptr<RecordedDiagnostics> diagnostics = std::make_shared<RecordedDiagnostics>();
};

TEST(InteractiveRegion, RegionsFollowTheRailAndTheScale) {
    struct Case {
        std::string name;
        PixelRect window;
        unsigned dpi;
        commands::Json args;
        // Rectangles are left, top, right, bottom, while the rail and floatingBounds are given as
        // position and size: {50, 40, 200, 100} ends at 250, 140. A shown side rail overlaps the
        // panel by 6 scaled px. On the right the rail starts at 500 - 56 = 444 and the panel ends
        // at 450; at 144 DPI a rail of 60 px lets the panel start at 60 - 9 = 51.
        Region expected;
    };
    // With viewportWidth 250 in a 500 px window the horizontal scale is 2, so 10 becomes 20, but
    // the height still follows the DPI: 100 × 1.5 = 150. A hidden rail on the right is 56 × 1.5 +
    // 12 × 1.5 = 102 wide. In the last row 1.25 × 400 = 500 is 2 px short of 502, which is
    // accepted, and the rail becomes 56 × 502 / 400 = 70.28, rounded up to 71.
    const std::vector<Case> cases{
        {"a hidden rail on the left", {1420, 100, 1920, 700}, 96, {}, {{0, 10, 56, 210}}},
        {"144 DPI without a viewport width: 10 CSS px cover 15", {1420, 100, 1920, 700}, 144,
         {{"railWidth", 10}, {"railTop", 0}, {"railHeight", 100}}, {{0, 0, 15, 150}}},
        {"the viewport width sets the scale", {1420, 100, 1920, 700}, 144,
         {{"railWidth", 10}, {"railTop", 0}, {"railHeight", 100}, {"viewportWidth", 250}}, {{0, 0, 20, 150}}},
        {"a hidden rail with the rail on the right is 12 scaled px wider", {1420, 100, 1920, 700}, 144,
         {{"railOnRight", true}, {"railLeft", 0}, {"railTop", 0}, {"railHeight", 100}}, {{0, 0, 102, 150}}},
        {"a shown rail at the left with the panel column overlapping it by 6 px", {1420, 100, 1920, 700}, 96,
         {{"panelVisible", true}}, {{0, 10, 56, 210}, {50, 0, 500, 600}}},
        {"a shown rail at the right with the panel column overlapping it", {1420, 100, 1920, 700}, 96,
         {{"panelVisible", true}, {"railOnRight", true}}, {{444, 10, 500, 210}, {0, 0, 450, 600}}},
        {"at 1.5 the overlap is ceil(9)", {1420, 100, 1920, 700}, 144,
         {{"panelVisible", true}, {"railWidth", 40}, {"railTop", 0}, {"railHeight", 100}},
         {{0, 0, 60, 150}, {51, 0, 500, 600}}},
        {"a hidden top rail is its strip and the floating layer", {600, 0, 1300, 600}, 96,
         {{"railHorizontal", true}, {"railLeft", 100}, {"railWidth", 300}, {"railTop", 0}, {"railHeight", 32},
          {"floatingBounds", {50, 40, 200, 100}}},
         {{100, 0, 400, 34}, {50, 40, 250, 140}}},
        {"a shown top rail is the whole client", {600, 0, 1300, 600}, 96,
         {{"railHorizontal", true}, {"panelVisible", true}}, {{0, 0, 700, 600}}},
        {"viewportScale 1.25 × 400 against 502 applies", {1420, 100, 1922, 700}, 96,
         {{"viewportScale", 1.25}, {"viewportWidth", 400}, {"railTop", 0}, {"railHeight", 100}},
         {{0, 0, 71, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own fixture, so no region from an earlier row can satisfy the check.
        RegionFixture f(c.window, c.dpi);
        const auto answer = f.region(c.args);
        EXPECT_EQ(answer.text, "true");
        EXPECT_EQ(f.shape(), std::optional<Region>(c.expected));
    }
}

// A measurement that no longer matches the window would cut the wrong shape, so it is skipped with
// "false" and not reported as an error.
TEST(InteractiveRegion, StaleOrUnfitMeasurementsKeepTheOldRegion) {
    struct Case {
        std::string name;
        PixelRect window;
        commands::Json args;
    };
    // Three pixels of difference are too many where two were accepted above: 1.25 × 400 = 500
    // fails against 1923 - 1420 = 503. A 56 px rail in a window of 1476 - 1420 = 56 px leaves no
    // room for the panel.
    const std::vector<Case> cases{
        {"viewport 3 px off", {1420, 100, 1920, 700}, {{"viewportScale", 1}, {"viewportWidth", 503}}},
        {"viewport height 3 px off", {1420, 100, 1920, 700}, {{"viewportScale", 1}, {"viewportHeight", 597}}},
        {"viewportScale 1.25 × 400 against 503", {1420, 100, 1923, 700},
         {{"viewportScale", 1.25}, {"viewportWidth", 400}}},
        {"a shown rail as wide as the window", {1420, 100, 1476, 700}, {{"panelVisible", true}}},
        {"a shown rail wider than the side rail allows", {1420, 100, 1920, 700},
         {{"panelVisible", true}, {"railWidth", 65}}},
        {"shown shapes far from their edge", {1420, 100, 1920, 700},
         {{"panelVisible", true}, {"railLeft", 20}, {"railShapes", {{20, 10, 40, 30, 4, 4, 4, 4}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionFixture f(c.window);
        EXPECT_EQ(f.region(c.args).text, "false");
        EXPECT_EQ(f.shape(), std::optional<Region>(kOldRegion));
    }
    // The state is advanced directly, without a button or a prepare command. Prepared is already
    // enough to hold the region back, before any sizing begins.
    RegionFixture resizing;
    (void)resizing.dock->advance_main_resize(MainResizeState::Idle, MainResizeState::Prepared);
    EXPECT_EQ(resizing.region({}).text, "false");
    RegionFixture moving;
    // The transition ends 500 ms after the fake clock's start, so it is still running when the
    // region arrives.
    moving.policy->transition_until_ms = fakes::FakeWindowSystem::kEpochStartMs + 500;
    EXPECT_EQ(moving.region({}).text, "false");
    EXPECT_EQ(moving.shape(), std::optional<Region>(kOldRegion));
}

TEST(InteractiveRegion, BadInputIsRefusedWithItsTextAndNothingChanges) {
    struct Case {
        std::string name;
        commands::Json args;
        std::string text;
    };
    const std::vector<Case> cases{
        {"a retained viewport with the panel shown", {{"retainSideRailViewport", true}, {"panelVisible", true}},
         "收起页签缺少有效的窗口交互区域"},
        {"a retained viewport without shapes", {{"retainSideRailViewport", true}}, "收起页签缺少有效的窗口交互区域"},
        {"railTop -1", {{"railTop", -1}}, "窗口交互区域参数无效"},
        {"railWidth 0", {{"railWidth", 0}}, "窗口交互区域参数无效"},
        {"railHeight 0", {{"railHeight", 0}}, "窗口交互区域参数无效"},
        {"three floating numbers", {{"railHorizontal", true}, {"floatingBounds", {1, 2, 3}}}, "无效的便签浮层尺寸"},
        {"a floating layer without height", {{"railHorizontal", true}, {"floatingBounds", {1, 2, 3, 0}}},
         "无效的便签浮层尺寸"},
        {"a shape of 7 numbers", {{"railShapes", {{0, 0, 10, 10, 1, 1, 1}}}}, "页签绘制范围无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionFixture f;
        // The caller is another window than the labelled one, and the argument texts still come
        // back, so the arguments decide the refusal here.
        const auto answer = f.region(c.args, "settings");
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.text);
        EXPECT_EQ(f.shape(), std::optional<Region>(kOldRegion));
    }

    RegionFixture f;
    // A failure of the window system must reach the caller with its own text and leave the earlier
    // region in place.
    f.desktop->fail("set_region", "XShape refused");
    const auto refused = f.region({});
    EXPECT_EQ(refused.value, "XShape refused");
    // The malformed calls below reuse this fixture and must not fail because of the injected
    // error.
    f.desktop->heal("set_region");
    EXPECT_EQ(f.shape(), std::optional<Region>(kOldRegion));

    // Wrong types and a gap of three numbers are refused with a message that is checked only for
    // the word "invalid", unlike the fixed texts above.
    for (const commands::Json& malformed :
         {commands::Json{{"railHoverGaps", {{1, 2, 3}}}}, commands::Json{{"railShapes", "tabs"}},
          commands::Json{{"floatingBounds", {1, "2", 3, 4}}}, commands::Json{{"railTop", "10"}}}) {
        SCOPED_TRACE(malformed.dump());
        const auto answer = f.region(malformed);
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.text.find("invalid"), std::string::npos);
    }
    // The other arguments are complete and in range, which leaves the unknown label as the reason
    // for the error.
    const auto missing = f.call("set_window_interactive_region",
                                {{"label", "nope"}, {"railTop", 0}, {"railHeight", 1}, {"railWidth", 1},
                                 {"panelVisible", false}, {"railOnRight", false}});
    EXPECT_EQ(missing.value, "窗口不存在：nope");
}

TEST(InteractiveRegion, AShownRailRecordsItsShapesAndAtMost256HoverGaps) {
    RegionFixture f;
    // The limit counts the entries read, not the ones stored. This one takes the first of 256
    // places, so 255 rows follow, i = 0 to 254, and the last stored gap starts at 254. Gaps are
    // given by their edges, so left 5 and right 5 enclose nothing.
    std::vector<std::vector<double>> gaps{{5, 5, 5, 50}};  // no width: skipped
    for (int i = 0; i < 257; ++i)
        gaps.push_back({0, double(i), 40, double(i) + 1});
    const auto answer = f.region({{"panelVisible", true},
                                  {"railLeft", 0},
                                  {"railShapes", {{0, 10, 50, 40, 4, 4, 4, 4}}},
                                  {"railHoverGaps", gaps}});
    ASSERT_EQ(answer.text, "true");
    // The accessor takes the lock as an argument and returns a reference, so the lock stays held
    // while the stored shapes are read.
    auto lock = f.dock->lock_rail_tab_shapes();
    const RailTabShapes& stored = f.dock->rail_tab_shapes(lock);
    EXPECT_EQ(stored.window, "main");
    EXPECT_EQ(stored.outer_width, 500);
    ASSERT_EQ(stored.hover_gaps.size(), 255u);
    EXPECT_EQ(stored.hover_gaps.back(), (PixelRect{0, 254, 40, 255}));
}

TEST(InteractiveRegion, ATabModeRegionMakesMainTheCollapsedTab) {
    RegionFixture f;
    f.policy->webview_side_rail_collapse = true;
    // Retaining the viewport needs a hidden panel and at least one shape; the default arguments
    // supply the hidden panel.
    const auto answer = f.region({{"retainSideRailViewport", true}, {"railShapes", {{0, 10, 50, 40, 4, 4, 4, 4}}}});
    EXPECT_EQ(answer.text, "true");
    EXPECT_TRUE(f.dock->is_collapsed_tab_window("main"));
    // An ordinary region without the retained viewport ends the tab state again.
    EXPECT_EQ(f.region({}).text, "true");
    EXPECT_FALSE(f.dock->is_collapsed_tab_window("main"));
    // Clearing removes the region altogether and does not bring back the one from before.
    EXPECT_EQ(f.call("clear_window_interactive_region", {{"label", "main"}}).text, "null");
    EXPECT_EQ(f.shape(), std::nullopt);
}

TEST(RecordRailGeometry, LogsTheRailAgainstTheWindowOnlyForMain) {
    RegionFixture f;
    const commands::Json args{{"label", "main"},       {"railLeft", -1},       {"railWidth", 56},
                              {"viewportWidth", 500}, {"viewportHeight", 600}, {"viewportScale", 1}};
    EXPECT_EQ(f.call("record_rail_geometry", args).text, "null");
    ASSERT_EQ(f.diagnostics->events.size(), 1u);
    // These names refer into the events vector, which may reallocate when the next event is
    // logged, so they are read before another call is made.
    const auto& [name, context] = f.diagnostics->events.front();
    EXPECT_EQ(name, "window.left_rail_geometry");
    // The rail begins at -1, one pixel outside the viewport. With railLeft 0 it spans 0 to 56 of
    // 500 and no longer overflows.
    EXPECT_EQ(context["railOverflowsViewport"], true);
    EXPECT_EQ(context["rail"], nlohmann::json({-1, 56}));
    EXPECT_EQ(context["native"]["outer"], nlohmann::json({1420, 100, 1920, 700}));
    EXPECT_EQ(context["native"]["regionType"], 2);
    EXPECT_EQ(context["native"]["regionBox"], nlohmann::json({0, 0, 10, 10}));
    EXPECT_EQ(context["native"]["workArea"], nlohmann::json({0, 0, 1920, 1040}));

    auto inside = args;
    inside["railLeft"] = 0;
    EXPECT_EQ(f.call("record_rail_geometry", inside).text, "null");
    EXPECT_EQ(f.diagnostics->events.back().second["railOverflowsViewport"], false);

    auto other = args;
    // Label and caller agree here, so the refusal comes from the window not being main.
    other["label"] = "settings";
    EXPECT_EQ(f.call("record_rail_geometry", other, "settings").value, "无效的页签尺寸");
    auto zero = args;
    zero["viewportScale"] = 0;
    EXPECT_EQ(f.call("record_rail_geometry", zero).value, "无效的页签尺寸");
    // Neither refused call logged anything; the two events are those of the accepted calls.
    EXPECT_EQ(f.diagnostics->events.size(), 2u);
}

}  // namespace
}  // namespace quorvelle::windows
