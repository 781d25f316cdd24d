/*
 * Tests the shared dock state and the native steps that hide the main window or repair its place
 * in the stacking order. The state tests use a bare DockState, whose resize state changes through
 * advance_main_resize when the caller names the state it expects to leave. The stacking tests
 * start from a small fake desktop and compare the window names, listed from bottom to top, before
 * and after restore_docked_z_order. The last test reaches the same repair through the dock_window
 * command.
 */
#include "windows/dock_state.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "docking_fixture.h"

namespace quorvelle::windows {
namespace {

using S = MainResizeState;

TEST(MainResizeState, MovesOnlyAlongItsPath) {
    struct Step {
        S from;
        S to;
        bool allowed;
    };
    // Prepared may go straight to Finishing, so a resize can end without having sized anything,
    // but it may not return to Idle directly. A refused step must leave the state as it was, which
    // the loop checks together with the result.
    const Step steps[] = {{S::Idle, S::Prepared, true},      {S::Prepared, S::Sizing, true},
                          {S::Sizing, S::Finishing, true},   {S::Finishing, S::Idle, true},
                          {S::Prepared, S::Finishing, true}, {S::Idle, S::Sizing, false},
                          {S::Idle, S::Finishing, false},    {S::Sizing, S::Prepared, false},
                          {S::Sizing, S::Idle, false},       {S::Prepared, S::Idle, false},
                          {S::Finishing, S::Prepared, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << int(step.from) << "->" << int(step.to));
        DockState dock;
        // Walk to `from` along the allowed path first.
        const S path[] = {S::Idle, S::Prepared, S::Sizing, S::Finishing};
        // A new DockState begins at Idle, so the loop makes no move for that case and three moves
        // for Finishing. It ends because the path contains each `from` used in the table.
        for (int i = 0; path[i] != step.from; ++i)
            ASSERT_TRUE(dock.advance_main_resize(path[i], path[i + 1]));
        EXPECT_EQ(dock.advance_main_resize(step.from, step.to), step.allowed);
        EXPECT_EQ(dock.main_resize_state(), step.allowed ? step.to : step.from);
    }
    DockState dock;
    EXPECT_FALSE(dock.advance_main_resize(S::Prepared, S::Sizing)) << "only from the state it is in";
    EXPECT_FALSE(dock.resize_running());
}

TEST(MainResizeState, OneOfRacingPreparesWins) {
    DockState dock;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Comparing the current state and replacing it must be one indivisible step; if they
            // were separate, two threads could both see Idle and both win.
            if (dock.advance_main_resize(S::Idle, S::Prepared))
                ++winners;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(dock.main_resize_state(), S::Prepared);
}

TEST(CollapsedTabWindow, AClearLeavesAWindowSetMeanwhile) {
    DockState dock;
    dock.set_collapsed_tab_window("main");
    // A clear takes effect only when its label is the recorded one, so a late clear for one window
    // cannot wipe the record of another.
    dock.clear_collapsed_tab_window("note-1");
    EXPECT_TRUE(dock.is_collapsed_tab_window("main"));
    dock.clear_collapsed_tab_window("main");
    EXPECT_EQ(dock.collapsed_tab_window(), "");
    EXPECT_FALSE(dock.is_collapsed_tab_window(""));
}

TEST(HideMainNative, ChecksTheWindowIsGone) {
    fakes::FakeWindowSystem ws;
    ws.add("main");
    EXPECT_TRUE(hide_main_native(ws, "main"));
    EXPECT_FALSE(ws.visible("main"));
    ws.window("main").visible = true;
    // The fake now ignores the hide without reporting a failure, so the error can only come from
    // looking at the window's visibility afterwards.
    ws.window("main").hide_fails_silently = true;
    EXPECT_EQ(hide_main_native(ws, "main").error(), "Windows 未能隐藏主窗口");
}

// The desktop host came above the panel; other windows lie between.
struct Desk {
    // Windows are added from the bottom up, so main starts at the very bottom, below the host. The
    // last argument of add_foreign marks the desktop host, and the host has the focus, which the
    // repair requires.
    Desk() {
        ws.add("main", {1764, 0, 1922, 800});
        ws.add_foreign("editor", {0, 0, 800, 600});
        host = ws.add_foreign("desktop", {0, 0, 1920, 1080}, true).id;
        ws.add_foreign("browser", {100, 100, 900, 700});
        ws.set_foreground(host);
    }
    fakes::FakeWindowSystem ws;
    std::uint64_t host = 0;
};

// The scene is a struct of its own so that tests can inherit it here and the table test below can
// build a new one for each case.
class ReorderTest : public ::testing::Test, public Desk {};

TEST_F(ReorderTest, ThePanelGoesBackDirectlyAboveTheHost) {
    restore_docked_z_order(ws, "main", false);
    EXPECT_EQ(ws.stacking_names(), (std::vector<std::string>{"editor", "desktop", "main", "browser"}));
    ws.clear_log();
    restore_docked_z_order(ws, "main", false);
    EXPECT_TRUE(ws.log().empty()) << "already above the host";
}

TEST_F(ReorderTest, WithNothingAboveTheHostThePanelTopsTheNormalBand) {
    // This takes the browser out of the normal band, leaving nothing there to slip the panel
    // beneath. The panel must top that band without joining the band above it.
    ws.window("browser").band = platform::ZBand::AboveAll;
    restore_docked_z_order(ws, "main", false);
    EXPECT_EQ(ws.stacking_names(), (std::vector<std::string>{"editor", "desktop", "main", "browser"}));
}

TEST_F(ReorderTest, LeavesPanelsAndHostsItMustNotTouch) {
    const std::vector<std::string> untouched{"main", "editor", "desktop", "browser"};
    const std::pair<const char*, std::function<void(Desk&)>> cases[] = {
        {"on_top", nullptr},
        {"topmost_panel", [](Desk& t) { t.ws.window("main").band = platform::ZBand::AboveAll; }},
        {"minimized_panel", [](Desk& t) { t.ws.window("main").minimized = true; }},
        {"hidden_panel", [](Desk& t) { t.ws.window("main").visible = false; }},
        {"topmost_host", [](Desk& t) { t.ws.window("desktop").band = platform::ZBand::AboveAll; }},
        {"focus_elsewhere", [](Desk& t) { t.ws.set_foreground(t.ws.window("browser").id); }},
        {"no_focus", [](Desk& t) { t.ws.set_foreground(std::nullopt); }},
        {"refused", [](Desk& t) { t.ws.fail("restack", "BadMatch"); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Desk t;
        if (change)
            change(t);
        // The on_top case has no change function, so it is the one that passes true. The others
        // pass false and must be stopped by their own change, since the unchanged scene would be
        // reordered.
        restore_docked_z_order(t.ws, "main", change == nullptr);
        EXPECT_EQ(t.ws.stacking_names(), untouched);
    }
}

TEST(DockWindowZOrder, ACollapseOfAPanelNotOnTopRepairsItsPlaceAboveTheDesktop) {
    DockingFixture f;
    f.desktop->add("main", {1400, 100, 1900, 800});
    f.desktop->set_foreground(f.desktop->add_foreign("desktop", {0, 0, 1920, 1080}, true).id);
    f.policy->surface_configured = f.policy->surface_acknowledged = true;
    f.policy->login_required = false;
    // The repair applies to a panel that is not kept on top; main was added before the desktop and
    // so starts beneath it.
    f.policy->always_on_top = false;
    ASSERT_TRUE(f.call("dock_window", {{"label", "main"}, {"expanded", false}, {"width", 500}, {"height", 700}}).ok);
    EXPECT_EQ(f.desktop->stacking_names(), (std::vector<std::string>{"desktop", "main"}));
}

}  // namespace
}  // namespace quorvelle::windows
