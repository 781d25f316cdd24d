#pragma once

#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "platform/window_system.h"

namespace quorvelle::windows {

inline constexpr std::string_view kTabRegionMissing = "收起页签缺少有效的窗口交互区域";
inline constexpr std::string_view kRegionArgumentsInvalid = "窗口交互区域参数无效";
inline constexpr std::string_view kFloatingBoundsInvalid = "无效的便签浮层尺寸";
inline constexpr std::string_view kRailGeometryInvalid = "无效的页签尺寸";
inline constexpr std::size_t kMaxHoverGaps = 256;

// The hover gaps (CSS pixels, [left, top, right, bottom]) in window pixels: scaled outward, cut to the
// client size, moved by the client offset. Entries that are not finite or have no extent are skipped;
// at most 256 entries are read.
[[nodiscard]] std::vector<platform::PixelRect> interactive_region_rects(const std::vector<std::vector<double>>& gaps,
                                                                        double sx, double sy, int ox, int oy,
                                                                        int client_width, int client_height);

// 1 no rectangles, 2 one rectangle, 3 more; a window without a region counts as its one rectangle.
[[nodiscard]] int region_type(const std::optional<platform::Region>& region);

[[nodiscard]] commands::Command set_window_interactive_region_command();
[[nodiscard]] commands::Command clear_window_interactive_region_command();
[[nodiscard]] commands::Command record_rail_geometry_command();

}  // namespace quorvelle::windows
