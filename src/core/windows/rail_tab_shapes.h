#pragma once

#include <string_view>
#include <vector>

#include "platform/window_system.h"
#include "util/result.h"

namespace quorvelle::windows {

inline constexpr std::string_view kTabShapesInvalid = "页签绘制范围无效";
inline constexpr std::size_t kMaxTabShapes = 256;

// One rail tab in CSS pixels: x, y, width, height, then the corner radii top-left, top-right,
// bottom-right, bottom-left. Checked by the builder.
using TabShape = std::vector<double>;

// The device-pixel region of `shapes` scaled by (sx, sy) and offset by (ox, oy): each tab's rectangle
// with its rounded corners cut by ellipses enlarged by `corner_mode` pixels (0: exact). Rasterised
// here row by row, so every caller and every platform get the same pixels. "页签绘制范围无效" unless
// there are 1 to 256 shapes of exactly 8 finite numbers with a positive size and radii of 0 or more.
// The region's rectangles are bands: rows with the same spans merged, top to bottom, left to right.
[[nodiscard]] Result<platform::Region> build_rail_tab_shapes(const std::vector<TabShape>& shapes, double sx,
                                                             double sy, int ox, int oy, int corner_mode);

// A float turned into a pixel count: clamped to the signed 32-bit range, NaN giving 0.
[[nodiscard]] int saturate_to_int(double value);

}  // namespace quorvelle::windows
