/*
 * Drives the configure_window_policy command and checks which policy fields it stores, then checks
 * the functions that read those fields. The command tests go through a DockingFixture: they set up
 * earlier calls or clock moves, send one JSON argument object, then look at f.policy, the reply
 * and the fake main window. The later tests build a bare WindowPolicy and pass the time in as an
 * argument, so they need neither fixture nor command. Expected deadlines are written as kT0 plus
 * milliseconds, which ties both halves to the same start time.
 */
#include "windows/window_policy.h"

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "docking_fixture.h"

namespace quorvelle::windows {
namespace {

// The fake clock reads this until a test advances it, so a transition started without a wait must
// end at exactly kT0 + 5000.
constexpr std::uint64_t kT0 = fakes::FakeWindowSystem::kEpochStartMs;

// The keys in more replace the defaults, since update overwrites: base({{"expandedWidth", 360}})
// sends 360, not 500, and still sends enabled.
commands::Json base(commands::Json more = commands::Json::object()) {
    commands::Json args{{"enabled", true}, {"expandedWidth", 500}};
    args.update(more);
    return args;
}

// One row of the table. before may be null and is then skipped, but expect is called unchecked, so
// a row must supply it.
struct ConfigureCase {
    const char* name;
    std::function<void(DockingFixture&)> before;  // earlier calls and clock moves
    commands::Json args;
    std::function<void(DockingFixture&)> expect;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConfigureCase; a failing row is then shown by its name.
void PrintTo(const ConfigureCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigureWindowPolicyTest : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(ConfigureWindowPolicyTest, StoresWhatTheWebSideSent) {
    const ConfigureCase& c = GetParam();
    // Built anew for each row, so no stored setting or clock move reaches the next one.
    DockingFixture f;
    f.app.host.add("main");
    if (c.before)
        c.before(f);
    const auto answer = f.call("configure_window_policy", c.args);
    // Stops here on a refused call, so that expect doesn't add misleading failures about fields
    // that were never stored.
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");
    c.expect(f);
}

// The checks run long after this function has returned, so want is captured by value; the same
// goes for the helpers below.
auto scale_is(std::uint32_t want) {
    return [want](DockingFixture& f) { EXPECT_EQ(f.policy->ui_scale_percent, want); };
}
auto rail_width_is(std::uint32_t want) {
    return [want](DockingFixture& f) { EXPECT_EQ(f.policy->side_rail_width_setting, want); };
}
auto configure(commands::Json args) {
    // ASSERT_TRUE returns only from this lambda. A failed set-up call marks the test as failed,
    // but the command under test still runs.
    return [args](DockingFixture& f) { ASSERT_TRUE(f.call("configure_window_policy", base(args)).ok); };
}
auto collapsed_after(const char* mode) {
    return [mode](DockingFixture& f) {
        f.call("configure_window_policy", base({{"dockMode", mode}}));
        // Set after the call, because a change of dock mode clears the flag and would undo it for
        // "right-hidden".
        f.policy->collapsed = true;
    };
}
// Leaves the fixture ms after the start of a transition. As a transition runs 5000 ms, 2000 lands
// inside it and 6000 after its end.
auto transition_then_wait(std::uint64_t ms) {
    return [ms](DockingFixture& f) {
        f.call("configure_window_policy", base({{"transitioning", true}}));
        f.desktop->advance(ms);
    };
}

// Out-of-range values are treated in two ways: scale is pulled into 100 to 200 and rail width into
// 42 to 144, while an expanded width below 360 is ignored and the earlier 620 stays. A rail width
// of 0 is stored as it is and not raised to 42. Where a row expects a value to be kept or reset,
// its set-up first stores a different one, so that a call that did nothing can't pass for a reset.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ConfigureWindowPolicyTest,
    ::testing::Values(
        ConfigureCase{"scale_50_raised", nullptr, base({{"uiScalePercent", 50}}), scale_is(100)},
        ConfigureCase{"scale_250_cut", nullptr, base({{"uiScalePercent", 250}}), scale_is(200)},
        ConfigureCase{"scale_150_4_rounds_down", nullptr, base({{"uiScalePercent", 150.4}}), scale_is(150)},
        ConfigureCase{"scale_150_5_rounds_up", nullptr, base({{"uiScalePercent", 150.5}}), scale_is(151)},
        ConfigureCase{"scale_absent_unchanged", configure({{"uiScalePercent", 130}}), base(), scale_is(130)},
        ConfigureCase{"rail_width_0_automatic", configure({{"sideRailWidth", 90}}), base({{"sideRailWidth", 0}}),
                      rail_width_is(0)},
        ConfigureCase{"rail_width_10_raised", nullptr, base({{"sideRailWidth", 10}}), rail_width_is(42)},
        ConfigureCase{"rail_width_500_cut", nullptr, base({{"sideRailWidth", 500}}), rail_width_is(144)},
        ConfigureCase{"width_359_9_ignored", configure({{"expandedWidth", 620}}), base({{"expandedWidth", 359.9}}),
                      [](DockingFixture& f) { EXPECT_EQ(f.policy->expanded_width, 620); }},
        ConfigureCase{"width_360_taken", nullptr, base({{"expandedWidth", 360}}),
                      [](DockingFixture& f) { EXPECT_EQ(f.policy->expanded_width, 360); }},
        ConfigureCase{"unknown_mode_is_rail", configure({{"dockMode", "left-rail"}}), base({{"dockMode", "bottom"}}),
                      [](DockingFixture& f) { EXPECT_EQ(placement_of(*f.policy), RailPlacement::Rail); }},
        ConfigureCase{"same_mode_keeps_collapsed", collapsed_after("right-hidden"), base({{"dockMode", "right-hidden"}}),
                      [](DockingFixture& f) { EXPECT_TRUE(f.policy->collapsed); }},
        ConfigureCase{"new_mode_clears_collapsed", collapsed_after("rail"), base({{"dockMode", "left-rail"}}),
                      [](DockingFixture& f) {
                          EXPECT_FALSE(f.policy->collapsed);
                          // 3 is the position of "left-rail" in the fixed order that the
                          // RailPlacement test checks.
                          EXPECT_EQ(f.policy->rail_placement, 3u);
                      }},
        ConfigureCase{"transition_end_after_2s_holds_300ms", transition_then_wait(2000), base({{"transitioning", false}}),
                      [](DockingFixture& f) {
                          // The end came 3000 ms before the deadline, so the deadline is cleared
                          // and a short hold starts at the moment of the call, giving kT0 + 2300.
                          // After 6000 ms the transition had already run out, and the next row
                          // expects no hold.
                          EXPECT_EQ(f.policy->transition_until_ms, 0u);
                          EXPECT_EQ(f.policy->expand_hold_until_ms, kT0 + 2000 + 300);
                      }},
        ConfigureCase{"transition_end_after_6s_no_hold", transition_then_wait(6000), base({{"transitioning", false}}),
                      [](DockingFixture& f) { EXPECT_EQ(f.policy->expand_hold_until_ms, 0u); }},
        ConfigureCase{"transition_start_runs_5s", nullptr, base({{"transitioning", true}}),
                      [](DockingFixture& f) {
                          EXPECT_EQ(f.policy->transition_until_ms, kT0 + 5000);
                          EXPECT_TRUE(policy_transition_active(*f.policy, f.desktop->now_ms()));
                          // Moves the clock exactly onto the deadline, which already counts as
                          // over: the transition is active only while now is less than
                          // transition_until_ms.
                          f.desktop->advance(5000);
                          EXPECT_FALSE(policy_transition_active(*f.policy, f.desktop->now_ms()));
                      }},
        ConfigureCase{"no_webview_flag_clears_it", configure({{"webviewSideRailCollapse", true}}), base(),
                      [](DockingFixture& f) { EXPECT_FALSE(f.policy->webview_side_rail_collapse); }},
        ConfigureCase{"flags_stored", nullptr,
                      commands::Json{{"enabled", false}, {"expandedWidth", 500}, {"suspended", true},
                                     {"pauseEdgeFullscreen", true}, {"webviewSideRailCollapse", true}},
                      [](DockingFixture& f) {
                          EXPECT_FALSE(f.policy->enabled);
                          EXPECT_TRUE(f.policy->suspended);
                          EXPECT_TRUE(f.policy->pause_edge_fullscreen);
                          EXPECT_TRUE(f.policy->webview_side_rail_collapse);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigureWindowPolicy, ANonFiniteScaleLeavesTheSetting) {
    DockingFixture f;
    f.app.host.add("main");
    // Neither the default of 100 nor a limit of the range, so a NaN that was reset or clamped
    // would show up as a different number.
    f.policy->ui_scale_percent = 130;
    const auto answer =
        f.call("configure_window_policy", base({{"uiScalePercent", std::numeric_limits<double>::quiet_NaN()}}));
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(f.policy->ui_scale_percent, 130u);
}

// The same call carries a valid scale and dock mode, which shows that the missing window is
// noticed before any of the arguments is stored.
TEST(ConfigureWindowPolicy, APreferenceWithoutTheMainWindowStoresNothing) {
    DockingFixture f;
    // The opposite of the value sent, so a preference written before the refusal would be seen.
    f.policy->auto_collapse_preference = true;
    const auto answer = f.call("configure_window_policy",
                               base({{"autoCollapsePreference", false}, {"uiScalePercent", 150}, {"dockMode", "left-rail"}}));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "主窗口不存在");
    EXPECT_TRUE(f.policy->auto_collapse_preference);
    EXPECT_EQ(f.policy->ui_scale_percent, 100u);
    EXPECT_EQ(f.policy->rail_placement, 0u);
}

TEST(ConfigureWindowPolicy, ThePreferenceDecidesTheTaskbarButtonOnceTheNormalPanelShows) {
    DockingFixture f;
    f.app.host.add("main");
    ASSERT_TRUE(f.call("configure_window_policy", base({{"autoCollapsePreference", true}})).ok);
    // On a fresh policy the surface isn't configured and sign-in is still required, so the
    // preference alone must not hide the button.
    EXPECT_FALSE(f.app.host.window("main")->skip_taskbar) << "the sign-in surface keeps the button";
    f.policy->surface_configured = true;
    f.policy->login_required = false;
    ASSERT_TRUE(f.call("configure_window_policy", base({{"autoCollapsePreference", true}})).ok);
    EXPECT_TRUE(f.app.host.window("main")->skip_taskbar);
    // 2 is the state recorded once the host has accepted skip = true.
    EXPECT_EQ(f.policy->skip_taskbar_state, 2u);

    // A refused setting is the reply, keeps the stored preference and is tried again next time.
    f.app.host.fail("set_skip_taskbar", "refused");
    // The order inside the command shows here: the preference is stored first, then the taskbar is
    // set, and the scale is stored only after that succeeds. The refusal therefore leaves a new
    // preference beside the old scale of 100.
    const auto refused = f.call("configure_window_policy", base({{"autoCollapsePreference", false}, {"uiScalePercent", 180}}));
    EXPECT_EQ(refused.value, "refused");
    EXPECT_FALSE(f.policy->auto_collapse_preference);
    // Still the last state the host accepted, so it differs from what the new preference asks for.
    EXPECT_EQ(f.policy->skip_taskbar_state, 2u);
    EXPECT_EQ(f.policy->ui_scale_percent, 100u);
}

TEST(ConfigureWindowPolicy, AMalformedArgumentNamesKeyAndCommandAndChangesNothing) {
    DockingFixture f;
    f.app.host.add("main");
    // The scale of 150 is valid by itself; that it stays at 100 shows all arguments are read
    // before the first one is stored.
    const auto answer = f.call("configure_window_policy", base({{"uiScalePercent", 150}, {"sideRailWidth", -3}}));
    ASSERT_FALSE(answer.ok);
    const std::string text = answer.value.get<std::string>();
    EXPECT_NE(text.find("`sideRailWidth`"), std::string::npos) << text;
    EXPECT_NE(text.find("`configure_window_policy`"), std::string::npos) << text;
    EXPECT_EQ(f.policy->ui_scale_percent, 100u);
}

// One row per hold condition, in the order they are checked.
struct HoldCase {
    const char* name;
    // Applied to a fresh record, so every field the row doesn't touch keeps its default and the
    // answer comes from this row's fields alone.
    std::function<void(WindowPolicy&)> set;
    bool held;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoCollapseHeldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(AutoCollapseHeldTest, HoldsForEachCondition) {
    WindowPolicy policy;
    const std::uint64_t now = kT0;
    // Without this check, a default that already held would let every row expecting true pass.
    EXPECT_FALSE(auto_collapse_held(policy, now)) << "a fresh record holds nothing";
    GetParam().set(policy);
    EXPECT_EQ(auto_collapse_held(policy, now), GetParam().held);
}

// Deadlines are exclusive here too: with now at kT0, a hold until kT0 + 1 still holds and one
// until kT0 has ended.
INSTANTIATE_TEST_SUITE_P(
    Conditions, AutoCollapseHeldTest,
    ::testing::Values(
        HoldCase{"c1_suspended", [](WindowPolicy& p) { p.suspended = true; }, true},
        HoldCase{"c2_avatar_picker", [](WindowPolicy& p) { p.avatar_picker_hold = true; }, true},
        HoldCase{"c3_open_dialogs", [](WindowPolicy& p) { p.open_dialogs = 1; }, true},
        HoldCase{"c4_export_active", [](WindowPolicy& p) { p.export_active = true; }, true},
        HoldCase{"c5_editor_open", [](WindowPolicy& p) { p.editor_open = true; }, true},
        HoldCase{"c5_editor_open_preview_without_focus",
                 [](WindowPolicy& p) {
                     // An open preview lifts the editor's hold unless preview_keeps_panel_open is
                     // also set, which this row leaves false.
                     p.editor_open = true;
                     p.preview_open = true;
                 },
                 false},
        HoldCase{"c6_settings_panel_hold", [](WindowPolicy& p) { p.settings_panel_hold = true; }, true},
        HoldCase{"c7_preview_with_focus",
                 [](WindowPolicy& p) {
                     // Both fields are needed: preview_open alone, in the next row, holds nothing.
                     p.preview_open = true;
                     p.preview_keeps_panel_open = true;
                 },
                 true},
        HoldCase{"c7_preview_alone", [](WindowPolicy& p) { p.preview_open = true; }, false},
        HoldCase{"c8_export_window_open", [](WindowPolicy& p) { p.export_window_open = true; }, true},
        HoldCase{"c9_editor_close_grace", [](WindowPolicy& p) { p.editor_close_grace = true; }, true},
        HoldCase{"c9_editor_close_grace_preview_without_focus",
                 [](WindowPolicy& p) {
                     // The grace period after closing the editor gives way to a preview in the
                     // same way as the open editor does.
                     p.editor_close_grace = true;
                     p.preview_open = true;
                 },
                 false},
        HoldCase{"c10_expand_hold_future", [](WindowPolicy& p) { p.expand_hold_until_ms = kT0 + 1; }, true},
        HoldCase{"c10_expand_hold_past", [](WindowPolicy& p) { p.expand_hold_until_ms = kT0; }, false},
        HoldCase{"c11_transition", [](WindowPolicy& p) { p.transition_until_ms = kT0 + 1; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With no time to compare, the panel is held open rather than collapsed. A transition counts as
// active only if a deadline is set, since nothing can show that it has passed; 0 means there is
// none.
TEST(AutoCollapseHeld, AnUnreadableClockHolds) {
    WindowPolicy policy;
    EXPECT_TRUE(auto_collapse_held(policy, std::nullopt));
    EXPECT_FALSE(policy_transition_active(policy, std::nullopt));
    policy.transition_until_ms = 1;
    EXPECT_TRUE(policy_transition_active(policy, std::nullopt));
}

TEST(ExtendExpandHold, KeepsTheLaterDeadlineWhenHoldsRace) {
    WindowPolicy policy;
    extend_expand_hold(policy, 4000, kT0);
    // Ends earlier than the hold already in place, so it must not shorten it.
    extend_expand_hold(policy, 300, kT0);
    EXPECT_EQ(policy.expand_hold_until_ms, kT0 + 4000);

    WindowPolicy raced;
    std::vector<std::thread> threads;
    for (std::uint64_t i = 1; i <= 8; ++i)
        threads.emplace_back([&raced, i] {
            // The remainders reach 8999 in two threads, at i = 4, n = 999 and at i = 8, n = 1999.
            // Thread 4 then goes on from 0, so a plain overwrite or a lost update could leave a
            // smaller deadline behind.
            for (std::uint64_t n = 0; n < 2000; ++n)
                extend_expand_hold(raced, (i * 2000 + n) % 9000, kT0);
        });
    // All threads must be joined before raced is read, and a std::thread destroyed while still
    // joinable ends the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(raced.expand_hold_until_ms, kT0 + 8999);
    // Without a clock no end can be worked out, so even a hold of 0 ms becomes the largest
    // deadline, which no later call can exceed.
    extend_expand_hold(raced, 0, std::nullopt);
    EXPECT_EQ(raced.expand_hold_until_ms, std::numeric_limits<std::uint64_t>::max());
}

TEST(HoldPanelExpanded, HoldsAndExpands) {
    WindowPolicy policy;
    policy.collapsed = true;
    hold_panel_expanded(policy, 350, kT0);
    EXPECT_FALSE(policy.collapsed);
    EXPECT_EQ(policy.expand_hold_until_ms, kT0 + 350);
}

// The login state has three answers: nothing while the surface isn't configured and acknowledged,
// otherwise whether sign-in is required. A fresh record requires it, hence true before
// login_required is cleared.
TEST(MainSurfaceLoginState, ReadyOnlyWhenConfiguredAcknowledgedUncoveredAndSignedIn) {
    WindowPolicy policy;
    EXPECT_EQ(main_surface_login_state(policy), std::nullopt);
    policy.surface_configured = true;
    policy.surface_acknowledged = true;
    EXPECT_EQ(main_surface_login_state(policy), true);
    policy.login_required = false;
    EXPECT_TRUE(surface_ready(policy));
    // A nonzero token means the surface is covered, which takes readiness away although the other
    // conditions still hold.
    policy.privacy_surface_token = 3;
    EXPECT_FALSE(surface_ready(policy));
}

// The position in this list is the number kept in rail_placement, so reordering the enum would
// change the meaning of stored numbers.
TEST(RailPlacement, TextsInTheirFixedOrder) {
    const char* texts[] = {"rail", "right-hidden", "top-hidden", "left-rail", "left-hidden", "top-rail"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(static_cast<int>(rail_placement_from_text(texts[i])), i);
        EXPECT_EQ(rail_placement_text(static_cast<RailPlacement>(i)), texts[i]);
    }
    EXPECT_EQ(rail_placement_from_text("Rail"), RailPlacement::Rail);
}

}  // namespace
}  // namespace quorvelle::windows
