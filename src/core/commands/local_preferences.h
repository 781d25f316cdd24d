#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::commands {

inline constexpr std::string_view kSettingsShapeText = "设置格式无效";
inline constexpr std::string_view kSettingsTooLargeText = "设置内容过大";
// The longest compact JSON text of `settings` that is accepted.
inline constexpr std::size_t kMaxPreferencesBytes = 1048576;

// The device preferences the web side saves apart from the snapshot.
[[nodiscard]] const std::array<std::string_view, 91>& local_preference_keys();

// Merges the preference keys of `settings` into the stored settings of the guarded store, in one
// transaction: a value replaces, null removes, an absent key stays; other keys are ignored. Refuses a
// non-object ("导入数据无效：设置格式无效") and one whose compact text exceeds 1 MiB
// ("导入数据无效：设置内容过大").
[[nodiscard]] Result<> merge_local_preferences(store::Store& store, const Json& settings);

// `save_local_preferences` {`settings`}: inline, only from "main" ("请通过主面板保存设置"), the `AppState`
// (key "state"). Checks that the open data space is still the signed-in account's; replies null.
[[nodiscard]] Command save_local_preferences_command(const SignedInAccount& account);

}  // namespace quorvelle::commands
