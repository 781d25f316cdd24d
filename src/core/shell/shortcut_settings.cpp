#include "shell/shortcut_settings.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "util/result.h"
#include "util/text_files.h"
#include "json/reader.h"
#include "store/data_home_layout.h"

namespace quorvelle::shell {

// A restore's crash journal may replace this file and no other of the shell's.
static_assert(store::kRestorableDeviceFiles[3] == kShortcutSettingsFileName);
namespace {

bool is_key_name(std::string_view key) {
    if (key.size() == 1)
        return (key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9');
    if (key == "Space" || key == "Enter" || key == "Delete" || key == "ArrowUp" || key == "ArrowDown")
        return true;
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        // F1 to F12, without leading zeros.
        if (key[1] < '1' || key[1] > '9')
            return false;
        if (key.size() == 2)
            return true;
        return key[1] == '1' && key[2] >= '0' && key[2] <= '2';
    }
    return false;
}

std::optional<platform::Combination> parse_binding(const std::map<std::string, std::string>& bindings,
                                                   const std::string& id, std::string_view fallback) {
    auto found = bindings.find(id);
    return parse_combination(found == bindings.end() ? fallback : std::string_view(found->second));
}

std::vector<std::string> recording_candidates() {
    std::vector<std::string> out = {"Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+F9", "Ctrl+Alt+Shift+F10"};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        out.push_back(fmt::format("Ctrl+Alt+Shift+{}", letter));
    for (int n = 1; n <= 12; ++n)
        out.push_back(fmt::format("Ctrl+Alt+Shift+F{}", n));
    return out;
}

}  // namespace

std::optional<platform::Combination> parse_combination(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto plus = text.find('+');
        parts.push_back(text.substr(0, plus));
        if (plus == std::string_view::npos)
            break;
        text.remove_prefix(plus + 1);
    }
    platform::Combination combination;
    if (!is_key_name(parts.back()))
        return std::nullopt;
    combination.key = std::string(parts.back());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        bool* flag = parts[i] == "Ctrl"    ? &combination.ctrl
                     : parts[i] == "Alt"   ? &combination.alt
                     : parts[i] == "Shift" ? &combination.shift
                                           : nullptr;
        if (flag == nullptr || *flag)
            return std::nullopt;
        *flag = true;
    }
    return combination;
}

nlohmann::json shortcut_settings_json(const ShortcutSettings& settings) {
    // nlohmann::json keeps object members sorted by key.
    return nlohmann::json{{"bindings", settings.bindings}, {"errors", settings.errors}};
}

Result<std::array<platform::Combination, 3>> normalize_shortcut_settings(
    const std::map<std::string, std::string>& bindings) {
    const std::string show_id(kGlobalShortcutIds[kShowPanelAction]);
    const std::string add_id(kGlobalShortcutIds[kQuickAddAction]);
    const std::string recording_id(kGlobalShortcutIds[kQuickRecordingAction]);

    auto show_panel = parse_binding(bindings, show_id, kDefaultShowPanel);
    if (!show_panel)
        return std::unexpected(std::string(kShowPanelFormatError));
    auto quick_add = parse_binding(bindings, add_id, kDefaultQuickAdd);
    if (!quick_add)
        return std::unexpected(std::string(kQuickAddFormatError));
    if (*show_panel == *quick_add)
        return std::unexpected(std::string(kSameGlobalShortcutsError));

    std::optional<platform::Combination> recording;
    if (auto found = bindings.find(recording_id); found != bindings.end())
        recording = parse_combination(found->second);
    else
        recording = parse_combination(pick_recording_shortcut(bindings, *show_panel, *quick_add));
    if (!recording)
        return std::unexpected(std::string(kQuickRecordingFormatError));
    if (*recording == *show_panel || *recording == *quick_add)
        return std::unexpected(std::string(kQuickRecordingDuplicateError));
    return std::array<platform::Combination, 3>{*show_panel, *quick_add, *recording};
}

std::string pick_recording_shortcut(const std::map<std::string, std::string>& bindings,
                                    const platform::Combination& show_panel,
                                    const platform::Combination& quick_add) {
    std::vector<platform::Combination> taken;
    for (const auto& [id, text] : bindings) {
        if (auto parsed = parse_combination(text))
            taken.push_back(std::move(*parsed));
    }
    const auto candidates = recording_candidates();
    for (const auto& candidate : candidates) {
        auto parsed = parse_combination(candidate);
        if (!parsed || *parsed == show_panel || *parsed == quick_add)
            continue;
        if (std::find(taken.begin(), taken.end(), *parsed) == taken.end())
            return candidate;
    }
    // Two combinations rule out at most two of the first three candidates.
    for (std::size_t i = 0; i < 3; ++i) {
        auto parsed = parse_combination(candidates[i]);
        if (parsed && *parsed != show_panel && *parsed != quick_add)
            return candidates[i];
    }
    return candidates.front();
}

Result<> register_global_shortcuts(platform::GlobalShortcutFacility& facility,
                                   const platform::Combination& combination, int action) {
    auto registered = facility.register_combination(combination, action);
    if (!registered)
        return std::unexpected(fmt::format(fmt::runtime(kShortcutTakenTemplate), registered.error()));
    return {};
}

Result<> unregister_global_shortcut(platform::GlobalShortcutFacility& facility,
                                    const platform::Combination& combination) {
    return facility.unregister_combination(combination);
}

std::optional<std::map<std::string, std::string>> parse_shortcut_bindings(std::string_view text) {
    const auto document = quorvelle::json::parse_text(text, nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    const nlohmann::json* bindings = nullptr;
    if (document.is_object()) {
        auto found = document.find("bindings");
        if (found == document.end())
            return std::nullopt;
        bindings = &*found;
    } else if (document.is_array() && !document.empty()) {
        bindings = &document.front();
    } else {
        return std::nullopt;
    }
    if (!bindings->is_object())
        return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [id, value] : bindings->items()) {
        if (!value.is_string())
            return std::nullopt;
        out.emplace(id, value.get<std::string>());
    }
    return out;
}

Result<std::shared_ptr<ShortcutSettingsState>> load_shortcut_settings_at_set_up(
    const std::filesystem::path& file, platform::GlobalShortcutFacility& facility) {
    auto bindings = parse_shortcut_bindings(util::read_whole_file(file).value_or(std::string()))
                        .value_or(std::map<std::string, std::string>{});
    if (!normalize_shortcut_settings(bindings))
        bindings.clear();
    bindings.try_emplace(std::string(kGlobalShortcutIds[kShowPanelAction]), kDefaultShowPanel);
    bindings.try_emplace(std::string(kGlobalShortcutIds[kQuickAddAction]), kDefaultQuickAdd);
    const std::string recording_id(kGlobalShortcutIds[kQuickRecordingAction]);
    if (!bindings.contains(recording_id)) {
        auto first = normalize_shortcut_settings(bindings);
        if (!first)
            return std::unexpected(first.error());
        bindings.emplace(recording_id, pick_recording_shortcut(bindings, (*first)[0], (*first)[1]));
    }
    auto combinations = normalize_shortcut_settings(bindings);
    if (!combinations)
        return std::unexpected(combinations.error());

    auto state = std::make_shared<ShortcutSettingsState>();
    state->path = file;
    state->facility = &facility;
    for (int action = 0; action < static_cast<int>(combinations->size()); ++action) {
        auto registered = register_global_shortcuts(facility, (*combinations)[action], action);
        if (!registered)
            state->settings.errors[std::string(kGlobalShortcutIds[action])] = registered.error();
    }
    state->settings.bindings = std::move(bindings);
    return state;
}

std::optional<std::filesystem::path> shortcut_settings_path(const store::EnvironmentLookup& environment) {
    auto folder = store::roaming_app_data_folder(environment);
    if (!folder)
        return std::nullopt;
    return *folder / kShortcutSettingsFileName;
}

}  // namespace quorvelle::shell
