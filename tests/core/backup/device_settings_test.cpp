/*
 * Captures the settings that belong to one device into a JSON record, and splits stored settings
 * into data and preferences. The fixture feeds capture_device_settings from a temporary folder, a
 * shortcut reader and fakes for autostart and windows; tests change these members and capture
 * again. Calendar files in the folder come first, and the front end's values stand in where a file
 * is missing. The last test needs no fixture, as the split works on a JSON value alone.
 */
#include "backup/device_settings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_autostart_registration.h"
#include "fakes/fake_window_system.h"
#include "fakes/temp_folder.h"

namespace quorvelle::backup {
namespace {

using fakes::write_file;
using Json = nlohmann::json;

class DeviceSettingsTest : public ::testing::Test {
  protected:
    Result<Json> capture(const Json& frontend) {
        // The reader looks at the members when it is called, so a test can change bindings or
        // shortcuts_error between two captures.
        const auto read = [this]() -> Result<std::map<std::string, std::string>> {
            if (shortcuts_error)
                return std::unexpected(*shortcuts_error);
            return bindings;
        };
        return capture_device_settings({temp.path(), read, autostart, windows}, frontend);
    }
    Json files_of(const Json& frontend) {
        auto record = capture(frontend);
        // The error is read only when there is one, since error() on a result that holds a value
        // is undefined.
        EXPECT_TRUE(record.has_value()) << (record ? "" : record.error());
        return record ? (*record)["files"] : Json();
    }

    fakes::TempFolder temp;
    std::map<std::string, std::string> bindings;
    // While set, this takes the place of bindings, and the reader fails with its text.
    std::optional<std::string> shortcuts_error;
    fakes::FakeAutostartRegistration autostart;
    fakes::FakeWindowSystem windows;
};

TEST_F(DeviceSettingsTest, WithoutFilesTheRecordHoldsTheSubstitutes) {
    bindings = {{"quickAdd", "Ctrl+Shift+Enter"}};
    autostart.enabled = true;
    auto record = capture(Json::object());
    ASSERT_TRUE(record.has_value()) << record.error();
    // The JSON library keeps object keys sorted and dump() adds no spaces, so the expected text
    // lists its keys alphabetically. Absent bounds are null, while the two absent flags are false.
    EXPECT_EQ(record->dump(),
              R"({"autostart":true,"calendarVisible":false,)"
              R"("files":{"calendar-bottom.json":false,"calendar-bounds.json":null,"calendar-fixed.json":false},)"
              R"("frontend":{},"shortcuts":{"quickAdd":"Ctrl+Shift+Enter"}})");

    // No calendar window counts as not visible, the same as a window that exists but is hidden.
    windows.add("calendar");
    EXPECT_EQ((*capture(Json::object()))["calendarVisible"], true);
    windows.window("calendar").visible = false;
    EXPECT_EQ((*capture(Json::object()))["calendarVisible"], false);
}

TEST_F(DeviceSettingsTest, TheFrontEndStandsInForMissingCalendarFiles) {
    struct Case {
        std::string fixed;
        std::string bounds;
        Json want_fixed;
        Json want_bounds;
    };
    const Json kept = {{"x", -5}, {"y", 7}, {"width", 20000}, {"height", 1}};
    // Just the exact text "true" sets the flag; "TRUE" and "1" give false. Bounds need four whole
    // numbers with width and height from 1 to 20000, so 0 and 20001 give null while x = -5 passes.
    // The extra key "other" is dropped. Bad bounds leave the flag alone, as the last two rows
    // show.
    const std::vector<Case> cases = {
        {"true", R"({"x":-5,"y":7,"width":20000,"height":1,"other":true})", true, kept},
        {"TRUE", R"({"x":0,"y":0,"width":0,"height":10})", false, nullptr},
        {"1", R"({"x":0,"y":0,"width":10,"height":20001})", false, nullptr},
        {"false", "not json", false, nullptr},
        {"true", R"({"x":0,"y":0,"width":10})", true, nullptr},
        {"true", R"({"x":0.5,"y":0,"width":10,"height":10})", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds);
        const Json files = files_of({{"tivelark-calendar-fixed", c.fixed}, {"tivelark-calendar-bounds", c.bounds}});
        EXPECT_EQ(files["calendar-fixed.json"], c.want_fixed);
        EXPECT_EQ(files["calendar-bounds.json"], c.want_bounds);
    }
    // A value that is not text counts as missing.
    EXPECT_EQ(files_of({{"tivelark-calendar-fixed", true}})["calendar-fixed.json"], false);
}

TEST_F(DeviceSettingsTest, ExistingFilesAreTakenAndMustBeJson) {
    write_file(temp / "calendar-fixed.json", "false");
    write_file(temp / "calendar-bottom.json", "true");
    write_file(temp / "calendar-bounds.json", R"({"x":1,"y":2,"width":3,"height":4})");
    // The front end says "true" here, yet the file's false is expected.
    const Json files = files_of({{"tivelark-calendar-fixed", "true"}});
    EXPECT_EQ(files["calendar-fixed.json"], false);
    EXPECT_EQ(files["calendar-bottom.json"], true);
    EXPECT_EQ(files["calendar-bounds.json"], Json::parse(R"({"x":1,"y":2,"width":3,"height":4})"));

    // A damaged file fails the capture instead of falling back to the front end's value.
    write_file(temp / "calendar-bounds.json", "{broken");
    auto record = capture({{"tivelark-calendar-bounds", R"({"x":1,"y":2,"width":3,"height":4})"}});
    ASSERT_FALSE(record.has_value());
    // Column 2 is the "b" after the opening brace. The text starts at "parse error", without the
    // exception name the JSON library puts in front.
    EXPECT_TRUE(record.error().starts_with("parse error at line 1, column 2")) << record.error();
}

TEST_F(DeviceSettingsTest, TheFrontEndMayFillFourMebibytesOfCompactJson) {
    const std::string frame = R"({"k":""})";
    // The frame {"k":""} takes 8 bytes, so a value of kFrontendSizeLimit - 8 letters makes the
    // dump hit the limit exactly. One more "a" goes a single byte over it.
    Json frontend = {{"k", std::string(kFrontendSizeLimit - frame.size(), 'a')}};
    ASSERT_EQ(frontend.dump().size(), kFrontendSizeLimit);
    EXPECT_TRUE(capture(frontend).has_value());
    frontend["k"] = frontend["k"].get<std::string>() + "a";
    EXPECT_EQ(capture(frontend).error(), "本机设置过大");
}

TEST_F(DeviceSettingsTest, TheShortcutAndAutostartStatesFailTheCapture) {
    autostart.check_error = "无法读取自启动设置";
    EXPECT_EQ(capture(Json::object()).error(), "无法读取自启动设置");
    // The autostart error is still set, so this also shows that the shortcut error wins when both
    // fail.
    shortcuts_error = "快捷键设置暂时不可用";
    EXPECT_EQ(capture(Json::object()).error(), "快捷键设置暂时不可用");
}

TEST(SettingsSplitTest, DataSettingsInTableOrderPreferencesByKeyNeitherCloudNorMigration) {
    const Json settings = {{"zoom", 2},          {"todoLists", Json::array()},  {"cloud", {{"on", true}}},
                           {"migration", 1},     {"overdueReviewDay", "2025-01-01"}, {"accent", "blue"},
                           {"noteLibraryData", {{"a", 1}}}};
    std::vector<std::string> data_keys;
    // The position is the walk's cursor: each call moves it on, and it must go back to 0 before
    // another walk starts.
    std::size_t position = 0;
    while (auto setting = next_data_setting(settings, position))
        data_keys.push_back(setting->first);
    EXPECT_EQ(data_keys, (std::vector<std::string>{"noteLibraryData", "todoLists", "overdueReviewDay"}));
    EXPECT_EQ(data_settings_of(settings)["noteLibraryData"], (Json{{"a", 1}}));

    std::vector<std::string> preference_keys;
    position = 0;
    while (auto setting = next_preference_setting(settings, position))
        preference_keys.push_back(setting->first);
    EXPECT_EQ(preference_keys, (std::vector<std::string>{"accent", "zoom"}));
    EXPECT_EQ(preference_settings_of(settings).dump(), R"({"accent":"blue","zoom":2})");

    // Null, an array and a string have no keys to split, and both functions answer with an empty
    // object instead of failing.
    for (const Json& not_an_object : {Json(nullptr), Json::array({1}), Json("x")}) {
        EXPECT_EQ(data_settings_of(not_an_object), Json::object());
        EXPECT_EQ(preference_settings_of(not_an_object), Json::object());
    }
}

}  // namespace
}  // namespace quorvelle::backup
