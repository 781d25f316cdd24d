#pragma once

#include <map>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "shell/shortcut_settings.h"
#include "util/result.h"

namespace quorvelle::shell {

inline constexpr std::string_view kShortcutSettingsInvalid = "快捷键设置不正确";
inline constexpr std::string_view kShortcutSettingsUnavailable = "快捷键设置暂时不可用";
inline constexpr std::string_view kShortcutSaveFailedTemplate = "快捷键未能保存：{}";
inline constexpr std::string_view kShortcutRestoreFailedTemplate = "；恢复原快捷键失败：{}";
inline constexpr std::string_view kShortcutLostText = "快捷键未能恢复，请重新设置组合";
inline constexpr std::string_view kShortcutsChangedEvent = "tivelark-shortcuts-changed";

// Limits on what a change may carry.
inline constexpr std::size_t kMaxShortcutBindings = 64;
inline constexpr std::size_t kMaxShortcutIdBytes = 40;
inline constexpr std::size_t kMaxShortcutCombinationBytes = 60;

// A copy of the current settings; "快捷键设置暂时不可用" when the lock is poisoned.
[[nodiscard]] Result<ShortcutSettings> read_shortcut_settings(ShortcutSettingsState& state);

// Takes `bindings` as the new settings: checks the limits and the three global combinations, swaps the
// registrations of the changed actions (none while recording is paused), saves "shortcuts.json" through
// "shortcuts.json.tmp" and emits "tivelark-shortcuts-changed" to every window. A failure leaves the file
// and the stored bindings as they were, registers the old combinations again and marks in `errors` each
// one the system did not take back. Also the body of the device-settings restore.
[[nodiscard]] Result<ShortcutSettings> set_shortcut_settings(ShortcutSettingsState& state,
                                                             commands::AppHandle& app,
                                                             const std::map<std::string, std::string>& bindings);

// Pauses (true) or resumes (false) the global shortcuts while the settings page records a combination.
// Pausing unregisters every registered one (all or none); resuming registers them again, records each
// refusal in `errors`, emits "tivelark-shortcuts-changed" and fails with the refusals joined by "；".
[[nodiscard]] Result<> set_shortcut_recording(ShortcutSettingsState& state, commands::AppHandle& app,
                                              bool active);

[[nodiscard]] commands::Command get_shortcut_settings_command();
[[nodiscard]] commands::Command set_shortcut_settings_command();
[[nodiscard]] commands::Command set_shortcut_recording_command();

}  // namespace quorvelle::shell
