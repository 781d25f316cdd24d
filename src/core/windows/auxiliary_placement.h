#pragma once

#include <optional>
#include <string_view>

#include "platform/auxiliary_windows.h"
#include "util/result.h"

namespace quorvelle::windows {

inline constexpr std::string_view kNoTargetMonitor = "无法获取目标显示器的可用区域";
inline constexpr std::string_view kInvalidWindowScale = "窗口尺寸或显示器缩放比例无效";
inline constexpr std::string_view kWorkAreaTooSmall = "屏幕可用区域不足以容纳窗口边框";

// Logical pixels.
struct SizeLimits {
    double min_width = 0;
    double min_height = 0;
    double max_width = 0;
    double max_height = 0;
};

struct AnchorRect {
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;
};

// The monitor holding the screen origin (0, 0); none when there is no such monitor.
[[nodiscard]] std::optional<platform::ScaledMonitor> fallback_monitor(const platform::AuxiliaryWindows& windows);

// The outer position of a window of outer size a × b beside the anchor: left of it `gap` pixels away,
// right of it when the left side leaves the work area, clamped into the work area; tops aligned.
[[nodiscard]] Result<platform::PixelPoint> position_beside_anchor(const AnchorRect& anchor,
                                                                  const platform::PixelRect& work, long long a,
                                                                  long long b, unsigned gap);

// Sizes the window within `limits` on the anchor's monitor, keeping its logical size, and moves it
// beside the anchor. Failures after the monitor was found carry the label: "{label}窗口定位失败：{cause}".
[[nodiscard]] Result<> place_auxiliary_window(platform::AuxiliaryWindows& windows, std::string_view anchor,
                                              std::string_view label, const SizeLimits& limits, unsigned gap);

// Moves the window to the middle of its monitor's work area (the primary monitor when it lies on none),
// keeping its size; a window larger than the work area keeps its left or top edge on the area's edge.
[[nodiscard]] Result<> centre_auxiliary_window(platform::AuxiliaryWindows& windows, std::string_view label);

// Builds the window hidden unless one with its label exists (an existing one is reused).
[[nodiscard]] Result<> ensure_auxiliary_window(platform::AuxiliaryWindows& windows,
                                               const platform::AuxiliaryWindowSpec& spec);

// The windows' attributes.
[[nodiscard]] platform::AuxiliaryWindowSpec export_window_spec();
[[nodiscard]] platform::AuxiliaryWindowSpec settings_window_spec(std::string_view page, std::string_view attempt);
[[nodiscard]] platform::AuxiliaryWindowSpec quick_add_window_spec();
[[nodiscard]] platform::AuxiliaryWindowSpec todo_editor_window_spec();

// Halves away from zero.
[[nodiscard]] long long round_half_away(double value);

}  // namespace quorvelle::windows
