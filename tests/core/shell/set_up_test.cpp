/*
 * Runs the whole start-up sequence with fake owners and checks what it calls, what it registers
 * and how it leaves the main window. FakeSetUpServices supplies the start data and logs the calls,
 * while FakeApp holds the windows and the registry of shared states. The tests compare those two
 * records after a full run, after failures at different points and without a main window. The
 * start settings, launch flags and a marker file in the data folder decide whether the window
 * starts hidden.
 */
#include "shell/set_up.h"

#include <string>
#include <typeindex>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "backup/pending_backup.h"
#include "commands/app_state.h"
#include "commands/data_home_commands.h"
#include "commands/startup_state_commands.h"
#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "notes/sealing_privacy_layer.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "notes/editor_files.h"
#include "updates/update_download.h"
#include "windows/calendar_window.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;

class NoTray : public platform::TrayControl {
  public:
    void set_tray_blinking(bool) override {}
    Result<> ensure_tray_registered(bool) override { return {}; }
};

class NoDiagnostics : public commands::Diagnostics {
  public:
    void log_event(std::string_view, const nlohmann::json&) override {}
};

// Logs each owner's call by name; `fail` names a call that fails with "{name} failed".
class FakeSetUpServices : public SetUpServices {
  public:
    // The home folder becomes the data home in prepare_data, so the stores of a run are created
    // below it and a test can place files there beforehand.
    explicit FakeSetUpServices(fs::path home) : home_(std::move(home)) {}

    std::expected<StartupData, std::string> prepare_data() override {
        log("prepare_data");
        // Each call that can fail is logged before `fail` is looked at, so a failing call is still
        // the last entry in `calls`.
        if (fail == "prepare_data")
            return std::unexpected(std::string("无法确定数据保存位置：pointer"));
        StartupData data;
        data.data_home = home_;
        data.app_data = home_ / "app-data";
        data.settings = settings;
        // Set to true so that a test can tell the recorded health from a default one.
        data.health.previous_exit_unclean = true;
        return data;
    }
    const migration::RestoreJournal& journal() const override { return journal_; }
    std::shared_ptr<privacy::PrivacyLayer> privacy_layer() override { return sealing; }
    std::shared_ptr<platform::TrayControl> tray() override { return tray_; }
    std::shared_ptr<recording::RecordingService> recording() override { return recording_; }
    std::shared_ptr<commands::Diagnostics> start_diagnostics_writer(const fs::path& folder) override {
        // Only the folder's own name is logged. The order test expects the name of the data home
        // here, not "app-data".
        log("start_diagnostics_writer " + folder.filename().string());
        return std::make_shared<NoDiagnostics>();
    }
    void ensure_tray_registered() override { log("ensure_tray_registered"); }
    void start_watchdog(std::shared_ptr<Lifecycle> lifecycle) override {
        // A null lifecycle gives a different log line, so the order test would also catch a
        // watchdog started without one.
        log(lifecycle ? "start_watchdog" : "start_watchdog without lifecycle");
    }
    void start_privacy_thread() override { log("start_privacy_thread"); }
    std::expected<std::shared_ptr<ShortcutSettingsState>, std::string> load_shortcuts() override {
        log("load_shortcuts");
        if (fail == "load_shortcuts")
            return std::unexpected(std::string("显示主面板快捷键格式不正确"));
        return std::make_shared<ShortcutSettingsState>();
    }
    void disable_browser_accelerators() override { log("disable_browser_accelerators"); }
    void watch_webview_process(std::shared_ptr<Lifecycle>) override { log("watch_webview_process"); }
    void remember_main_ui_thread() override { log("remember_main_ui_thread"); }
    std::expected<void, std::string> install_main_window_hooks() override {
        log("install_main_window_hooks");
        if (fail == "install_main_window_hooks")
            return std::unexpected(std::string("install_main_window_hooks failed"));
        return {};
    }
    void restore_offscreen_tab(windows::WindowPolicy&) override { log("restore_offscreen_tab"); }
    void start_edge_docking(std::shared_ptr<windows::WindowPolicy>) override { log("start_edge_docking"); }

    std::vector<std::string> calls;
    // Read by prepare_data, load_shortcuts and install_main_window_hooks; while it is empty, all
    // three succeed.
    std::string fail;
    fakes::FakeCredentialStore keyring;
    // The initializer uses `keyring`, so `keyring` has to stay declared above it. The member is
    // public because the order test compares this very object with the lock in AppState.
    std::shared_ptr<notes::SealingPrivacyLayer> sealing = std::make_shared<notes::SealingPrivacyLayer>(
        std::make_shared<privacy::PrivateCodec>(privacy::secret_service_key_store(keyring)));
    StartupSettings settings;

  private:
    void log(std::string call) { calls.push_back(std::move(call)); }

    fs::path home_;
    fakes::FakeRestoreJournal journal_;
    std::shared_ptr<platform::TrayControl> tray_ = std::make_shared<NoTray>();
    std::shared_ptr<recording::RecordingService> recording_ = std::make_shared<recording::RecordingService>();
};

class SetUpTest : public ::testing::Test {
  protected:
    // The window starts out visible, so a hidden window after the set-up must have been hidden by
    // it.
    SetUpTest() { app.host.add("main").visible = true; }

    // Declared before `services`, whose initializer already needs the path.
    TempFolder home;
    FakeSetUpServices services{home.path()};
    fakes::FakeApp app;
};

TEST_F(SetUpTest, StepsAndSharedStatesComeInTheirOrder) {
    ASSERT_TRUE(run_set_up(services, app, {}).has_value());

    EXPECT_EQ(services.calls,
              (std::vector<std::string>{
                  "prepare_data", "start_diagnostics_writer " + home.path().filename().string(),
                  "ensure_tray_registered", "start_watchdog", "start_privacy_thread", "load_shortcuts",
                  "disable_browser_accelerators", "watch_webview_process", "remember_main_ui_thread",
                  "install_main_window_hooks", "restore_offscreen_tab", "start_edge_docking"}));
    // The order matters to the failure tests: a state placed before the failing step can be found
    // afterwards, one placed after it cannot.
    const std::vector<std::type_index> expected{typeid(commands::StartupRevealState),
                                                typeid(commands::StartPresentationState),
                                                typeid(commands::AppState),
                                                typeid(commands::AppDataFolder),
                                                typeid(commands::StartupHealthState),
                                                typeid(backup::Pending),
                                                typeid(windows::NoteWindows),
                                                typeid(notes::ImagePicks),
                                                typeid(notes::OpenedCopies),
                                                typeid(updates::UpdateDownloadState),
                                                typeid(platform::TrayControl),
                                                typeid(Lifecycle),
                                                typeid(commands::Diagnostics),
                                                typeid(recording::RecordingService),
                                                typeid(windows::WindowPolicy),
                                                typeid(windows::CalendarPopupFocus),
                                                typeid(windows::CalendarWindowState),
                                                typeid(ShortcutSettingsState)};
    EXPECT_EQ(app.registry.registration_order(), expected);
    // The prepared data carries two folders. This state has to hold app_data, not the data home
    // that the stores use.
    EXPECT_EQ(app.registry.get<commands::AppDataFolder>()->path, home.path() / "app-data");

    // The locked data context is open, with no account, and the health is the one recorded.
    auto state = app.registry.get<commands::AppState>();
    // The guard gives access to the slot and stays held until the end of the test.
    auto guard = state->lock_store();
    ASSERT_TRUE(guard.has_value());
    EXPECT_TRUE(guard->slot().store.has_value());
    EXPECT_FALSE(guard->slot().space_id.has_value());
    EXPECT_TRUE(fs::exists(home / "session-locked" / "tivelark.db"));
    EXPECT_TRUE(app.registry.get<commands::StartupHealthState>()->health.previous_exit_unclean);
    // Every store runs with the lock that seals for this user.
    EXPECT_EQ(&state->privacy(), services.sealing.get());

    // The main window is sized for the login and centred on the pointer's monitor, not shown.
    const auto main = *app.host.window("main");
    EXPECT_EQ(main.bounds.width, 460);
    EXPECT_EQ(main.bounds.height, 680);
    // With a width of 460 on a monitor 1920 wide, the left edge comes to 730.
    EXPECT_EQ(main.bounds.x, (1920 - 460) / 2);
    // Still true from the fixture's constructor, so this shows that the set-up did not hide the
    // window.
    EXPECT_TRUE(main.visible);
}

TEST_F(SetUpTest, TheSettingsGiveTheWindowPolicyItsStartValues) {
    // The three settings differ from what the later checks would accept by accident: a width of
    // 620 and two switches turned off must all turn up in the policy.
    services.settings.expanded_width = 620;
    services.settings.auto_collapse = false;
    services.settings.always_on_top = false;
    ASSERT_TRUE(run_set_up(services, app, {}).has_value());
    auto policy = app.registry.get<windows::WindowPolicy>();
    EXPECT_EQ(policy->expanded_width, 620);
    // Turning auto_collapse off is expected to show in both fields, the current switch and the
    // remembered preference.
    EXPECT_FALSE(policy->enabled);
    EXPECT_FALSE(policy->auto_collapse_preference);
    EXPECT_FALSE(policy->always_on_top);
    // The last three values are not set through the settings above: a login is still needed, no
    // surface is configured yet, and a start without flags is not hidden.
    EXPECT_TRUE(policy->login_required);
    EXPECT_FALSE(policy->surface_configured);
    EXPECT_FALSE(policy->hidden_at_start);
}

TEST_F(SetUpTest, TheHiddenStartAndTheForcedReveal) {
    struct Case {
        // The flags, the setting and the marker go in; the other three fields are what must come
        // out.
        LaunchFlags flags;
        bool hide_setting;
        // Whether force-reveal-once lies in the data folder before the start.
        bool marker;
        bool hidden;
        // Expected autostart_presentation. It can be true while the window stays visible, as in
        // the last row, where only the hide setting is off.
        bool presentation;
        bool marker_after;
    };
    // The window is hidden only when all four conditions meet: autostart, no post-install, the
    // setting on and no marker. Row 2 differs from row 1 only by the marker, which reveals the
    // window and is used up. In row 3 the post-install start reveals it anyway, and the marker
    // stays for a later start.
    const Case cases[] = {
        {{.post_install = false, .autostart = true}, true, false, true, true, false},
        {{.post_install = false, .autostart = true}, true, true, false, false, false},
        {{.post_install = true, .autostart = true}, true, true, false, false, true},
        {{.post_install = false, .autostart = false}, true, false, false, false, false},
        {{.post_install = false, .autostart = true}, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, services and app, because a marker, a database or a
        // registered state from one case would change the next.
        TempFolder folder;
        if (c.marker)
            fakes::write_file(folder / "force-reveal-once", "");
        FakeSetUpServices owners(folder.path());
        owners.settings.start_hidden_to_tray = c.hide_setting;
        fakes::FakeApp started;
        started.host.add("main").visible = true;
        ASSERT_TRUE(run_set_up(owners, started, c.flags).has_value());
        const std::string where =
            fmt::format("autostart {} post-install {} setting {} marker {}", c.flags.autostart,
                        c.flags.post_install, c.hide_setting, c.marker);
        EXPECT_EQ(!started.host.window("main")->visible, c.hidden) << where;
        // The policy must agree with the window itself; otherwise later window handling would work
        // from a wrong start state.
        EXPECT_EQ(started.registry.get<windows::WindowPolicy>()->hidden_at_start, c.hidden) << where;
        EXPECT_EQ(started.registry.get<commands::StartPresentationState>()->autostart_presentation,
                  c.presentation)
            << where;
        EXPECT_EQ(fs::exists(folder / "force-reveal-once"), c.marker_after) << where;
    }
}

TEST_F(SetUpTest, FailuresEndTheSetUpWithTheirTextAndKeepWhatWasDone) {
    services.fail = "load_shortcuts";
    auto failed = run_set_up(services, app, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "显示主面板快捷键格式不正确");
    // CalendarPopupFocus is registered before the shortcuts are loaded, so it survives the
    // failure; nothing is rolled back.
    EXPECT_NE(app.registry.get<windows::CalendarPopupFocus>(), nullptr);
    EXPECT_EQ(app.registry.get<ShortcutSettingsState>(), nullptr);

    FakeSetUpServices hooks(home.path());
    hooks.fail = "install_main_window_hooks";
    fakes::FakeApp second;
    // The main window is needed here. Without one the set-up would end with success before it
    // reached the hooks.
    second.host.add("main");
    auto unhooked = run_set_up(hooks, second, {});
    ASSERT_FALSE(unhooked.has_value());
    EXPECT_EQ(unhooked.error(), "install_main_window_hooks failed");
    // The failing hook is the last call, so neither the tab restore nor the edge docking was
    // started.
    EXPECT_EQ(hooks.calls.back(), "install_main_window_hooks");
}

TEST_F(SetUpTest, AnUnopenableLockedContextEndsTheStartAfterTheMarkers) {
    // A file where the folder must be: the locked store cannot be created.
    fakes::write_file(home / "session-locked", "not a folder");
    auto failed = run_set_up(services, app, {});
    ASSERT_FALSE(failed.has_value());
    // Only the start of the message is compared, since the rest carries the cause from below.
    EXPECT_TRUE(failed.error().starts_with("无法初始化锁定数据上下文：")) << failed.error();
    // AppState is registered only once the locked store is open, while StartPresentationState
    // comes earlier and is therefore still there.
    EXPECT_EQ(app.registry.get<commands::AppState>(), nullptr);
    EXPECT_NE(app.registry.get<commands::StartPresentationState>(), nullptr);
}

TEST_F(SetUpTest, WithoutAMainWindowTheSetUpEndsAfterTheShortcuts) {
    fakes::FakeApp bare;
    // A missing main window counts as success, not as an error. The steps that come after
    // load_shortcuts in the full order are skipped.
    ASSERT_TRUE(run_set_up(services, bare, {}).has_value());
    EXPECT_EQ(services.calls.back(), "load_shortcuts");
}

TEST(StateRegistryTest, ASecondRegistrationKeepsTheFirstState) {
    commands::StateRegistry states;
    auto first = std::make_shared<windows::NoteWindows>();
    EXPECT_TRUE(states.manage(first));
    // The second object is a different one, and its refusal is told by the return value alone.
    // After release the type has no state, and get answers null.
    EXPECT_FALSE(states.manage(std::make_shared<windows::NoteWindows>()));
    EXPECT_EQ(states.get<windows::NoteWindows>(), first);
    states.release<windows::NoteWindows>();
    EXPECT_EQ(states.get<windows::NoteWindows>(), nullptr);
}

}  // namespace
}  // namespace quorvelle::shell
