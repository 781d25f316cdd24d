/*
 * Pins how build_rail_tab_shapes turns a list of tabs into a region of whole pixels, or into an
 * error text. Each tab is left, top, width and height followed by corner radii; after the list
 * come two scale factors, an x and a y offset and a mode number. Simple results are compared
 * rectangle by rectangle, rounded ones through mask, which draws the region as text so that a
 * mismatch reads as a picture. Since mask cuts off whatever lies outside its grid, bounds checks
 * the outer extent separately.
 */
#include "windows/rail_tab_shapes.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelle::windows {
namespace {

// The region as rows of '#' (inside) and '.' over [0, width) × [0, height).
std::vector<std::string> mask(const platform::Region& region, int width, int height) {
    std::vector<std::string> rows(height, std::string(width, '.'));
    // Both loops are clamped to the grid, so a rectangle that sticks out is cut instead of
    // indexing past a row.
    for (const auto& r : region)
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y)
            for (int x = std::max(r.left, 0); x < std::min(r.right, width); ++x) {
                // The rectangles of a region must be disjoint: a pixel that is already '#' was
                // covered by an earlier one.
                EXPECT_EQ(rows[y][x], '.') << "rectangles overlap at " << x << "," << y;
                rows[y][x] = '#';
            }
    return rows;
}

// Needs a region with at least one rectangle, because front() is the starting box that the others
// widen.
platform::PixelRect bounds(const platform::Region& region) {
    platform::PixelRect box = region.front();
    for (const auto& r : region)
        box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
               std::max(box.bottom, r.bottom)};
    return box;
}

TEST(BuildRailTabShapes, RefusesShapesOutsideTheirRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One broken rule per entry: no tab, 257 tabs, seven numbers, nine numbers, NaN, infinity,
    // zero width, negative height, a negative radius, and a short record behind a valid one. The
    // last shows that checking does not stop at the first tab.
    const std::vector<std::vector<TabShape>> refused = {
        {},
        std::vector<TabShape>(257, TabShape{0, 0, 10, 10, 0, 0, 0, 0}),
        {{0, 0, 10, 10, 0, 0, 0}},
        {{0, 0, 10, 10, 0, 0, 0, 0, 0}},
        {{nan, 0, 10, 10, 0, 0, 0, 0}},
        {{0, 0, 10, 10, 0, std::numeric_limits<double>::infinity(), 0, 0}},
        {{0, 0, 0, 10, 0, 0, 0, 0}},
        {{0, 0, 10, -1, 0, 0, 0, 0}},
        {{0, 0, 10, 10, -0.5, 0, 0, 0}},
        {{0, 0, 10, 10, 0, 0, 0, 0}, {0, 0, 10, 10, 0, 0, 0}},
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        auto built = build_rail_tab_shapes(refused[i], 1, 1, 0, 0, 0);
        ASSERT_FALSE(built) << "case " << i;
        EXPECT_EQ(built.error(), "页签绘制范围无效") << "case " << i;
    }
    // 256 tabs still pass, so the limit lies exactly between this call and the 257 above.
    EXPECT_TRUE(build_rail_tab_shapes(std::vector<TabShape>(256, TabShape{0, 0, 10, 10, 0, 0, 0, 0}), 1, 1, 0, 0, 0));
}

TEST(BuildRailTabShapes, ScalesOutwardsToWholePixelsAndOffsets) {
    // x 1 → floor(1.5) = 1, x + width 11 → ceil(16.5) = 17.
    auto built = build_rail_tab_shapes({{1, 2, 10, 4, 0, 0, 0, 0}}, 1.5, 1.5, 0, 0, 2);
    ASSERT_TRUE(built);
    // Vertically 2 × 1.5 = 3 and (2 + 4) × 1.5 = 9 need no rounding. With zero radii the result is
    // a single plain rectangle, even in mode 2.
    EXPECT_EQ(*built, (platform::Region{{1, 3, 17, 9}}));
    // The offset moves the scaled rectangle without resizing it: 1 + 5 = 6, 3 − 3 = 0, 17 + 5 =
    // 22, 9 − 3 = 6.
    auto offset = build_rail_tab_shapes({{1, 2, 10, 4, 0, 0, 0, 0}}, 1.5, 1.5, 5, -3, 2);
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, (platform::Region{{6, 0, 22, 6}}));
}

TEST(BuildRailTabShapes, ARadiusAboveHalfTheHeightIsHalved) {
    // Radius 50 on a 10 × 10 tab is 5: a round end, the same as asking for half the height.
    auto huge = build_rail_tab_shapes({{0, 0, 10, 10, 50, 50, 50, 50}}, 1, 1, 0, 0, 0);
    auto half = build_rail_tab_shapes({{0, 0, 10, 10, 5, 5, 5, 5}}, 1, 1, 0, 0, 0);
    // The control: without a radius that gives a different region, a build that ignored radii
    // would pass the equality too.
    auto less = build_rail_tab_shapes({{0, 0, 10, 10, 4, 4, 4, 4}}, 1, 1, 0, 0, 0);
    ASSERT_TRUE(huge && half && less);
    EXPECT_EQ(*huge, *half);
    EXPECT_NE(*huge, *less);
    EXPECT_EQ(mask(*huge, 10, 10), (std::vector<std::string>{"...####...", ".########.", ".########.", "##########",
                                                              "##########", "##########", "##########", ".########.",
                                                              ".########.", "...####..."}));
}

TEST(BuildRailTabShapes, ASubPixelRadiusLeavesTheCornerSquare) {
    // 0.4 × 1 rounds to 0 horizontally: the top-left corner stays square, the others are cut.
    auto built = build_rail_tab_shapes({{0, 0, 10, 10, 0.4, 3, 0, 0}}, 1, 1, 0, 0, 0);
    ASSERT_TRUE(built);
    const auto rows = mask(*built, 10, 10);
    EXPECT_EQ(rows[0].front(), '#');
    // The second radius, 3, belongs to the top-right corner. The last two are 0, which is why the
    // bottom row is full.
    EXPECT_EQ(rows[0].back(), '.');
    EXPECT_EQ(rows[9], "##########");
}

TEST(BuildRailTabShapes, TabsUniteIntoOneRegion) {
    auto built = build_rail_tab_shapes({{0, 0, 4, 4, 0, 0, 0, 0}, {2, 2, 4, 4, 0, 0, 0, 0}}, 1, 1, 0, 0, 0);
    ASSERT_TRUE(built);
    EXPECT_EQ(mask(*built, 6, 6), (std::vector<std::string>{"####..", "####..", "######", "######", "..####",
                                                             "..####"}));
    // mask would hide pixels beyond 6 × 6; the bounding box shows there are none.
    EXPECT_EQ(bounds(*built), (platform::PixelRect{0, 0, 6, 6}));
}

TEST(BuildRailTabShapes, GoldenMaskOfExactCorners) {
    auto built = build_rail_tab_shapes({{0, 0, 12, 10, 4, 4, 4, 4}}, 1, 1, 0, 0, 0);
    ASSERT_TRUE(built);
    // Radius 4 takes two pixels from the outermost row and one from the next, alike at all four
    // corners.
    EXPECT_EQ(mask(*built, 12, 10), (std::vector<std::string>{
                                        "..########..", ".##########.", "############", "############", "############", "############",
                                        "############", "############", ".##########.", "..########..",
                                    }));
}

// Mode 2 grows the ellipses by 2 on the left and top and by 3 on the right and bottom: the corners are
// cut less, the right and bottom ones least.
TEST(BuildRailTabShapes, GoldenMaskOfEnlargedCorners) {
    auto built = build_rail_tab_shapes({{0, 0, 24, 20, 10, 10, 10, 10}}, 1, 1, 0, 0, 2);
    ASSERT_TRUE(built);
    // The top row loses 3 pixels on the left and 2 on the right, the bottom row 2 and 1, so no two
    // neighbouring corners match.
    EXPECT_EQ(mask(*built, 24, 20), (std::vector<std::string>{
                                        "...###################..", "..#####################.", ".#######################",
                                        "########################", "########################", "########################",
                                        "########################", "########################", "########################",
                                        "########################", "########################", "########################",
                                        "########################", "########################", "########################",
                                        "########################", "########################", "########################",
                                        ".#######################", "..#####################.",
                                    }));
}

}  // namespace
}  // namespace quorvelle::windows
