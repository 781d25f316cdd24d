#include "backup/device_settings.h"

#include <algorithm>
#include <iterator>

#include "json/reader.h"
#include "store/data_home_layout.h"
#include "util/io_errors.h"
#include "util/text_files.h"
#include "windows/calendar_bounds.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The crash journal allows exactly the files captured here and "shortcuts.json" (checked beside its name).
static_assert(store::kRestorableDeviceFiles[0] == windows::kCalendarFixedFile);
static_assert(store::kRestorableDeviceFiles[1] == windows::kCalendarBottomFile);
static_assert(store::kRestorableDeviceFiles[2] == windows::kCalendarBoundsFile);

namespace {

const Json* frontend_text(const Json& frontend, std::string_view key) {
    if (!frontend.is_object())
        return nullptr;
    const auto found = frontend.find(key);
    return found != frontend.end() && found->is_string() ? &*found : nullptr;
}

Json bounds_substitute(const Json& frontend) {
    const Json* text = frontend_text(frontend, kFrontendBoundsKey);
    if (text == nullptr)
        return nullptr;
    const Json value = json::parse_text(text->get_ref<const std::string&>(), nullptr, false);
    if (!value.is_object())
        return nullptr;
    auto bounds = windows::read_calendar_bounds(value);
    if (!bounds || !windows::usable_calendar_bounds(*bounds))
        return nullptr;
    return Json{{"x", bounds->x}, {"y", bounds->y}, {"width", bounds->width}, {"height", bounds->height}};
}

Json substitute_for(std::string_view file, const Json& frontend) {
    if (file == windows::kCalendarFixedFile) {
        const Json* text = frontend_text(frontend, kFrontendFixedKey);
        return text != nullptr && *text == "true";
    }
    if (file == windows::kCalendarBottomFile)
        return false;
    return bounds_substitute(frontend);
}

bool is_data_setting(std::string_view key) {
    return std::ranges::find(kDataSettingKeys, key) != kDataSettingKeys.end();
}

}  // namespace

Result<Json> capture_device_settings(const DeviceSources& app, const Json& frontend) {
    std::string compact;
    try {
        compact = frontend.dump();
    } catch (const std::exception& error) {
        return std::unexpected(json::parser_message(error));
    }
    if (compact.size() > kFrontendSizeLimit)
        return std::unexpected(std::string(kFrontendTooLargeText));

    Json files = Json::object();
    for (std::string_view name :
         {windows::kCalendarFixedFile, windows::kCalendarBottomFile, windows::kCalendarBoundsFile}) {
        auto text = util::read_file_if_present(app.app_data / name);
        if (!text)
            return std::unexpected(util::io_error_text(text.error()));
        if (!*text) {
            files[std::string(name)] = substitute_for(name, frontend);
            continue;
        }
        try {
            files[std::string(name)] = json::parse_text(**text);
        } catch (const std::exception& error) {
            return std::unexpected(json::parser_message(error));
        }
    }

    auto shortcuts = app.shortcuts();
    if (!shortcuts)
        return std::unexpected(std::move(shortcuts.error()));
    auto autostart = app.autostart.autostart_enabled();
    if (!autostart)
        return std::unexpected(std::move(autostart.error()));
    const bool visible = app.windows.exists(kCalendarLabel) && app.windows.visible(kCalendarLabel);

    Json record = Json::object();
    record["frontend"] = frontend;
    record["files"] = std::move(files);
    record["shortcuts"] = std::move(*shortcuts);
    record["autostart"] = *autostart;
    record["calendarVisible"] = visible;
    return record;
}

bool skip_data_setting_keys(std::string_view key) {
    return is_data_setting(key) || std::ranges::find(kUnsplitSettingKeys, key) != kUnsplitSettingKeys.end();
}

std::optional<std::pair<std::string, Json>> next_data_setting(const Json& settings, std::size_t& position) {
    if (!settings.is_object())
        return std::nullopt;
    while (position < kDataSettingKeys.size()) {
        const std::string key(kDataSettingKeys[position++]);
        if (const auto found = settings.find(key); found != settings.end())
            return std::pair{key, *found};
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, Json>> next_preference_setting(const Json& settings, std::size_t& position) {
    if (!settings.is_object() || position >= settings.size())
        return std::nullopt;
    // The object keeps its keys sorted, so the walk is in key order.
    auto entry = std::next(settings.items().begin(), static_cast<std::ptrdiff_t>(position));
    for (; entry != settings.items().end(); ++entry) {
        ++position;
        if (!skip_data_setting_keys(entry.key()))
            return std::pair{entry.key(), entry.value()};
    }
    return std::nullopt;
}

Json data_settings_of(const Json& settings) {
    Json part = Json::object();
    std::size_t position = 0;
    while (auto setting = next_data_setting(settings, position))
        part[setting->first] = std::move(setting->second);
    return part;
}

Json preference_settings_of(const Json& settings) {
    Json part = Json::object();
    std::size_t position = 0;
    while (auto setting = next_preference_setting(settings, position))
        part[setting->first] = std::move(setting->second);
    return part;
}

}  // namespace quorvelle::backup
