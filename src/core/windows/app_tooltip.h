#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/overlay_windows.h"
#include "platform/window_system.h"

namespace quorvelle::windows {

inline constexpr std::string_view kTooltipInvalid = "无效的提示内容";
inline constexpr std::size_t kTooltipMaxBytes = 2000;
inline constexpr std::size_t kTooltipMaxCharacters = 200;
inline constexpr unsigned kTooltipShowMs = 1500;
inline constexpr std::string_view kTooltipFont = "Segoe UI";

// The text as shown (its first 200 characters), or "无效的提示内容" for a point that is not finite or
// a text over 2000 bytes.
[[nodiscard]] Result<std::string> tooltip_text(std::string_view text, double x, double y);

// One tooltip window per owner; main thread only.
class AppTooltips {
  public:
    AppTooltips(platform::WindowSystem& ws, platform::OverlayWindows& overlays) : ws_(ws), overlays_(overlays) {}

    // Shows the text left of the owner's point (CSS pixels from its top-left corner); a request for a
    // point the pointer has left hides the owner's tooltip instead. Failures end it quietly.
    void show(std::string_view owner, const std::string& text, double x, double y, std::uint32_t bg,
              std::uint32_t fg);
    void hide(std::string_view owner);

    // "tooltip:{owner}"
    [[nodiscard]] static std::string overlay_name(std::string_view owner);

  private:
    struct Entry {
        std::uint32_t bg = 0x252525;
        std::uint32_t fg = 0xFFFFFF;
    };
    platform::WindowSystem& ws_;
    platform::OverlayWindows& overlays_;
    std::map<std::string, Entry, std::less<>> entries_;
};

[[nodiscard]] std::shared_ptr<AppTooltips> app_tooltips(commands::AppHandle& app);

// Face names: no empty names and no vertical variants ("@"), sorted by their lower-case forms (stable),
// a name equal to the one before it but for ASCII letter case dropped.
[[nodiscard]] std::vector<std::string> sorted_font_names(std::vector<std::string> names);

[[nodiscard]] commands::Command show_app_tooltip_command();
[[nodiscard]] commands::Command hide_app_tooltip_command();
[[nodiscard]] commands::Command list_system_fonts_command();

}  // namespace quorvelle::windows
