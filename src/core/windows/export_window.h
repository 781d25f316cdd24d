#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

inline constexpr std::string_view kExportLabel = "export";
inline constexpr std::string_view kExportNotReady = "导出窗口尚未就绪";
inline constexpr std::string_view kMainPanelUnavailable = "主面板不可用";
inline constexpr std::uint64_t kExportShowHoldMs = 8000;
inline constexpr std::uint64_t kExportHideHoldMs = 4000;

// A window command's answer: null, or the failure's text.
[[nodiscard]] commands::CommandResult window_command_reply(const Result<>& result);

// The desktop's clock when one is registered, else the system's.
[[nodiscard]] std::optional<std::uint64_t> window_clock_ms(commands::AppHandle& app);

// Sets the flag; true also holds the docked panel expanded for 8 s.
void set_export_window_open(WindowPolicy& policy, bool value, std::optional<std::uint64_t> now);
// What a hide and the system's close do: the window hidden (when it exists), the flag cleared and the
// panel held for 4 s. A failing hide changes nothing.
[[nodiscard]] Result<> hide_export(platform::AuxiliaryWindows& windows, WindowPolicy& policy,
                                   std::optional<std::uint64_t> now);
// The main-thread work of `show_export_window` after the store check.
[[nodiscard]] Result<> show_export(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                   WindowPolicy& policy);

[[nodiscard]] commands::Command show_export_window_command();
[[nodiscard]] commands::Command hide_export_window_command();
[[nodiscard]] commands::Command minimize_export_window_command();
[[nodiscard]] commands::Command set_export_active_command();

}  // namespace quorvelle::windows
