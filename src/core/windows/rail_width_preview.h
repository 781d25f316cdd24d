#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/overlay_windows.h"
#include "platform/window_system.h"
#include "windows/rail_tab_shapes.h"

namespace quorvelle::windows {

inline constexpr std::string_view kPreviewOverlay = "rail-width-preview";
inline constexpr std::string_view kPreviewRangeInvalid = "无效的页签预览范围";
inline constexpr std::string_view kPreviewMainHidden = "主面板尚未显示";
inline constexpr std::string_view kPreviewOutlineFailed = "无法设置页签预览轮廓";
inline constexpr std::uint8_t kPreviewOpacity = 166;
inline constexpr unsigned kPreviewTickMs = 750;

struct PreviewBadge {
    std::uint8_t count = 1;
    double edge_offset = 0;
    double top = 0;
    double size = 1;
    double font_size = 1;
    std::uint32_t background = 0;
    std::uint32_t foreground = 0;
};

// CSS pixels of the main window's client area; colours 0x00BBGGRR.
struct PreviewRow {
    double anchor = 0;
    double top = 0;
    double height = 1;
    double clip_top = 0;
    double clip_bottom = 1;
    std::vector<double> corners;
    std::uint32_t background = 0;
    std::uint32_t foreground = 0;
    std::string label;
    std::string font_family;
    double font_size = 12;
    std::uint32_t font_weight = 400;
    double padding = 0;
    bool add = false;
    bool locked = false;
    bool group = false;
    std::optional<PreviewBadge> badge;
};

struct RailWidthPreview {
    double width = 0;
    double scale = 1;
    bool grows_right = false;
    std::vector<PreviewRow> rows;
};

// The record as the page sends it; the error is the JSON reader's text.
[[nodiscard]] Result<RailWidthPreview> read_rail_width_preview(const commands::Json& value);

// Where the tabs and badges go: the origin in CSS pixels, the region's shapes (tabs, then badges) and
// the device rectangles the painting fills.
struct PreviewLayout {
    double x0 = 0;
    double y0 = 0;
    std::vector<TabShape> shapes;
    std::vector<platform::PixelRect> tabs;
    std::vector<std::optional<platform::PixelRect>> badges;  // per row
    int width = 0;
    int height = 0;
};

// "无效的页签预览范围" for a record outside its ranges.
[[nodiscard]] Result<PreviewLayout> lay_out_preview(const RailWidthPreview& preview);
[[nodiscard]] std::vector<platform::OverlayPaint> paint_preview(const RailWidthPreview& preview,
                                                               const PreviewLayout& layout);

// The preview window's state and its steps; main thread only.
class RailWidthPreviewer {
  public:
    RailWidthPreviewer(platform::WindowSystem& ws, platform::OverlayWindows& overlays) : ws_(ws), overlays_(overlays) {}
    // None hides the preview. Every failure leaves it hidden.
    [[nodiscard]] Result<> update(const std::optional<RailWidthPreview>& preview);
    void hide();
    // The 750 ms tick: hides on the second tick in a row with no button down.
    void tick();

  private:
    [[nodiscard]] Result<> show(const RailWidthPreview& preview);

    platform::WindowSystem& ws_;
    platform::OverlayWindows& overlays_;
    bool buttons_released_ = false;
};

// The preview of the process, made on first use (its windows live in the registry).
[[nodiscard]] std::shared_ptr<RailWidthPreviewer> rail_width_previewer(commands::AppHandle& app);

[[nodiscard]] commands::Command update_rail_width_preview_command();

}  // namespace quorvelle::windows
