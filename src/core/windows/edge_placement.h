#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/dispatcher.h"
#include "windows/dock_geometry.h"

namespace quorvelle::windows {

inline constexpr std::string_view kPanelResizing = "面板正在调整大小";
inline constexpr unsigned kRailTabTimer = 55840;
inline constexpr unsigned kLeftRailTabTimer = 55841;
inline constexpr unsigned kTabTimerPeriodMs = 200;

struct TabRegionRequest {
    bool expanded = false;
    double width = 0;   // logical
    double height = 0;  // logical
    RailPlacement placement = RailPlacement::Rail;
    bool on_top = true;
    std::optional<std::int64_t> top_rail_left;  // physical x of the top rail
    bool reveal = true;
    bool resize_side_rail = false;
};

// Expands or collapses a window in a rail placement and returns its metrics. A side rail collapsing
// with its recorded tab shapes first gets an empty region, then the tab region 200 ms later, so the
// shrinking page never shows; a refused move gives the window its old region back and leaves no timer.
[[nodiscard]] Result<WidgetMetrics> apply_collapsed_tab_region(const Docking& d, std::string_view label,
                                                               const TabRegionRequest& request);
// Shapes the window to the recorded rail tab shapes, when they belong to it and to this side.
[[nodiscard]] Result<> apply_rail_tab_region(const Docking& d, std::string_view label, RailPlacement p);
void stop_tab_timers(platform::WindowSystem& ws, std::string_view label);
// The delayed tab region of a collapse.
void on_tab_timer(const Docking& d, std::string_view label, unsigned timer_id);
// Removes the window's region and forgets that it was the collapsed tab.
[[nodiscard]] Result<> remove_panel_region(const Docking& d, std::string_view label);

[[nodiscard]] commands::Command dock_window_command();
[[nodiscard]] commands::Command snap_collapsed_window_command();

}  // namespace quorvelle::windows
