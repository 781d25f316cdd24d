#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kSettingsOpenCancelled = "设置打开已取消";
inline constexpr std::string_view kSettingsAttemptInvalid = "设置打开标识无效";
inline constexpr std::string_view kSettingsPageInvalid = "设置分类无效";
inline constexpr std::string_view kCloudSyncClosed = "云同步暂未开放";
inline constexpr std::string_view kSettingsCloseTimedOut = "设置窗口暂时没有响应，请重试关闭。";

// The latest open attempt of the main panel. Registered by the first open that passes its checks.
struct SettingsAttempt {
    std::mutex mutex;
    std::optional<std::string> pending;
};

// 1 to 128 ASCII letters, digits and "-".
[[nodiscard]] bool valid_settings_attempt(std::string_view attempt);
// None for an accepted page, else the refusal.
[[nodiscard]] std::optional<std::string_view> settings_page_refusal(std::string_view page);

// Swaps the hold and tells "main" when it changed; false clears the dialog hold first. Nothing
// without a window policy.
void set_settings_panel_hold(commands::AppHandle& app, bool value);
// After a native dialog of `label` returned: keeps the docked panel expanded until the next press
// outside it. Only for a visible, not minimised, expanded "main".
void hold_main_panel_for_dialog(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                std::string_view label);

// The main-thread halves of the open and the cancel (the commands post them).
[[nodiscard]] commands::CommandResult open_settings_window(commands::AppHandle& app,
                                                           platform::AuxiliaryWindows& windows,
                                                           std::optional<std::string> page,
                                                           const std::string& attempt);
[[nodiscard]] commands::CommandResult cancel_settings_open(commands::AppHandle& app,
                                                           platform::AuxiliaryWindows& windows,
                                                           const std::string& attempt);

[[nodiscard]] commands::Command show_settings_window_command();
[[nodiscard]] commands::Command cancel_settings_window_open_command();
[[nodiscard]] commands::Command close_settings_window_command();
[[nodiscard]] commands::Command settings_panel_hold_command();

}  // namespace quorvelle::windows
