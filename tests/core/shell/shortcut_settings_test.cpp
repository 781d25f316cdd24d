/*
 * Checks a global shortcut's way from text to registration: parsing a combination and writing it
 * back, filling a binding map with defaults, picking a free recording shortcut, and loading a
 * stored file at start. Tables of cases run through one parameterized body, so a new case is one
 * more row. Combinations are mainly compared as text, in the order Ctrl, Alt, Shift, key. The load
 * tests give each case its own temporary folder and its own fake facility, which refuses the
 * combinations it is told to, so no case sees another's files or registrations.
 */
#include "shell/shortcut_settings.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_global_shortcuts.h"
#include "fakes/temp_folder.h"

namespace quorvelle::shell {
namespace {

using Bindings = std::map<std::string, std::string>;

// A failed parse is reported without ending the test, because the fatal ASSERT macros cannot be
// used in a function that returns a value. The empty combination returned then only lets the
// caller run on.
platform::Combination combo(std::string_view text) {
    auto parsed = parse_combination(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(platform::Combination{});
}

using FakeFacility = fakes::FakeGlobalShortcuts;

struct ParseCase {
    const char* text;
    // Can differ from `text`, since the order of modifiers is free on input: Alt+Shift+Ctrl+F12 is
    // expected back as Ctrl+Alt+Shift+F12.
    std::optional<const char*> canonical;  // none: malformed
};

class ParseCombination : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCombination, AcceptsTheKeyGrammarOnly) {
    const auto& c = GetParam();
    auto parsed = parse_combination(c.text);
    // Fatal on a mismatch, so `canonical` is dereferenced below only when both sides hold a value.
    ASSERT_EQ(parsed.has_value(), c.canonical.has_value()) << c.text;
    if (parsed) {
        EXPECT_EQ(platform::combination_text(*parsed), *c.canonical);
    }
}

// The malformed rows mark the edges of the grammar: names are case-sensitive, a modifier may not
// repeat, a key must follow the modifiers, and a leading space is not trimmed. F5 and F12 pass,
// while F0, F01 and F13 fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCombination,
    ::testing::Values(
        ParseCase{"Ctrl+Shift+Space", "Ctrl+Shift+Space"}, ParseCase{"Shift+Ctrl+K", "Ctrl+Shift+K"},
        ParseCase{"Alt+Shift+Ctrl+F12", "Ctrl+Alt+Shift+F12"}, ParseCase{"F5", "F5"},
        ParseCase{"Delete", "Delete"}, ParseCase{"Alt+ArrowDown", "Alt+ArrowDown"},
        ParseCase{"Ctrl+0", "Ctrl+0"}, ParseCase{"ctrl+k", std::nullopt}, ParseCase{"Ctrl+k", std::nullopt},
        ParseCase{"Ctrl+Ctrl+K", std::nullopt}, ParseCase{"Ctrl+", std::nullopt},
        ParseCase{"+K", std::nullopt}, ParseCase{"", std::nullopt}, ParseCase{"Ctrl+Shift", std::nullopt},
        ParseCase{"Meta+K", std::nullopt}, ParseCase{"F13", std::nullopt}, ParseCase{"F0", std::nullopt},
        ParseCase{"F01", std::nullopt}, ParseCase{" Ctrl+K", std::nullopt},
        ParseCase{"Ctrl+Tab", std::nullopt}, ParseCase{"Ctrl+KK", std::nullopt}));

// Duplicate checks depend on this equality, because two bindings may spell one combination in
// different modifier orders.
TEST(Combination, SameModifiersAndKeyAreTheSameWhateverTheOrder) {
    EXPECT_EQ(combo("Shift+Ctrl+Space"), combo("Ctrl+Shift+Space"));
    EXPECT_NE(combo("Ctrl+Space"), combo("Ctrl+Shift+Space"));
    EXPECT_NE(combo("Ctrl+Shift+A"), combo("Ctrl+Shift+B"));
}

struct NormalizeCase {
    // Becomes part of the test's name through the lambda at the end of the instantiation, so it
    // must be unique in the table and hold only letters, digits and underscores.
    const char* name;
    Bindings bindings;
    // The array is ordered showPanel, quickAdd, quickRecording.
    std::variant<std::array<const char*, 3>, const char*> expected;  // combinations, or the error text
};

class NormalizeShortcutSettings : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeShortcutSettings, GivesTheThreeCombinationsOrTheFirstError) {
    const auto& c = GetParam();
    auto result = normalize_shortcut_settings(c.bindings);
    // The alternative held by the variant picks the branch. An error row ends here, since a failed
    // result has no combinations to read.
    if (const auto* error = std::get_if<const char*>(&c.expected)) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *error);
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto& texts = std::get<std::array<const char*, 3>>(c.expected);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(platform::combination_text((*result)[i]), texts[i]) << i;
}

// An absent id takes its default, but an empty text is malformed. SameGlobals names only quickAdd:
// its Shift+Ctrl+Space clashes with the showPanel default Ctrl+Shift+Space. A missing
// quickRecording moves out of the way, so with showPanel on Ctrl+Alt+Shift+R it becomes
// Ctrl+Alt+Shift+F9. A given quickRecording is not moved, and a clash with either of the other two
// is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeShortcutSettings,
    ::testing::Values(
        NormalizeCase{
            "EmptyTakesDefaults", {}, std::array{"Ctrl+Shift+Space", "Ctrl+Shift+Enter", "Ctrl+Alt+Shift+R"}},
        NormalizeCase{"PicksAroundShowPanel",
                      {{"showPanel", "Ctrl+Alt+Shift+R"}},
                      std::array{"Ctrl+Alt+Shift+R", "Ctrl+Shift+Enter", "Ctrl+Alt+Shift+F9"}},
        NormalizeCase{"ModifierOrderIsFree",
                      {{"showPanel", "Shift+Ctrl+K"}, {"quickAdd", "Alt+F2"}, {"quickRecording", "F8"}},
                      std::array{"Ctrl+Shift+K", "Alt+F2", "F8"}},
        NormalizeCase{"EmptyShowPanelIsAFormatError", {{"showPanel", ""}}, "显示主面板快捷键格式不正确"},
        NormalizeCase{"MalformedQuickAdd", {{"quickAdd", "Ctrl+Shift+Return"}}, "快速添加快捷键格式不正确"},
        NormalizeCase{
            "ShowPanelCheckedFirst", {{"showPanel", "x"}, {"quickAdd", "y"}}, "显示主面板快捷键格式不正确"},
        NormalizeCase{"SameGlobals", {{"quickAdd", "Shift+Ctrl+Space"}}, "两个全局快捷键不能相同"},
        NormalizeCase{"MalformedRecording", {{"quickRecording", "ctrl+r"}}, "快速录音快捷键格式不正确"},
        NormalizeCase{"RecordingOnShowPanel",
                      {{"quickRecording", "Ctrl+Shift+Space"}},
                      "快速录音快捷键与其他全局快捷键重复"},
        NormalizeCase{"RecordingOnQuickAdd",
                      {{"quickAdd", "Ctrl+J"}, {"quickRecording", "Ctrl+J"}},
                      "快速录音快捷键与其他全局快捷键重复"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither the filled-in defaults nor the canonical spelling may leak into the caller's map. The
// name can equal that of the parameterized suite because those tests run under the prefix
// `Cases/`; GoogleTest does not allow two fixtures in one suite.
TEST(NormalizeShortcutSettings, LeavesTheMapAsItWas) {
    const Bindings bindings = {{"showPanel", "Shift+Ctrl+K"}, {"search", "Ctrl+J"}};
    auto copy = bindings;
    ASSERT_TRUE(normalize_shortcut_settings(copy).has_value());
    EXPECT_EQ(copy, bindings);
}

// Every candidate of the picker except `except`, under ids of the web side.
void add_candidates_except(std::string_view except, Bindings& bindings) {
    // These three come up again among the letters and function keys below. Each copy gets its own
    // id, and the comparison with `except` drops both copies. With no match the map grows by 3 +
    // 26 + 12 = 41 bindings, with F12 excluded by 40, and with R excluded by 39.
    std::vector<std::string> texts = {"Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+F9", "Ctrl+Alt+Shift+F10"};
    for (char c = 'A'; c <= 'Z'; ++c)
        texts.push_back(std::string("Ctrl+Alt+Shift+") + c);
    for (int n = 1; n <= 12; ++n)
        texts.push_back("Ctrl+Alt+Shift+F" + std::to_string(n));
    int index = 0;
    for (const auto& text : texts) {
        // The index advances only on an insertion, so ids do not repeat within a call. `emplace`
        // would silently keep the old entry for a repeated id.
        if (text != except)
            bindings.emplace("other" + std::to_string(index++), text);
    }
}

struct PickCase {
    const char* name;
    Bindings bindings;
    const char* show_panel;
    const char* quick_add;
    const char* expected;
};

class PickRecordingShortcut : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickRecordingShortcut, TakesTheFirstFreeCandidate) {
    const auto& c = GetParam();
    // The two globals are arguments of their own, so they count as taken even when the map does
    // not hold them: ShowPanelOnR passes an empty map and still has to avoid R.
    EXPECT_EQ(pick_recording_shortcut(c.bindings, combo(c.show_panel), combo(c.quick_add)), c.expected);
}

Bindings everything_taken() {
    Bindings bindings;
    add_candidates_except("", bindings);
    return bindings;
}

// Leaves one free candidate at the very end of the order, so the pick has to pass every letter and
// the other function keys to reach it.
Bindings all_but_f12() {
    Bindings bindings;
    add_candidates_except("Ctrl+Alt+Shift+F12", bindings);
    return bindings;
}

// InAppBindingsCount takes R, F9 and F10, the second in another modifier order, so the pick goes
// on to the letters and stops at A. When everything is taken, in-app bindings no longer count but
// the two globals still do: they occupy R and F9, which leaves F10. Two globals can never cover
// all of the first three candidates, so this fallback has an answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickRecordingShortcut,
    ::testing::Values(
        PickCase{"Default", {}, "Ctrl+Shift+Space", "Ctrl+Shift+Enter", "Ctrl+Alt+Shift+R"},
        PickCase{"ShowPanelOnR", {}, "Ctrl+Alt+Shift+R", "Ctrl+Shift+Enter", "Ctrl+Alt+Shift+F9"},
        PickCase{"BothGivenOnTheFirstTwo", {}, "Ctrl+Alt+Shift+F9", "Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+F10"},
        PickCase{
            "InAppBindingsCount",
            {{"search", "Ctrl+Alt+Shift+R"}, {"find", "Shift+Alt+Ctrl+F9"}, {"save", "Ctrl+Alt+Shift+F10"}},
            "Ctrl+Shift+Space",
            "Ctrl+Shift+Enter",
            "Ctrl+Alt+Shift+A"},
        PickCase{"UnparsableValuesAreSkipped",
                 {{"search", "ctrl+alt+shift+r"}, {"find", ""}},
                 "Ctrl+Shift+Space",
                 "Ctrl+Shift+Enter",
                 "Ctrl+Alt+Shift+R"},
        PickCase{"LettersBeforeFunctionKeys", all_but_f12(), "Ctrl+Shift+Space", "Ctrl+Shift+Enter",
                 "Ctrl+Alt+Shift+F12"},
        PickCase{"AllTakenFallsBackToTheFirstThree", everything_taken(), "Ctrl+Alt+Shift+R",
                 "Ctrl+Alt+Shift+F9", "Ctrl+Alt+Shift+F10"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::set<std::string> refused;
    // The map expected after the load, with texts as stored: Shift+Ctrl+R is not rewritten to its
    // canonical form here.
    Bindings bindings;
    // Keyed by binding id. An id listed here must end up unregistered, and an id not listed must
    // be registered.
    std::map<std::string, std::string> errors;
};

class LoadShortcutSettingsAtSetUp : public ::testing::TestWithParam<LoadCase> {};

const Bindings kDefaults = {{"showPanel", "Ctrl+Shift+Space"},
                            {"quickAdd", "Ctrl+Shift+Enter"},
                            {"quickRecording", "Ctrl+Alt+Shift+R"}};

TEST_P(LoadShortcutSettingsAtSetUp, FillsDefaultsRegistersAndRecordsRefusals) {
    const auto& c = GetParam();
    fakes::TempFolder temp;
    const auto file = temp / "cn.tivelark.desktop" / "shortcuts.json";
    // Without file content nothing here creates the parent folder either, so the load has to cope
    // with that too.
    if (c.file)
        fakes::write_file(file, *c.file);
    FakeFacility facility;
    facility.refused = c.refused;

    auto state = load_shortcut_settings_at_set_up(file, facility);

    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ((*state)->path, file);
    EXPECT_EQ((*state)->settings.bindings, c.bindings);
    EXPECT_EQ((*state)->settings.errors, c.errors);
    EXPECT_FALSE((*state)->recording_paused.load());
    // Each action is tried once and in order, whether or not an earlier one was refused.
    EXPECT_EQ(facility.attempts, (std::vector<int>{0, 1, 2}));
    for (int action = 0; action < 3; ++action) {
        const std::string id(kGlobalShortcutIds[action]);
        // The facility is keyed by canonical text while the settings keep the stored spelling. A
        // stored Shift+Ctrl+R must therefore be looked up as Ctrl+Shift+R, or the check would miss
        // it.
        const auto text = platform::combination_text(combo(c.bindings.at(id)));
        EXPECT_EQ(facility.registered.contains(text), !c.errors.contains(id)) << id;
        if (facility.registered.contains(text)) {
            EXPECT_EQ(facility.registered.at(text), action);
        }
    }
    // Loading only reads: a file whose content was given up for the defaults keeps its bytes, and
    // a missing file is not created.
    if (c.file) {
        EXPECT_EQ(fakes::read_file(file), *c.file);
    } else {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

const std::string kTaken = "快捷键被系统或其他应用占用，请更换组合（held by test）";

// A file is used whole or not at all, so one bad value also loses the good ones: `search`
// disappears together with an unparsable showPanel. TextAfterNul passes its length, 35 bytes of
// valid JSON, the NUL and three braces, because a plain literal would end at the NUL and load
// Ctrl+K. ArrayForm holds the bindings and the errors by position instead of by name. Stored
// errors are not carried over; the expected ones come from this start's refusals alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadShortcutSettingsAtSetUp,
    ::testing::Values(
        LoadCase{"NoFile", std::nullopt, {}, kDefaults, {}},
        LoadCase{"PicksRecordingAroundShowPanel",
                 R"({"bindings":{"showPanel":"Ctrl+Alt+Shift+R"},"errors":{}})",
                 {},
                 {{"showPanel", "Ctrl+Alt+Shift+R"},
                  {"quickAdd", "Ctrl+Shift+Enter"},
                  {"quickRecording", "Ctrl+Alt+Shift+F9"}},
                 {}},
        LoadCase{"UnparsableShowPanelDropsTheWholeMap",
                 R"({"bindings":{"showPanel":"Ctrl+Shift+Spaceship","search":"Ctrl+J"},"errors":{}})",
                 {},
                 kDefaults,
                 {}},
        LoadCase{"DuplicateRecordingDropsTheWholeMap",
                 R"({"bindings":{"quickAdd":"Ctrl+J","quickRecording":"Ctrl+J"}})",
                 {},
                 kDefaults,
                 {}},
        LoadCase{"MalformedJson", R"({"bindings":{"showPanel":)", {}, kDefaults, {}},
        LoadCase{"TextAfterNul", std::string("{\"bindings\":{\"showPanel\":\"Ctrl+K\"}}\0{{{", 39), {}, kDefaults, {}},
        LoadCase{"NoBindingsMember", R"({"errors":{}})", {}, kDefaults, {}},
        LoadCase{"ANonTextValueSpoilsTheFile",
                 R"({"bindings":{"showPanel":"Ctrl+K","search":7}})",
                 {},
                 kDefaults,
                 {}},
        LoadCase{"BindingsNotAnObject", R"({"bindings":["Ctrl+K"]})", {}, kDefaults, {}},
        LoadCase{"InvalidUtf8", "{\"bindings\":{\"showPanel\":\"\xff\"}}", {}, kDefaults, {}},
        LoadCase{"ArrayForm",
                 R"([{"showPanel":"Ctrl+Alt+P","quickRecording":"F8"},{}])",
                 {},
                 {{"showPanel", "Ctrl+Alt+P"}, {"quickAdd", "Ctrl+Shift+Enter"}, {"quickRecording", "F8"}},
                 {}},
        LoadCase{
            "OtherIdsAndStoredErrorsAsTheyCome",
            R"({"bindings":{"search":"Ctrl+J","quickRecording":"Shift+Ctrl+R"},"errors":{"quickAdd":"old"},"x":1})",
            {},
            {{"search", "Ctrl+J"},
             {"showPanel", "Ctrl+Shift+Space"},
             {"quickAdd", "Ctrl+Shift+Enter"},
             {"quickRecording", "Shift+Ctrl+R"}},
            {}},
        LoadCase{"ARefusalIsRecordedAndTheStartGoesOn",
                 std::nullopt,
                 {"Ctrl+Shift+Enter"},
                 kDefaults,
                 {{"quickAdd", kTaken}}},
        LoadCase{"EveryRefusalIsRecorded",
                 R"({"bindings":{"showPanel":"Ctrl+Alt+Shift+R"}})",
                 {"Ctrl+Alt+Shift+R", "Ctrl+Shift+Enter", "Ctrl+Alt+Shift+F9"},
                 {{"showPanel", "Ctrl+Alt+Shift+R"},
                  {"quickAdd", "Ctrl+Shift+Enter"},
                  {"quickRecording", "Ctrl+Alt+Shift+F9"}},
                 {{"showPanel", kTaken}, {"quickAdd", kTaken}, {"quickRecording", kTaken}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadShortcutSettingsAtSetUp, AnUnreadablePathCountsAsEmpty) {
    fakes::TempFolder temp;
    FakeFacility facility;
    // A folder where the file should be cannot be read as text.
    std::filesystem::create_directories(temp / "shortcuts.json");
    auto state = load_shortcut_settings_at_set_up(temp / "shortcuts.json", facility);
    // A failed read ends in the defaults, as a missing file does, and is not reported as an error.
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)->settings.bindings, kDefaults);
}

// The default object type of nlohmann::json keeps its keys sorted, so `bold` comes before
// `showPanel` and the whole text can be compared. Empty maps must still be written as objects.
TEST(ShortcutSettingsJson, WritesBothObjectsWithSortedKeys) {
    ShortcutSettings settings;
    settings.bindings = {{"showPanel", "Ctrl+Shift+Space"}, {"bold", "Ctrl+B"}};
    settings.errors = {{"quickAdd", "x"}};
    EXPECT_EQ(shortcut_settings_json(settings).dump(),
              R"({"bindings":{"bold":"Ctrl+B","showPanel":"Ctrl+Shift+Space"},"errors":{"quickAdd":"x"}})");
    EXPECT_EQ(shortcut_settings_json(ShortcutSettings{}).dump(), R"({"bindings":{},"errors":{}})");
}

TEST(ShortcutSettingsPath, LivesInTheRoamingFolder) {
    using Env = std::map<std::string, std::string>;
    // The returned function owns a copy of the map, because the argument is gone by the time the
    // path is looked up.
    auto lookup = [](Env env) -> store::EnvironmentLookup {
        return [env](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            return found == env.end() ? std::nullopt : std::optional(found->second);
        };
    };
    EXPECT_EQ(shortcut_settings_path(lookup({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/home/u"}})),
              std::filesystem::path("/c/cn.tivelark.desktop/shortcuts.json"));
    // HOME is only the fallback and gets `.config` appended, while XDG_CONFIG_HOME is used as it
    // is. With neither there is no path at all.
    EXPECT_EQ(shortcut_settings_path(lookup({{"HOME", "/home/u"}})),
              std::filesystem::path("/home/u/.config/cn.tivelark.desktop/shortcuts.json"));
    EXPECT_EQ(shortcut_settings_path(lookup({})), std::nullopt);
}

TEST(RegisterGlobalShortcuts, WrapsARefusalAndPassesUnregistrationErrorsOn) {
    FakeFacility facility;
    facility.refused = {"Ctrl+K"};
    auto refused = register_global_shortcuts(facility, combo("Ctrl+K"), 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kTaken);
    ASSERT_TRUE(register_global_shortcuts(facility, combo("Ctrl+J"), 1).has_value());
    EXPECT_TRUE(unregister_global_shortcut(facility, combo("Ctrl+J")).has_value());
    // The second removal must fail, as the first one already took the entry. Its message arrives
    // unchanged, unlike the refusal above, which is wrapped in a text for the user.
    auto missing = unregister_global_shortcut(facility, combo("Ctrl+J"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "not registered");
}

}  // namespace
}  // namespace quorvelle::shell
