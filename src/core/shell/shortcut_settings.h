#pragma once

#include <array>
#include <atomic>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/global_shortcut_facility.h"
#include "store/data_home_paths.h"
#include "util/result.h"

namespace quorvelle::shell {

// Binding ids of the three global shortcuts; the position is the action index.
inline constexpr std::array<std::string_view, 3> kGlobalShortcutIds = {"showPanel", "quickAdd",
                                                                       "quickRecording"};
inline constexpr int kShowPanelAction = 0;
inline constexpr int kQuickAddAction = 1;
inline constexpr int kQuickRecordingAction = 2;

inline constexpr std::string_view kDefaultShowPanel = "Ctrl+Shift+Space";
inline constexpr std::string_view kDefaultQuickAdd = "Ctrl+Shift+Enter";
inline constexpr std::string_view kShortcutSettingsFileName = "shortcuts.json";

inline constexpr std::string_view kShowPanelFormatError = "显示主面板快捷键格式不正确";
inline constexpr std::string_view kQuickAddFormatError = "快速添加快捷键格式不正确";
inline constexpr std::string_view kSameGlobalShortcutsError = "两个全局快捷键不能相同";
inline constexpr std::string_view kQuickRecordingFormatError = "快速录音快捷键格式不正确";
inline constexpr std::string_view kQuickRecordingDuplicateError = "快速录音快捷键与其他全局快捷键重复";
inline constexpr std::string_view kShortcutTakenTemplate = "快捷键被系统或其他应用占用，请更换组合（{}）";

// Parses "Ctrl+Shift+Space" etc.: up to three distinct modifiers "Ctrl", "Alt", "Shift" in any order, then
// one key ("A"-"Z", "0"-"9", "F1"-"F12", "Space", "Enter", "Delete", "ArrowUp", "ArrowDown"). Names are
// case-sensitive; none when malformed.
[[nodiscard]] std::optional<platform::Combination> parse_combination(std::string_view text);

struct ShortcutSettings {
    std::map<std::string, std::string> bindings;
    std::map<std::string, std::string> errors;
};

// {bindings, errors}, keys ascending.
[[nodiscard]] nlohmann::json shortcut_settings_json(const ShortcutSettings& settings);

// Created once at set-up and kept until exit; `recording_paused` changes only while `mutex` is held.
struct ShortcutSettingsState {
    std::filesystem::path path;
    std::mutex mutex;
    ShortcutSettings settings;
    std::atomic<bool> recording_paused{false};
    // A holder that left by an exception, its change stopped halfway; guarded by `mutex`.
    bool poisoned = false;
    // The facility the set-up registered with; it outlives every command call.
    platform::GlobalShortcutFacility* facility = nullptr;
};

// The three combinations in action order. Absent keys take their defaults (quickRecording the picked
// one); a present but empty or malformed text is a format error. The map is not changed.
[[nodiscard]] Result<std::array<platform::Combination, 3>> normalize_shortcut_settings(
    const std::map<std::string, std::string>& bindings);

// The quickRecording text for bindings that have none: the first free "Ctrl+Alt+Shift+…" candidate that is
// neither given combination nor any parsable value of the bindings.
[[nodiscard]] std::string pick_recording_shortcut(const std::map<std::string, std::string>& bindings,
                                                  const platform::Combination& show_panel,
                                                  const platform::Combination& quick_add);

// Registers one combination for an action; a refusal becomes the "please pick another" text with the
// facility's reason.
[[nodiscard]] Result<> register_global_shortcuts(platform::GlobalShortcutFacility& facility,
                                                 const platform::Combination& combination, int action);
// Unregisters one combination; the facility's error text unchanged.
[[nodiscard]] Result<> unregister_global_shortcut(platform::GlobalShortcutFacility& facility,
                                                  const platform::Combination& combination);

// The bindings of a "shortcuts.json" text: its `bindings` object of texts (or the first element of an
// array); none for anything else.
[[nodiscard]] std::optional<std::map<std::string, std::string>> parse_shortcut_bindings(
    std::string_view text);

// The set-up load: reads the file (missing or invalid counts as empty, a map that does not normalise is
// dropped), fills the defaults, registers in action order and records each failure in `errors` under the
// binding id. Fails only when normalising after the defaults fails. The file is not rewritten.
[[nodiscard]] Result<std::shared_ptr<ShortcutSettingsState>> load_shortcut_settings_at_set_up(
    const std::filesystem::path& file, platform::GlobalShortcutFacility& facility);

// "shortcuts.json" in the roaming app data folder; none when no config home can be found.
[[nodiscard]] std::optional<std::filesystem::path> shortcut_settings_path(
    const store::EnvironmentLookup& environment);

}  // namespace quorvelle::shell
