#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/window_system.h"
#include "util/result.h"
#include "windows/dock_state.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

inline constexpr std::string_view kWindowMissing = "窗口不存在：{}";
inline constexpr std::string_view kMonitorUnreadable = "无法读取屏幕范围";
inline constexpr std::string_view kTopRegionFailed = "无法创建顶部页签区域";

// What every docking operation works on.
struct Docking {
    platform::WindowSystem& ws;
    WindowPolicy& policy;
    DockState& dock;
};

// The measurements the web side reads, in the order of the reply.
struct WidgetMetrics {
    double left = 0;
    double top = 0;
    int physical_left = 0;
    int physical_top = 0;
    int client_left_gap = 0;
    int client_right_gap = 0;
    double width = 0;
    double height = 0;
    double work_left = 0;
    double work_top = 0;
    double work_width = 0;
    double work_height = 0;
    double scale_factor = 1;
    bool cursor_inside = false;
    bool minimized = false;
    bool cursor_in_rail_gap = false;
    bool left_button_down = false;
    bool any_button_down = false;
    bool near_right_edge = false;
    bool near_left_edge = false;
    std::optional<bool> native_dock_collapsed;
};

// The reply text, keys in their fixed order.
[[nodiscard]] std::string widget_metrics_json(const WidgetMetrics& metrics);

// max(dpi, 96) / 96; a DPI below 97 counts as 96.
[[nodiscard]] double scale_of_dpi(unsigned dpi);
// round(4 × scale) physical pixels.
[[nodiscard]] int edge_margin(double scale);

// Logical widths of the rail: 144 for the side rails, else the side rail's width.
[[nodiscard]] double rail_extent(const WindowPolicy& policy, RailPlacement p);
// The logical width at or below which a window counts as collapsed: 160 for "rail", 158 for
// "left-rail", the side rail's width + 4 otherwise.
[[nodiscard]] double collapsed_tab_width(const WindowPolicy& policy, RailPlacement p);
// The physical client width of the collapsed tab at scale s.
[[nodiscard]] int collapsed_tab_pixels(const WindowPolicy& policy, RailPlacement p, double s);

// The monitor with most of the rectangle, else the nearest one ("无法读取屏幕范围" when there is none).
[[nodiscard]] Result<platform::Monitor> nearest_monitor(const platform::WindowSystem& ws,
                                                        const platform::PixelRect& rect);

[[nodiscard]] platform::PixelRect docked_rect(const platform::PixelRect& work, int top, int width, int height,
                                              RailPlacement p);
[[nodiscard]] platform::PixelRect top_docked_rect(const platform::PixelRect& work, int left, int width,
                                                  int height);
// A window's outer rectangle, client rectangle and client origin, read in that order.
struct ClientFrame {
    platform::PixelRect rect;
    platform::PixelRect client;
    platform::PixelPoint origin;
};
[[nodiscard]] Result<ClientFrame> read_client_frame(const platform::WindowSystem& ws, std::string_view label);

// The window x that puts the client area's left (right) edge on `edge`.
[[nodiscard]] Result<int> align_client_left(const platform::WindowSystem& ws, std::string_view label, int edge);
[[nodiscard]] Result<int> align_client_right(const platform::WindowSystem& ws, std::string_view label, int edge,
                                             int width);
// Shifts the window so that its client area's right edge lies on `edge`.
[[nodiscard]] Result<> settle_client_right(platform::WindowSystem& ws, std::string_view label, int edge);

struct TabSpan {
    int x = 0;
    int width = 0;
};
// The outer x and width of the collapsed tab window.
[[nodiscard]] Result<TabSpan> tab_region_rect(const Docking& d, std::string_view label, int work_left,
                                              int work_right, double scale, RailPlacement p);

// The window has a region no taller than ceil(ui scale × 40 × scale).
[[nodiscard]] bool top_tab_collapsed(const platform::WindowSystem& ws, std::string_view label, double ui_scale);
// Shapes the window to the top strip of its client area.
[[nodiscard]] Result<> apply_top_rail_region(const Docking& d, std::string_view label);
[[nodiscard]] bool is_docked_collapsed(const Docking& d, std::string_view label, RailPlacement p);

// The point is in the window and our window under it is this one.
[[nodiscard]] bool cursor_over_window(const platform::WindowSystem& ws, std::string_view label,
                                      platform::PixelPoint point);
[[nodiscard]] bool cursor_in_rail_gap(const Docking& d, std::string_view label, platform::PixelPoint point);
// A move or size loop, an interactive resize, or a mouse button held.
[[nodiscard]] bool pointer_interaction_active(const Docking& d);

[[nodiscard]] Result<WidgetMetrics> sample_dock_state(const Docking& d, std::string_view label);
// Asks the desktop to repaint the parts of `old_rect` the window no longer covers.
void redraw_uncovered_area(platform::WindowSystem& ws, std::string_view label, const platform::PixelRect& old_rect);

[[nodiscard]] bool is_window_offscreen(const Docking& d, std::string_view label);
// Brings a window no monitor shows back to the edge of placement p (the collapsed tab flush with it).
void restore_offscreen_tab(const Docking& d, std::string_view label, RailPlacement p, bool on_top, bool show);
// Places the window expanded at the edge of p and returns its metrics.
[[nodiscard]] Result<WidgetMetrics> dock_window_to_edge(const Docking& d, std::string_view label, RailPlacement p,
                                                        double width, double height, bool on_top, bool show);

// "窗口不存在：{label}"
[[nodiscard]] std::string window_missing(std::string_view label);
[[nodiscard]] platform::ZBand band_for(bool on_top);

[[nodiscard]] commands::Command widget_metrics_command();

}  // namespace quorvelle::windows
