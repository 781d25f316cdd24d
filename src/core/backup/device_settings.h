#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/autostart_registration.h"
#include "platform/window_system.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::size_t kFrontendSizeLimit = 4194304;
inline constexpr std::string_view kFrontendTooLargeText = "本机设置过大";
inline constexpr std::string_view kFrontendFixedKey = "tivelark-calendar-fixed";
inline constexpr std::string_view kFrontendBoundsKey = "tivelark-calendar-bounds";
inline constexpr std::string_view kCalendarLabel = "calendar";

// The keys of the settings object that are the account's data, in this order; "cloud" and "migration"
// belong to neither part, every other key is a device preference.
inline constexpr std::array<std::string_view, 9> kDataSettingKeys = {
    "noteLibraryData",          "todoLists",     "repeatSuppressedOccurrences",
    "reminderMessages",         "overdueRetainedSchedules", "overdueReviewDay",
    "cloudReminderPlans",       "cloudReminderPlansInitialized", "cloudStepPlansInitialized"};
inline constexpr std::array<std::string_view, 2> kUnsplitSettingKeys = {"cloud", "migration"};

// What the capture reads of this machine.
struct DeviceSources {
    std::filesystem::path app_data;  // holds the calendar's files
    // The current global shortcut bindings; the shortcut state's text when it is unusable.
    std::function<Result<std::map<std::string, std::string>>()> shortcuts;
    platform::AutostartRegistration& autostart;
    const platform::WindowSystem& windows;
};

// The device settings record {frontend, files, shortcuts, autostart, calendarVisible}. A calendar file
// that exists must be JSON; one that does not is replaced by what `frontend` says of it. Failures:
// "本机设置过大" for a `frontend` past 4 MiB of compact JSON, the file system's or the parser's text, the
// shortcut state's or the autostart query's text.
[[nodiscard]] Result<nlohmann::json> capture_device_settings(const DeviceSources& app,
                                                             const nlohmann::json& frontend);

// From `position` on, the next data-setting key (table order) that `settings` holds, with a copy of its
// value; `position` moves past it. None at the end or for settings that are not an object.
[[nodiscard]] std::optional<std::pair<std::string, nlohmann::json>> next_data_setting(
    const nlohmann::json& settings, std::size_t& position);
// The same over the device preferences, in key order: every key but the data settings and
// `skip_data_setting_keys`' "cloud" and "migration".
[[nodiscard]] std::optional<std::pair<std::string, nlohmann::json>> next_preference_setting(
    const nlohmann::json& settings, std::size_t& position);
[[nodiscard]] bool skip_data_setting_keys(std::string_view key);

// The two parts collected into objects (the preferences sorted by key).
[[nodiscard]] nlohmann::json data_settings_of(const nlohmann::json& settings);
[[nodiscard]] nlohmann::json preference_settings_of(const nlohmann::json& settings);

}  // namespace quorvelle::backup
