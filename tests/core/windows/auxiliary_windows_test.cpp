// The settings and export windows and the window-event routing over the fake auxiliary windows.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/aux_window_fixture.h"
#include "windows/app_quit.h"
#include "windows/dock_state.h"
#include "windows/export_window.h"
#include "windows/settings_window.h"
#include "windows/window_events.h"

namespace quorvelle::windows {
namespace {

using commands::Json;

class AuxiliaryWindowsTest : public testing::AuxWindowTest {
  protected:
    AuxiliaryWindowsTest() { app.registry.manage(popup); }

    [[nodiscard]] std::vector<commands::Command> table() const override {
        std::vector<commands::Command> commands;
        commands.push_back(show_settings_window_command());
        commands.push_back(cancel_settings_window_open_command());
        commands.push_back(close_settings_window_command());
        commands.push_back(settings_panel_hold_command());
        commands.push_back(show_export_window_command());
        commands.push_back(hide_export_window_command());
        commands.push_back(minimize_export_window_command());
        commands.push_back(set_export_active_command());
        commands.push_back(set_calendar_popup_open_command());
        return commands;
    }

    std::shared_ptr<CalendarPopupFocus> popup = std::make_shared<CalendarPopupFocus>();
};

// --- settings ---

TEST_F(AuxiliaryWindowsTest, ACancelDuringTheBuildLeavesNoWindow) {
    aux->during_build = [&] {
        auto cancelled = cancel_settings_open(app, *aux, "attempt-1");
        EXPECT_TRUE(cancelled.has_value());
    };
    const auto outcome = call("show_settings_window", {{"page", "about"}, {"attempt", "attempt-1"}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("设置打开已取消"));
    EXPECT_FALSE(aux->exists("settings"));
    EXPECT_FALSE(policy->settings_window_open);
}

TEST_F(AuxiliaryWindowsTest, AnOpenRecordsItsAttemptAndAStaleCancelIsIgnored) {
    auto outcome = call("show_settings_window", {{"attempt", "new-one"}});
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, Json(true));
    EXPECT_TRUE(policy->settings_window_open);
    ASSERT_TRUE(aux->exists("settings"));
    EXPECT_EQ(aux->window("settings").spec->url, "index.html?settings=1&page=general&attempt=new-one");
    EXPECT_FALSE(aux->window("settings").visible) << "the page shows itself when loaded";

    EXPECT_TRUE(call("cancel_settings_window_open", {{"attempt", "old-one"}}).ok);
    EXPECT_TRUE(aux->exists("settings"));
    EXPECT_TRUE(policy->settings_window_open);

    EXPECT_TRUE(call("cancel_settings_window_open", {{"attempt", "new-one"}}).ok);
    EXPECT_FALSE(aux->exists("settings"));
    EXPECT_FALSE(policy->settings_window_open);
}

TEST_F(AuxiliaryWindowsTest, AnOpenWhileTheWindowExistsBringsItForwardOnThePage) {
    ASSERT_TRUE(call("show_settings_window", {{"attempt", "a"}}).ok);
    aux->window("settings").minimized = true;
    aux->window("settings").always_on_top = true;
    const auto outcome = call("show_settings_window", {{"page", "about"}, {"attempt", "b"}});
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, Json(false));
    const auto& w = aux->window("settings");
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.minimized);
    EXPECT_TRUE(w.focused);
    EXPECT_FALSE(w.always_on_top);
    EXPECT_EQ(aux->builds, 1);
    const auto emitted = app.emitted();
    ASSERT_FALSE(emitted.empty());
    EXPECT_EQ(emitted.back().event, "settings-page");
    EXPECT_EQ(emitted.back().payload, (Json{{"page", "about"}}));
    // The pending attempt is still the first one.
    EXPECT_TRUE(call("cancel_settings_window_open", {{"attempt", "a"}}).ok);
    EXPECT_FALSE(aux->exists("settings"));
}

struct SettingsRefusal {
    const char* name;
    Json args;
    std::string caller;
    std::string command;
    std::string text;
};

TEST_F(AuxiliaryWindowsTest, RefusalsChangeNoWindowOrFlag) {
    const std::vector<SettingsRefusal> cases = {
        {"129 characters", {{"attempt", std::string(129, 'a')}}, "main", "show_settings_window", "设置打开标识无效"},
        {"underscore", {{"attempt", "a_b"}}, "main", "show_settings_window", "设置打开标识无效"},
        {"empty attempt", {{"attempt", ""}}, "main", "show_settings_window", "设置打开标识无效"},
        {"cloud sync", {{"page", "cloud-sync"}, {"attempt", "a"}}, "main", "show_settings_window", "云同步暂未开放"},
        {"unknown page", {{"page", "About"}, {"attempt", "a"}}, "main", "show_settings_window", "设置分类无效"},
        {"open from another window", {{"attempt", "a"}}, "export", "show_settings_window", "请从主面板打开设置"},
        {"close from main", Json::object(), "main", "close_settings_window", "请从设置窗口关闭设置"},
        {"cancel from settings", {{"attempt", "a"}}, "settings", "cancel_settings_window_open",
         "请从主面板管理设置窗口"},
        {"hold from settings", Json::object(), "settings", "settings_panel_hold", "请从主面板读取设置状态"},
    };
    policy->settings_panel_hold = true;
    for (const SettingsRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = call(c.command, c.args, c.caller);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(c.text));
    }
    EXPECT_FALSE(aux->exists("settings"));
    EXPECT_TRUE(policy->settings_panel_hold);
    EXPECT_EQ(aux->builds, 0);
    EXPECT_TRUE(app.emitted().empty());
}

TEST_F(AuxiliaryWindowsTest, TheSettingsWindowClosesItselfAndReleasesTheHold) {
    ASSERT_TRUE(call("show_settings_window", {{"attempt", "a"}}).ok);
    policy->settings_panel_hold = true;
    policy->dialog_hold = true;
    const auto outcome = call("close_settings_window", Json::object(), "settings");
    EXPECT_TRUE(outcome.ok) << outcome.value;
    EXPECT_FALSE(aux->exists("settings"));
    EXPECT_FALSE(policy->settings_panel_hold);
    EXPECT_FALSE(policy->dialog_hold);
    EXPECT_EQ(events(), std::vector<std::string>{"main settings-panel-hold"});
    EXPECT_EQ(call("settings_panel_hold").value, Json(false));
}

struct DialogCase {
    const char* name;
    bool collapsed;
    bool main_hidden;
    bool minimized;
    bool hold_before;
    bool dialog_hold_after;
    bool emitted;
};

TEST_F(AuxiliaryWindowsTest, ADialogReturningHoldsOnlyAnExpandedVisiblePanel) {
    const std::vector<DialogCase> cases = {
        {"expanded", false, false, false, false, true, true},
        {"collapsed", true, false, false, false, false, false},
        {"in the tray", false, true, false, false, false, false},
        {"minimised", false, false, true, false, false, false},
        {"hold already set", false, false, false, true, false, false},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeApp local;
        auto p = std::make_shared<WindowPolicy>();
        local.registry.manage(p);
        p->collapsed = c.collapsed;
        p->main_hidden = c.main_hidden;
        p->settings_panel_hold = c.hold_before;
        aux->window("main").minimized = c.minimized;
        hold_main_panel_for_dialog(local, *aux, "main");
        EXPECT_EQ(p->dialog_hold, c.dialog_hold_after);
        EXPECT_EQ(p->settings_panel_hold, c.hold_before || c.emitted);
        EXPECT_EQ(local.emitted().size(), c.emitted ? 1u : 0u);
    }
    fakes::FakeApp local;
    auto p = std::make_shared<WindowPolicy>();
    local.registry.manage(p);
    aux->window("main").minimized = false;
    hold_main_panel_for_dialog(local, *aux, "export");
    EXPECT_FALSE(p->settings_panel_hold);
}

// --- export ---

TEST_F(AuxiliaryWindowsTest, ExportWithoutAnAccountDataSpaceMakesNoWindow) {
    const auto outcome = call("show_export_window");
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.value.get<std::string>().starts_with("ACCOUNT_DATA_LOCKED: ")) << outcome.value;
    EXPECT_FALSE(aux->exists("export"));
    EXPECT_FALSE(policy->export_window_open);
}

TEST_F(AuxiliaryWindowsTest, ASecondShowReusesTheExportWindowBesideThePanel) {
    open_data_space();
    policy->collapsed = true;
    ASSERT_TRUE(call("show_export_window").ok);
    ASSERT_TRUE(aux->exists("export"));
    auto& w = aux->window("export");
    EXPECT_EQ(w.position, (platform::PixelPoint{1400 - 480 - 16, 100}));
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.focused);
    EXPECT_TRUE(policy->export_window_open);
    EXPECT_FALSE(policy->collapsed);
    EXPECT_EQ(policy->expand_hold_until_ms, *desktop->now_ms() + 8000);
    w.position = {0, 0};
    w.minimized = true;
    ASSERT_TRUE(call("show_export_window").ok);
    EXPECT_EQ(aux->builds, 1);
    EXPECT_EQ(aux->window("export").position, (platform::PixelPoint{904, 100}));
    EXPECT_FALSE(aux->window("export").minimized);
    EXPECT_EQ(events(), (std::vector<std::string>{"* export-window-refresh", "* export-window-refresh"}));
}

TEST_F(AuxiliaryWindowsTest, AFailedShowRestoresTheOpenFlag) {
    open_data_space();
    aux->fail("show", "cannot map");
    const auto outcome = call("show_export_window");
    EXPECT_EQ(outcome.value, Json("cannot map"));
    EXPECT_FALSE(policy->export_window_open);
    EXPECT_FALSE(aux->window("export").visible);
}

TEST_F(AuxiliaryWindowsTest, HideAndMinimiseBeforeAnyShow) {
    policy->export_window_open = true;
    policy->export_active = true;
    policy->collapsed = true;
    const auto hidden = call("hide_export_window", Json::object(), "export");
    EXPECT_TRUE(hidden.ok);
    EXPECT_EQ(hidden.value, Json(nullptr));
    EXPECT_FALSE(policy->export_window_open);
    EXPECT_TRUE(policy->export_active) << "only set_export_active writes it";
    EXPECT_FALSE(policy->collapsed);
    EXPECT_EQ(policy->expand_hold_until_ms, *desktop->now_ms() + 4000);

    const auto minimized = call("minimize_export_window", Json::object(), "export");
    EXPECT_FALSE(minimized.ok);
    EXPECT_EQ(minimized.value, Json("导出窗口尚未就绪"));

    EXPECT_TRUE(call("set_export_active", {{"active", false}}).ok);
    EXPECT_FALSE(policy->export_active);
}

TEST_F(AuxiliaryWindowsTest, AFailingHideChangesNothing) {
    aux->add("export").visible = true;
    policy->export_window_open = true;
    aux->fail("hide", "no");
    EXPECT_EQ(call("hide_export_window").value, Json("no"));
    EXPECT_TRUE(policy->export_window_open);
    EXPECT_EQ(policy->expand_hold_until_ms, 0u);
}

// --- routing ---

TEST_F(AuxiliaryWindowsTest, ClosingMainKeepsItAndAsksThePageToQuit) {
    EXPECT_TRUE(route_window_event(app, "main", WindowEventKind::CloseRequested));
    EXPECT_EQ(events(), std::vector<std::string>{"main request-app-quit"});

    // A registered quit request is the one road.
    int requested = 0;
    app.registry.manage(std::make_shared<AppQuitRequest>(AppQuitRequest{[&](commands::AppHandle&) { ++requested; }}));
    EXPECT_TRUE(route_window_event(app, "main", WindowEventKind::CloseRequested));
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(AuxiliaryWindowsTest, ClosingExportHidesItForReuse) {
    aux->add("export").visible = true;
    policy->export_window_open = true;
    EXPECT_TRUE(route_window_event(app, "export", WindowEventKind::CloseRequested));
    EXPECT_TRUE(aux->exists("export"));
    EXPECT_FALSE(aux->window("export").visible);
    EXPECT_FALSE(policy->export_window_open);
    EXPECT_EQ(policy->expand_hold_until_ms, *desktop->now_ms() + 4000);
}

TEST_F(AuxiliaryWindowsTest, TheCalendarPopupIsDismissedOnceOverCloseAndDestroy) {
    popup->open = true;
    const auto generation = popup->generation.load();
    EXPECT_FALSE(route_window_event(app, "calendar", WindowEventKind::CloseRequested));
    EXPECT_FALSE(route_window_event(app, "calendar", WindowEventKind::Destroyed));
    EXPECT_FALSE(popup->open);
    EXPECT_EQ(popup->generation, generation + 1);
    EXPECT_EQ(events(), (std::vector<std::string>{"calendar calendar-dismiss-overlays", "main calendar-command",
                                                  "main calendar-window-destroyed"}));
    EXPECT_EQ(app.emitted()[1].payload, (Json{{"kind", "dismiss-editor"}}));
}

TEST_F(AuxiliaryWindowsTest, ThePopupStateComesOnlyFromTheCalendar) {
    auto outcome = call("set_calendar_popup_open", {{"open", true}}, "main");
    EXPECT_EQ(outcome.value, Json("请从日历窗口更新弹窗状态"));
    EXPECT_FALSE(popup->open);
    EXPECT_EQ(popup->generation, 0u);
    ASSERT_TRUE(call("set_calendar_popup_open", {{"open", true}}, "calendar").ok);
    EXPECT_TRUE(popup->open);
    EXPECT_EQ(popup->generation, 1u);
}

TEST_F(AuxiliaryWindowsTest, TheSettingsWindowGoneIsReportedToMain) {
    policy->settings_window_open = true;
    EXPECT_FALSE(route_window_event(app, "settings", WindowEventKind::Destroyed));
    EXPECT_FALSE(policy->settings_window_open);
    EXPECT_EQ(events(), std::vector<std::string>{"main settings-window-closed"});
}

TEST_F(AuxiliaryWindowsTest, AFocusLossWithTheHoldSetChecksThePendingRequest) {
    // The main panel hidden: the pending check releases the hold.
    policy->settings_panel_hold = true;
    policy->main_hidden = true;
    EXPECT_FALSE(route_window_event(app, "note-1", WindowEventKind::FocusLost));
    EXPECT_FALSE(policy->settings_panel_hold);
    policy->settings_panel_hold = true;
    EXPECT_FALSE(route_window_event(app, "note-1", WindowEventKind::FocusGained));
    EXPECT_TRUE(policy->settings_panel_hold);
}

TEST_F(AuxiliaryWindowsTest, OtherWindowsCloseNormally) {
    for (const char* label : {"note-abc", "quick-add-x", "unknown"}) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(route_window_event(app, label, WindowEventKind::CloseRequested));
        EXPECT_FALSE(route_window_event(app, label, WindowEventKind::Destroyed));
    }
    // Only the note window's end is told, to the main panel that served it.
    const auto emitted = app.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].target, "main");
    EXPECT_EQ(emitted[0].event, "note-window-closed");
    EXPECT_EQ(emitted[0].payload, nlohmann::json("note-abc"));
}

TEST_F(AuxiliaryWindowsTest, FocusOnMainEndsTheEditorGrace) {
    policy->editor_close_grace = true;
    EXPECT_FALSE(route_window_event(app, "main", WindowEventKind::FocusLost));
    EXPECT_FALSE(policy->editor_close_grace);
}

}  // namespace
}  // namespace quorvelle::windows
