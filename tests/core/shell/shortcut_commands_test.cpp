/*
 * Sends the three shortcut commands through a dispatcher and checks that the registered
 * combinations, the settings in memory, the file and the change event stay in step. The fixture
 * loads the defaults into a fake facility, which can be told to refuse a registration (`refused`)
 * or to keep hold of a combination (`stuck`). The tests then follow refused input, a failed
 * registration, a failed save, a pause for recording and a change broken off by an exception, and
 * look at what was restored and what was marked as lost.
 */
#include "shell/shortcut_commands.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_global_shortcuts.h"
#include "fakes/fake_replies.h"
#include "fakes/temp_folder.h"
#include "util/task_pool.h"
#include "util/text_files.h"

namespace quorvelle::shell {
namespace {

using Bindings = std::map<std::string, std::string>;
using nlohmann::json;

// The fake's answer for a combination listed in `refused`. It is also expected inside longer
// messages, so it has to match to the byte.
const std::string kTaken = "快捷键被系统或其他应用占用，请更换组合（held by test）";
// What the set-up registers from an empty folder.
const Bindings kDefaults = {
    {"showPanel", "Ctrl+Shift+Space"}, {"quickAdd", "Ctrl+Shift+Enter"}, {"quickRecording", "Ctrl+Alt+Shift+R"}};

std::string read_text(const std::filesystem::path& path) {
    // An unreadable file gives a text that no settings file has, so a comparison fails visibly
    // instead of matching an empty string.
    return util::read_whole_file(path).value_or("<missing>");
}

class ShortcutCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With no file in the folder, loading registers the three defaults and writes nothing;
        // tests further down rely on the file being absent until a change succeeds.
        auto loaded = load_shortcut_settings_at_set_up(file(), facility);
        ASSERT_TRUE(loaded.has_value());
        state = *loaded;
        app.registry.manage(state);
        // Drops the registrations made by the loading, so `calls` holds just what the test itself
        // causes.
        facility.calls.clear();
    }

    std::filesystem::path file() const { return folder / "cn.tivelark.desktop" / "shortcuts.json"; }

    // The file as it was before a change, so that a test can see it untouched.
    void write_old_file() {
        // Written after the settings were loaded and unlike them on purpose: if a refused change
        // rewrote the file from memory, the text would differ.
        fakes::write_file(file(), R"({"bindings":{"old":"Ctrl+O"},"errors":{}})");
    }

    commands::Outcome call(const std::string& command, const std::string& payload) {
        fakes::ReplyRecorder replies;
        std::vector<commands::Command> table;
        table.push_back(get_shortcut_settings_command());
        table.push_back(set_shortcut_settings_command());
        table.push_back(set_shortcut_recording_command());
        // A new dispatcher serves each call, yet the calls share `state` through the app's
        // registry, so a pause or an error carries over to the next one.
        commands::Dispatcher dispatcher(app, pool, std::move(table));
        EXPECT_TRUE(dispatcher.invoke_handler(
            fakes::make_invocation(command, commands::Json::parse(payload), "settings", replies)));
        auto outcomes = replies.outcomes();
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns an Outcome. The next line therefore has to cope with an empty
        // list.
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? commands::Outcome{} : outcomes.front();
    }

    commands::Outcome change(const Bindings& bindings) {
        return call("set_shortcut_settings", json{{"bindings", bindings}}.dump());
    }

    // Action 0 is showPanel, 1 is quickAdd and 2 is quickRecording. The expected lists are sorted
    // by combination text, not by action.
    std::vector<std::string> registered() const {
        std::vector<std::string> out;
        for (const auto& [text, action] : facility.registered)
            out.push_back(text + "=" + std::to_string(action));
        return out;
    }

    std::size_t events() const {
        std::size_t count = 0;
        for (const auto& emitted : app.emitted())
            count += emitted.event == "tivelark-shortcuts-changed" && emitted.target.empty();
        return count;
    }

    fakes::TempFolder folder;
    // The state keeps a pointer to the facility, so the facility is declared first and destroyed
    // after it.
    fakes::FakeGlobalShortcuts facility;
    fakes::FakeApp app;
    util::TaskPool pool{1};
    std::shared_ptr<ShortcutSettingsState> state;
};

struct LimitCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Bindings bindings;
    bool accepted;
};

// The ids are the prefix plus a running number, so they stay distinct, and emplace leaves an
// existing id alone. All the extra entries share F5, which shows that ids that are not registered
// may repeat a combination.
Bindings with_extra(Bindings bindings, std::size_t extra_entries, const std::string& id_prefix = "x") {
    for (std::size_t i = 0; i < extra_entries; ++i)
        bindings.emplace(id_prefix + std::to_string(i), "F5");
    return bindings;
}

class ShortcutLimits : public ShortcutCommandsTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ShortcutLimits, RefusesABreachBeforeAnythingChanges) {
    write_old_file();
    const auto outcome = change(GetParam().bindings);
    // Accepted cases end after this check; the rest of the test describes a refusal.
    EXPECT_EQ(outcome.ok, GetParam().accepted) << outcome.value.dump();
    if (GetParam().accepted)
        return;
    EXPECT_EQ(outcome.value, "快捷键设置不正确");
    // The limits must be checked before the first unregistration, or a refused request could cost
    // the user a working shortcut.
    EXPECT_TRUE(facility.calls.empty());
    EXPECT_EQ(read_text(file()), R"({"bindings":{"old":"Ctrl+O"},"errors":{}})");
    EXPECT_EQ(state->settings.bindings, kDefaults);
    EXPECT_EQ(events(), 0u);
}

// The three defaults plus 61 entries make 64, which passes; 62 make 65, which does not. For the id
// length, 39 letters plus the digit 0 make 40 bytes, and 40 letters make 41. The last two cases
// break the rules through "note", which is not a default id, so the checks cover more than the
// registered shortcuts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutLimits,
    ::testing::Values(LimitCase{"SixtyFourEntries", with_extra(kDefaults, 61), true},
                      LimitCase{"SixtyFiveEntries", with_extra(kDefaults, 62), false},
                      LimitCase{"FortyByteId", with_extra(kDefaults, 1, std::string(39, 'a')), true},
                      LimitCase{"FortyOneByteId", with_extra(kDefaults, 1, std::string(40, 'a')), false},
                      LimitCase{"SixtyOneByteCombination",
                                [] {
                                    Bindings b = kDefaults;
                                    b["note"] = std::string(61, 'K');
                                    return b;
                                }(),
                                false},
                      LimitCase{"NonAsciiCombination",
                                [] {
                                    Bindings b = kDefaults;
                                    b["note"] = "Ctrl+é";
                                    return b;
                                }(),
                                false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ShortcutCommandsTest, ARefusedCombinationKeepsTheOldOneAndTheFile) {
    write_old_file();
    facility.refused = {"Ctrl+Alt+Q"};
    Bindings wanted = kDefaults;
    wanted["quickAdd"] = "Ctrl+Alt+Q";
    const auto outcome = change(wanted);
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, kTaken);
    // The old quickAdd is still there with its action, and the wanted combination is not.
    EXPECT_EQ(registered(), (std::vector<std::string>{"Ctrl+Alt+Shift+R=2", "Ctrl+Shift+Enter=1", "Ctrl+Shift+Space=0"}));
    EXPECT_EQ(read_text(file()), R"({"bindings":{"old":"Ctrl+O"},"errors":{}})");
    // No temporary file may be left next to the settings.
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
    EXPECT_EQ(state->settings.bindings, kDefaults);
    EXPECT_TRUE(state->settings.errors.empty());
    EXPECT_EQ(events(), 0u);
}

TEST_F(ShortcutCommandsTest, WithoutQuickRecordingThePickedOneIsRegisteredAndTheMapStoredAsSent) {
    // showPanel takes over the combination that quickRecording held, and quickRecording is not
    // sent, so another one has to be picked for it.
    const Bindings wanted = {{"showPanel", "Ctrl+Alt+Shift+R"}, {"quickAdd", "Ctrl+Shift+Enter"}, {"search", "Ctrl+J"}};
    const auto outcome = change(wanted);
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    // Both unregistrations come before the first registration, because Ctrl+Alt+Shift+R moves from
    // action 2 to action 0 and must be free by then. The unchanged quickAdd does not appear.
    EXPECT_EQ(facility.calls, (std::vector<std::string>{"unregister Ctrl+Shift+Space", "unregister Ctrl+Alt+Shift+R",
                                                        "register Ctrl+Alt+Shift+R", "register Ctrl+Alt+Shift+F9"}));
    EXPECT_EQ(facility.registered.at("Ctrl+Alt+Shift+F9"), 2);
    // The picked F9 combination is registered but not stored: the file and the answer hold the map
    // exactly as sent.
    EXPECT_EQ(read_text(file()), json({{"bindings", wanted}, {"errors", json::object()}}).dump());
    EXPECT_EQ(outcome.value, json({{"bindings", wanted}, {"errors", json::object()}}));
    // The next start inserts the picked value.
    fakes::FakeGlobalShortcuts next_start;
    auto reloaded = load_shortcut_settings_at_set_up(file(), next_start);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ((*reloaded)->settings.bindings.at("quickRecording"), "Ctrl+Alt+Shift+F9");
}

TEST_F(ShortcutCommandsTest, UnchangedCombinationsRegisterNothingButRewriteTheFileAndTell) {
    Bindings wanted = kDefaults;
    // "bold" is stored without being registered, so this change touches the file and not the
    // facility.
    wanted["bold"] = "Ctrl+B";
    const auto outcome = change(wanted);
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(facility.calls.empty());
    EXPECT_EQ(read_text(file()), json({{"bindings", wanted}, {"errors", json::object()}}).dump());
    ASSERT_EQ(events(), 1u);
    // The event carries the same settings as the answer, so listeners need not ask again.
    EXPECT_EQ(app.emitted().back().payload, outcome.value);
    EXPECT_EQ(outcome.value, json({{"bindings", wanted}, {"errors", json::object()}}));
}

TEST_F(ShortcutCommandsTest, AFailedSaveRollsBackAndReportsWhatDidNotComeBack) {
    write_old_file();
    // A folder in the place of the temporary file makes the save fail, and the entry inside it
    // keeps it from being simply removed or replaced.
    std::filesystem::create_directories(file().string() + ".tmp");
    std::filesystem::create_directories(std::filesystem::path(file().string() + ".tmp") / "blocker");
    Bindings wanted = kDefaults;
    wanted["showPanel"] = "Ctrl+Alt+P";
    wanted["quickAdd"] = "Ctrl+Alt+Q";
    // The old quickAdd cannot be taken back once it was let go.
    facility.refused = {"Ctrl+Shift+Enter"};
    const auto outcome = change(wanted);
    ASSERT_FALSE(outcome.ok);
    const std::string message = outcome.value.get<std::string>();
    EXPECT_TRUE(message.starts_with("快捷键未能保存：")) << message;
    // Both causes are reported: the failed save first, then the combination that did not come
    // back.
    EXPECT_TRUE(message.ends_with("；恢复原快捷键失败：" + kTaken)) << message;
    // showPanel has its old combination again, the two new ones are gone, and quickAdd has none.
    EXPECT_EQ(registered(), (std::vector<std::string>{"Ctrl+Alt+Shift+R=2", "Ctrl+Shift+Space=0"}));
    EXPECT_EQ(read_text(file()), R"({"bindings":{"old":"Ctrl+O"},"errors":{}})");
    EXPECT_EQ(state->settings.bindings, kDefaults);
    // The bindings go back to the old map, and the entry that is no longer registered is marked in
    // `errors`, where the user can see it.
    EXPECT_EQ(state->settings.errors, (Bindings{{"quickAdd", "快捷键未能恢复，请重新设置组合"}}));
    EXPECT_EQ(events(), 0u);
}

TEST_F(ShortcutCommandsTest, AFailedUnregistrationRegistersTheEarlierOnesAgainAndMarksALostOne) {
    const struct {
        bool old_show_panel_refused;  // the system will not give the old showPanel back
        Bindings errors;
    } cases[] = {
        {false, {}},
        {true, {{"showPanel", "快捷键未能恢复，请重新设置组合"}}},
    };
    for (const auto& c : cases) {
        state->settings.errors.clear();
        // The second case loses showPanel, and errors stay in the shared state, so each round puts
        // everything back to the start.
        facility.registered = {{"Ctrl+Shift+Space", 0}, {"Ctrl+Shift+Enter", 1}, {"Ctrl+Alt+Shift+R", 2}};
        facility.stuck = {"Ctrl+Shift+Enter"};
        facility.refused.clear();
        if (c.old_show_panel_refused)
            facility.refused = {"Ctrl+Shift+Space"};
        facility.calls.clear();
        Bindings wanted = kDefaults;
        wanted["showPanel"] = "Ctrl+Alt+P";
        wanted["quickAdd"] = "Ctrl+Alt+Q";
        const auto outcome = change(wanted);
        ASSERT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, "stuck in test");
        // The failure at quickAdd comes before any new registration. Only showPanel had been let
        // go, so it alone is registered again; quickRecording was not part of the change. The
        // attempt is logged even when it is refused, so both cases give the same calls.
        EXPECT_EQ(facility.calls, (std::vector<std::string>{"unregister Ctrl+Shift+Space", "unregister Ctrl+Shift+Enter",
                                                            "register Ctrl+Shift+Space"}));
        EXPECT_EQ(facility.registered.contains("Ctrl+Shift+Space"), !c.old_show_panel_refused);
        // The answer names only the stuck unregistration, so the lost showPanel can be seen here
        // alone.
        EXPECT_EQ(state->settings.errors, c.errors);
        EXPECT_EQ(state->settings.bindings, kDefaults);
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
}

// A facility that stops a change halfway by throwing.
class ThrowingShortcuts : public fakes::FakeGlobalShortcuts {
  public:
    Result<> register_combination(const platform::Combination& combination, int action) override {
        if (platform::combination_text(combination) == "Ctrl+Alt+P")
            throw std::runtime_error("stopped halfway");
        return FakeGlobalShortcuts::register_combination(combination, action);
    }
};

TEST_F(ShortcutCommandsTest, AChangeStoppedHalfwayMakesTheSettingsUnavailable) {
    ThrowingShortcuts throwing;
    // Swaps the facility behind the loaded state, so the change runs into the exception at its
    // first new registration.
    state->facility = &throwing;
    Bindings wanted = kDefaults;
    wanted["showPanel"] = "Ctrl+Alt+P";
    // Called directly rather than through the dispatcher, so that the exception reaches the test
    // itself.
    EXPECT_THROW((void)set_shortcut_settings(*state, app, wanted), std::runtime_error);
    const auto outcome = call("get_shortcut_settings", "{}");
    EXPECT_FALSE(outcome.ok);
    // After the exception, memory and facility may disagree, so even reading is refused, with the
    // same text as for a poisoned state.
    EXPECT_EQ(outcome.value, "快捷键设置暂时不可用");
}

TEST_F(ShortcutCommandsTest, BindingsAsAListIsTheArgumentErrorBeforeAnything) {
    const auto outcome = call("set_shortcut_settings", R"({"bindings":["Ctrl+K"]})");
    ASSERT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.value.get<std::string>().starts_with(
        "invalid args `bindings` for command `set_shortcut_settings`: "))
        << outcome.value.dump();
    EXPECT_TRUE(facility.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(file()));
    // The text "yes" is not taken for a boolean, and the pause flag stays clear.
    const auto recording = call("set_shortcut_recording", R"({"active":"yes"})");
    EXPECT_FALSE(recording.ok);
    EXPECT_FALSE(state->recording_paused.load());
}

TEST_F(ShortcutCommandsTest, RecordingPausesOnceAndResumingReportsEveryRefusal) {
    ASSERT_TRUE(call("set_shortcut_recording", R"({"active":true})").ok);
    const auto second = call("set_shortcut_recording", R"({"active":true})");
    EXPECT_TRUE(second.ok);
    EXPECT_TRUE(second.value.is_null());
    // Three unregistrations for two calls: the second pause finds the flag set, succeeds and does
    // nothing.
    EXPECT_EQ(facility.calls, (std::vector<std::string>{"unregister Ctrl+Shift+Space", "unregister Ctrl+Shift+Enter",
                                                        "unregister Ctrl+Alt+Shift+R"}));
    EXPECT_TRUE(state->recording_paused.load());
    EXPECT_TRUE(facility.registered.empty());

    // A change while paused is stored but registers nothing; resuming registers what is stored.
    Bindings wanted = kDefaults;
    wanted["showPanel"] = "Ctrl+Alt+P";
    ASSERT_TRUE(change(wanted).ok);
    EXPECT_TRUE(facility.registered.empty());

    facility.refused = {"Ctrl+Alt+Shift+R", "Ctrl+Shift+Enter"};
    // The change made during the pause may have sent its own event, so the count starts from here.
    const std::size_t before = events();
    const auto resumed = call("set_shortcut_recording", R"({"active":false})");
    ASSERT_FALSE(resumed.ok);
    // Resuming does not stop at the first refusal. It tries all three, joins the refusal texts and
    // still registers showPanel with the combination stored during the pause.
    EXPECT_EQ(resumed.value, kTaken + "；" + kTaken);
    // The pause ends in spite of the refusals; the lost ones are kept in `errors` instead.
    EXPECT_FALSE(state->recording_paused.load());
    EXPECT_EQ(registered(), (std::vector<std::string>{"Ctrl+Alt+P=0"}));
    EXPECT_EQ(state->settings.errors, (Bindings{{"quickAdd", kTaken}, {"quickRecording", kTaken}}));
    ASSERT_EQ(events(), before + 1);
    const auto current = call("get_shortcut_settings", "{}");
    EXPECT_EQ(app.emitted().back().payload, current.value);

    // Resuming again after the other program let go: nothing to do, the flag is already clear.
    EXPECT_TRUE(call("set_shortcut_recording", R"({"active":false})").ok);
    // A resume without a pause sends no event and does not try the refused combinations again.
    EXPECT_EQ(events(), before + 1);
}

TEST_F(ShortcutCommandsTest, APauseThatCannotLetGoRegistersTheOthersAgain) {
    // The stuck combination is the last of the three, so the other two have already been let go
    // when the pause fails.
    facility.stuck = {"Ctrl+Alt+Shift+R"};
    const auto outcome = call("set_shortcut_recording", R"({"active":true})");
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "stuck in test");
    EXPECT_FALSE(state->recording_paused.load());
    // All three are back and the flag is clear, so a failed pause leaves the shortcuts working as
    // before.
    EXPECT_EQ(registered(), (std::vector<std::string>{"Ctrl+Alt+Shift+R=2", "Ctrl+Shift+Enter=1", "Ctrl+Shift+Space=0"}));
}

TEST_F(ShortcutCommandsTest, APoisonedStateRefusesEveryCommand) {
    state->poisoned = true;
    for (const auto& [command, payload] :
         std::vector<std::pair<std::string, std::string>>{{"get_shortcut_settings", "{}"},
                                                          {"set_shortcut_settings", json{{"bindings", kDefaults}}.dump()},
                                                          {"set_shortcut_recording", R"({"active":true})"}}) {
        const auto outcome = call(command, payload);
        EXPECT_FALSE(outcome.ok) << command;
        EXPECT_EQ(outcome.value, "快捷键设置暂时不可用") << command;
    }
    EXPECT_TRUE(facility.calls.empty());
}

}  // namespace
}  // namespace quorvelle::shell
