// The quick-add window: its show sequence by command, shortcut and tray, its close and ready signal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/quick_add_editor_fixture.h"
#include "windows/auxiliary_placement.h"
#include "windows/window_events.h"

namespace quorvelle::windows {
namespace {

using commands::Json;
using testing::QuickAddEditorTest;

using QuickAddWindowTest = QuickAddEditorTest;

// The fake's first monitor has the work area 1920 × 1040: 460 × 218 goes to its middle.
constexpr platform::PixelPoint kCentre{730, 411};

// Both roads meet the same refusal before any build. The command hands the text back to its
// caller, while the shortcut has no caller to answer, so the same text goes to main as an event.
TEST_F(QuickAddWindowTest, WithoutAnAccountDataSpaceNothingIsBuiltAndTheShortcutTellsMain) {
    const auto outcome = call("show_quick_add");
    EXPECT_FALSE(outcome.ok);
    const std::string text = outcome.value.get<std::string>();
    EXPECT_TRUE(text.starts_with("ACCOUNT_DATA_LOCKED: ")) << text;
    EXPECT_FALSE(aux->exists("quick-add"));

    {
        // The inner scope matters: without the wait at its end, the checks below could run before
        // the task has finished.
        util::TaskPool shortcut{1};
        open_quick_add_async(app, shortcut);
    }  // the pool's end waits for the task
    EXPECT_FALSE(aux->exists("quick-add"));
    const auto emitted = app.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].target, "main");
    EXPECT_EQ(emitted[0].event, "quick-add-open-failed");
    EXPECT_EQ(emitted[0].payload, Json(text));
}

// The first show builds the window and the second reuses it, but both must go through centring,
// focus and the form reset.
TEST_F(QuickAddWindowTest, EveryShowCentresShowsFocusesAndResetsTheOneWindow) {
    open_data_space();
    const auto first = call("show_quick_add");
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value, Json(nullptr));
    ASSERT_TRUE(aux->exists("quick-add"));
    const auto& spec = *aux->window("quick-add").spec;
    EXPECT_EQ(spec.url, "index.html?quick-add=1");
    EXPECT_EQ(spec.title, "快速添加待办");
    // Compared in the order opening, minimum and maximum size, width before height. The opening
    // height of 218 is also the minimum, so the height can only grow from there, up to 820.
    EXPECT_EQ((std::vector<double>{spec.width, spec.height, spec.min_width, spec.min_height, *spec.max_width,
                                   *spec.max_height}),
              (std::vector<double>{460, 218, 400, 218, 560, 820}));
    EXPECT_FALSE(spec.frame);
    EXPECT_TRUE(spec.transparent);
    EXPECT_FALSE(spec.shadow);
    EXPECT_FALSE(spec.taskbar);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_FALSE(spec.resizable);
    EXPECT_TRUE(spec.centred);
    // The whole log is compared, so order counts: the position is set before the show, and the
    // window never appears off centre first.
    EXPECT_EQ(aux->log(), (std::vector<std::string>{"quick-add build index.html?quick-add=1",
                                                    "quick-add set_position 730,411", "quick-add show",
                                                    "quick-add focus"}));
    EXPECT_EQ(events(), std::vector<std::string>{"quick-add quick-add-reset"});

    // Moved by the user, then shown again while visible: back in the middle, the form reset again.
    aux->window("quick-add").position = {5, 5};
    // Focus is moved to main so that the focus check below can only pass if the second show asks
    // for it again.
    aux->window("main").focused = true;
    aux->window("quick-add").focused = false;
    ASSERT_TRUE(call("show_quick_add").ok);
    EXPECT_EQ(aux->builds, 1);
    EXPECT_EQ(aux->window("quick-add").position, kCentre);
    EXPECT_TRUE(aux->window("quick-add").focused);
    EXPECT_EQ(events(), (std::vector<std::string>{"quick-add quick-add-reset", "quick-add quick-add-reset"}));
}

// Comparing the complete event list also proves that no failure event went to main on success.
TEST_F(QuickAddWindowTest, TheTrayAndShortcutRoadShowsTheWindowWithoutTellingMain) {
    open_data_space();
    {
        util::TaskPool shortcut{1};
        open_quick_add_async(app, shortcut);
    }
    ASSERT_TRUE(aux->exists("quick-add"));
    EXPECT_TRUE(aux->window("quick-add").visible);
    EXPECT_EQ(events(), std::vector<std::string>{"quick-add quick-add-reset"});
}

// The account is open when the show starts and gone when the build returns, so this passes only if
// the show checks the data space again after building.
TEST_F(QuickAddWindowTest, AnAccountClosedDuringTheBuildStopsBeforeTheShow) {
    open_data_space();
    // The hook runs inside the fake's build, between the two account checks.
    aux->during_build = [&] { close_data_space(); };
    const auto outcome = call("show_quick_add");
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.value.get<std::string>().starts_with("ACCOUNT_DATA_LOCKED: ")) << outcome.value;
    ASSERT_TRUE(aux->exists("quick-add")) << "the built window stays for the next show";
    EXPECT_FALSE(aux->window("quick-add").visible);
    EXPECT_TRUE(app.emitted().empty());
}

// One failing step and the state it must leave behind. The three flags describe the window after
// the failed show; visible and focused are read only when built is true.
struct QuickAddFailure {
    const char* name;
    const char* operation;  // failing fake operation; empty: the window goes during its build
    // For a named operation this is both the error given to the fake and the answer expected back,
    // so errors must pass through unchanged. For the empty operation it is the show's own message.
    std::string text;
    bool built;
    bool visible;
    bool focused;
};

// Each row shows how far the sequence got. A failing focus, for example, leaves the window built
// and visible but not focused, while a failing set_position leaves it built and still hidden.
TEST_F(QuickAddWindowTest, TheFirstFailingStepIsTheAnswerAndLaterStepsAreNotRun) {
    const std::vector<QuickAddFailure> cases = {
        {"build", "build", "cannot build", false, false, false},
        {"gone after the build", "", "快速添加窗口尚未就绪，请稍后重试", false, false, false},
        {"centre", "set_position", "cannot move", true, false, false},
        {"show", "show", "cannot map", true, false, false},
        {"focus", "focus", "cannot focus", true, true, false},
    };
    open_data_space();
    for (const QuickAddFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own desktop, so an injected failure, a window or an event from one
        // row cannot reach the next.
        testing::FreshDesktop desktop;
        auto& local = desktop.app;
        auto& windows = desktop.windows;
        // The fixture's state brings the opened data space into the fresh application, so the show
        // gets past the account check to the step under test.
        local.registry.manage(state);
        // Wrapped in a string because operation is a plain character pointer, which has no empty()
        // of its own.
        if (std::string(c.operation).empty())
            windows->during_build = [&] { ASSERT_TRUE(windows->destroy("quick-add").has_value()); };
        else
            windows->fail(c.operation, c.text);
        const auto shown = show_quick_add_window(local);
        ASSERT_FALSE(shown.has_value());
        EXPECT_EQ(shown.error(), c.text);
        // An ASSERT, since the checks below look inside a window that must exist.
        ASSERT_EQ(windows->exists("quick-add"), c.built);
        if (c.built) {
            EXPECT_EQ(windows->window("quick-add").visible, c.visible);
            EXPECT_EQ(windows->window("quick-add").focused, c.focused);
        }
        // The reset is sent only after focus succeeds, so even the last row leaves the event list
        // empty.
        EXPECT_TRUE(local.emitted().empty()) << "no reset after a failure";
    }
}

// The third argument of call names the calling window; the first call leaves it out and is refused
// as coming from main. No data space is open here, so the ready signal does not depend on one.
TEST_F(QuickAddWindowTest, OnlyTheQuickAddPageMayReportReady) {
    const auto from_main = call("quick_add_ready");
    EXPECT_FALSE(from_main.ok);
    EXPECT_EQ(from_main.value, Json("无效的快速添加窗口"));
    const auto from_page = call("quick_add_ready", Json::object(), "quick-add");
    EXPECT_TRUE(from_page.ok);
    EXPECT_EQ(from_page.value, Json(nullptr));
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_TRUE(aux->log().empty());
}

// A true result means the close request was handled by hiding. The window survives, so the next
// show needs no second build.
TEST_F(QuickAddWindowTest, TheSystemsCloseOnlyHidesTheWindow) {
    open_data_space();
    ASSERT_TRUE(call("show_quick_add").ok);
    EXPECT_TRUE(route_window_event(app, "quick-add", WindowEventKind::CloseRequested));
    ASSERT_TRUE(aux->exists("quick-add"));
    EXPECT_FALSE(aux->window("quick-add").visible);
    ASSERT_TRUE(call("show_quick_add").ok);
    EXPECT_EQ(aux->builds, 1);
    EXPECT_TRUE(aux->window("quick-add").visible);
}

// The monitor is an index into the list set by the test, and no value means the window lies on
// none of them. Sizes and positions are in pixels.
struct CentreCase {
    const char* name;
    std::optional<int> monitor;
    platform::PixelSize inner;
    platform::PixelPoint expected;
};

// Centring works within the work area, not the full monitor. The first row gives x = (1920 - 460)
// / 2 = 730 and y = 40 + (1040 - 218) / 2 = 451. On the second monitor the height leaves (1400 -
// 327) / 2 = 536.5, cut to 536. A width of 2000 would give x = -40, so it is held at the left
// edge, 0.
TEST_F(QuickAddWindowTest, CentringUsesTheWindowsOwnMonitorOrThePrimaryOne) {
    // Each monitor lists its full bounds, its work area and its scale. Rectangles are left, top,
    // right, bottom, so the first work area is 1040 high, not 1080.
    aux->set_monitors({{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}, 1.0},
                       {{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 1.5}});
    const std::vector<CentreCase> cases = {
        {"primary, below a top panel", 0, {460, 218}, {730, 451}},
        {"second monitor", 1, {690, 327}, {1920 + 935, 536}},
        {"on no monitor", std::nullopt, {460, 218}, {730, 451}},
        {"wider than the work area", 0, {2000, 218}, {0, 451}},
    };
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeAuxWindow w;
        w.monitor = c.monitor;
        w.inner = c.inner;
        // A start that matches no expected position, so a window that was never moved fails the
        // check.
        w.position = {-50, -50};
        aux->add("quick-add", w);
        ASSERT_TRUE(centre_auxiliary_window(*aux, "quick-add").has_value());
        EXPECT_EQ(aux->window("quick-add").position, c.expected);
        EXPECT_EQ(aux->window("quick-add").inner, c.inner) << "the size is kept";
    }
    // The window from the last case is still there, but with no monitors even the fallback to the
    // primary one finds nothing, and centring reports an error.
    aux->set_monitors({});
    EXPECT_EQ(centre_auxiliary_window(*aux, "quick-add"),
              Result<>(std::unexpected(std::string(kNoTargetMonitor))));
}

}  // namespace
}  // namespace quorvelle::windows
