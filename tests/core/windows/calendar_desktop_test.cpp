// The calendar's pinned and desktop-bottom modes over the fake desktop layer on virtual time: the pin's
// saved states, the bottom-mode switch with its generation and first-frame wait, the frame rules, the
// restore of a lost host, and the drag in the desktop.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_auxiliary_windows.h"
#include "fakes/fake_desktop_layer.h"
#include "fakes/temp_folder.h"
#include "windows/calendar_desktop.h"
#include "windows/calendar_window.h"

namespace quorvelle::windows {
namespace {

namespace fs = std::filesystem;
using platform::FrameSize;
using platform::PinStates;

// Binary mode keeps the bytes as stored, so a comparison with "true" also proves that no line end
// was written. A file that does not exist reads as an empty string, which fails such a comparison
// instead of throwing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh object of this class. The members are built in the order they are
// declared, before the constructor body runs, so `desktop` must stay last: it is given `app`,
// `layer` and `state`, and its lambda reads `folder`. It is also the first to be destroyed, while
// those are still alive.
class CalendarDesktopTest : public ::testing::Test {
  protected:
    CalendarDesktopTest() {
        app.registry.manage(std::shared_ptr<platform::AuxiliaryWindows>(aux));
        fakes::FakeAuxWindow calendar;
        calendar.visible = true;
        aux->add("calendar", calendar);
        layer->states = before;
    }

    fs::path file(std::string_view name) const { return data.path() / name; }
    // Gives each event of that name as "target payload" in the order of emission. An empty target
    // becomes "*", and the payload is dumped as JSON, so a string keeps its quotes and an empty
    // payload reads `main null`.
    std::vector<std::string> events(std::string_view name) const {
        std::vector<std::string> found;
        for (const auto& e : app.emitted())
            if (e.event == name)
                found.push_back((e.target.empty() ? "*" : e.target) + " " + e.payload.dump());
        return found;
    }
    // Pinned and in the desktop, the first frame painted.
    void enter_bottom() {
        // A failed ASSERT in here returns from this helper and not from the test that called it,
        // so the test would run on with the window outside the desktop.
        ASSERT_TRUE(desktop->fixed_action("enable").has_value());
        // The switch waits for a first frame of the window's size. With this answer preset the
        // wait ends by itself; it is reset afterwards so that the tests can complete each later
        // grab by hand.
        layer->answer = FrameSize{1000, 600};
        const auto on = desktop->bottom_action("enable");
        ASSERT_TRUE(on.has_value()) << on.error();
        ASSERT_TRUE(*on);
        ASSERT_TRUE(desktop->presenting());
        layer->answer.reset();
        // The logs start empty after the switch, so the tests compare whole call lists and check
        // times without the entries of the way in.
        layer->calls.clear();
        layer->host_checks.clear();
    }

    // `skip_taskbar` is true already, the value the pin sets too. An unpin that merely inverted
    // the pinned states would turn it false and fail the comparison with these values.
    const PinStates before{.below = false, .skip_taskbar = true, .skip_pager = false, .minimisable = true};
    fakes::FakeApp app;
    fakes::TempFolder data;
    std::shared_ptr<fakes::FakeAuxiliaryWindows> aux = std::make_shared<fakes::FakeAuxiliaryWindows>();
    std::shared_ptr<fakes::FakeDesktopLayer> layer = std::make_shared<fakes::FakeDesktopLayer>();
    std::shared_ptr<CalendarWindowState> state = std::make_shared<CalendarWindowState>();
    // The lambda reads this member at each call, so a test can redirect the preference files
    // between two actions by assigning a new path.
    fs::path folder = data.path();
    std::unique_ptr<CalendarDesktop> desktop =
        std::make_unique<CalendarDesktop>(app, layer, state, [this] { return std::optional<fs::path>(folder); });
};

TEST_F(CalendarDesktopTest, PinningSavesTheFirstStatesOnlyAndDisablePutsThemBack) {
    // Never pinned: nothing to put back.
    EXPECT_EQ(desktop->fixed_action("disable"), false);
    EXPECT_EQ(layer->count("set_pin_states"), 0);
    EXPECT_EQ(layer->states, before);

    ASSERT_EQ(desktop->fixed_action("enable"), true);
    // The second "enable" finds the window in its pinned states. If it saved those again, the
    // "disable" further down would put back {true, true, true, false} instead of `before`.
    ASSERT_EQ(desktop->fixed_action("enable"), true);
    EXPECT_EQ(layer->states, (PinStates{true, true, true, false}));
    EXPECT_TRUE(desktop->guard());
    EXPECT_EQ(read_text(file("calendar-fixed.json")), "true");
    EXPECT_EQ(aux->window("calendar").visible, true);
    EXPECT_EQ(layer->count("hide"), 0);
    EXPECT_TRUE(layer->watcher.guarded());

    EXPECT_EQ(desktop->fixed_action("disable"), false);
    EXPECT_EQ(layer->states, before);
    EXPECT_FALSE(desktop->guard());
    EXPECT_EQ(read_text(file("calendar-fixed.json")), "false");
    // Four calls, four events: the "disable" without a pin and the repeated "enable" announce the
    // state as well, though they do not change it.
    EXPECT_EQ(events("calendar-fixed-state"), (std::vector<std::string>{"* false", "* true", "* true", "* false"}));

    EXPECT_EQ(desktop->fixed_action("spin").error(), "未知日历操作");
}

TEST_F(CalendarDesktopTest, MinimizeIsRefusedOnlyWhilePinned) {
    // The value returned is the pin's state and not a sign of success, so a minimise that worked
    // gives false.
    EXPECT_EQ(desktop->fixed_action("minimize"), false);
    EXPECT_TRUE(aux->window("calendar").minimized);
    // Reset by hand, so that the check after the refusal shows that the refused call did not touch
    // the window.
    aux->window("calendar").minimized = false;
    ASSERT_TRUE(desktop->fixed_action("enable").has_value());
    EXPECT_EQ(desktop->fixed_action("minimize").error(), "固定在桌面时不可最小化，请先关闭固定");
    EXPECT_FALSE(aux->window("calendar").minimized);
    EXPECT_TRUE(desktop->guard());
}

TEST_F(CalendarDesktopTest, AFailedWriteUndoesThePinAndPutsTheGuardBack) {
    // A plain file stands where the folder's parent should be, so the folder cannot be created and
    // the write fails without any change of access rights.
    std::ofstream(data.path() / "plain") << "x";
    folder = data.path() / "plain" / "inside";
    const auto result = desktop->fixed_action("enable");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("日历固定偏好保存失败：")) << result.error();
    // The states were changed before the write failed, so they have to be rolled back. No event
    // may go out either, or the page would show a pin that does not exist.
    EXPECT_EQ(layer->states, before);
    EXPECT_FALSE(desktop->pinned());
    EXPECT_FALSE(desktop->guard());
    EXPECT_TRUE(events("calendar-fixed-state").empty());

    // A failing state change keeps the pin of before.
    folder = data.path();
    ASSERT_TRUE(desktop->fixed_action("enable").has_value());
    // The layer's error text reaches the caller unchanged, while a failed write gets a prefix.
    // Pin, guard and file must still agree on "true" afterwards.
    layer->failures["set_pin_states"] = "[ChangeProperty] BadWindow";
    EXPECT_EQ(desktop->fixed_action("disable").error(), "[ChangeProperty] BadWindow");
    EXPECT_TRUE(desktop->pinned());
    EXPECT_TRUE(desktop->guard());
    EXPECT_EQ(read_text(file("calendar-fixed.json")), "true");
}

TEST_F(CalendarDesktopTest, BottomModeNeedsThePinAndRestoreReadsItsFile) {
    EXPECT_EQ(desktop->bottom_action("enable").error(), "请先开启固定在桌面，再开启置底");
    std::ofstream(file("calendar-bottom.json")) << "true";
    // Without the pin "enable" is an error, but "restore" answers a quiet false and keeps the
    // stored "true", so the wish is still there once the window is pinned.
    EXPECT_EQ(desktop->bottom_action("restore"), false);
    EXPECT_EQ(read_text(file("calendar-bottom.json")), "true");
    EXPECT_EQ(layer->count("join"), 0);

    ASSERT_TRUE(desktop->fixed_action("enable").has_value());
    // An absent file means off and must not be created by reading it, while unreadable content is
    // an error and does not count as off.
    fs::remove(file("calendar-bottom.json"));
    EXPECT_EQ(desktop->bottom_action("restore"), false);
    EXPECT_FALSE(fs::exists(file("calendar-bottom.json")));
    std::ofstream(file("calendar-bottom.json")) << "maybe";
    EXPECT_TRUE(desktop->bottom_action("restore").error().starts_with("日历置底偏好读取失败："));
    EXPECT_EQ(desktop->bottom_action("sideways").error(), "未知日历置底操作");
    EXPECT_EQ(desktop->bottom_action("status"), false);
}

TEST_F(CalendarDesktopTest, ABottomSwitchIsOnOnlyAfterItsFirstFrameAndDisableOfThePinLeavesIt) {
    enter_bottom();
    EXPECT_TRUE(layer->joined);
    EXPECT_TRUE(desktop->bottom());
    EXPECT_EQ(read_text(file("calendar-bottom.json")), "true");
    EXPECT_EQ(events("calendar-bottom-state").back(), "* true");

    // Bottom mode needs the pin, so taking the pin off also leaves the desktop and stores false in
    // both files. The activating show in the next test differs: it leaves the desktop but keeps
    // the bottom file.
    ASSERT_EQ(desktop->fixed_action("disable"), false);
    EXPECT_FALSE(layer->joined);
    EXPECT_FALSE(desktop->bottom());
    EXPECT_EQ(read_text(file("calendar-fixed.json")), "false");
    EXPECT_EQ(read_text(file("calendar-bottom.json")), "false");
}

TEST_F(CalendarDesktopTest, AnActivatingShowLeavesBottomModeButKeepsItsFile) {
    enter_bottom();
    ASSERT_EQ(desktop->fixed_action("restore", true), true);
    EXPECT_FALSE(layer->joined);
    EXPECT_FALSE(desktop->bottom());
    EXPECT_EQ(read_text(file("calendar-bottom.json")), "true");
    EXPECT_TRUE(aux->window("calendar").focused);

    // The quiet show brings it back.
    ASSERT_EQ(desktop->fixed_action("restore", false), true);
    // The way back waits for a frame like a first switch, and enter_bottom() has cleared the
    // answer. Without a new one this restore would run into the time-out.
    layer->answer = FrameSize{1000, 600};
    EXPECT_EQ(desktop->bottom_action("restore"), true);
    EXPECT_TRUE(layer->joined);
}

TEST_F(CalendarDesktopTest, ANewerSwitchOrWindowOverrulesAnOlderOne) {
    ASSERT_TRUE(desktop->fixed_action("enable").has_value());
    const auto older = desktop->advance_generation();
    // Drawing a newer generation is enough to outdate the older number: apply_bottom() then
    // refuses before it joins the desktop.
    desktop->advance_generation();
    EXPECT_EQ(desktop->apply_bottom("enable", older).error(), "日历置底操作已被更新的操作替代");
    EXPECT_EQ(layer->count("join"), 0);

    // A second "enable" while the first waits for its frame: the first is cancelled, its fall-back skipped.
    std::optional<Result<bool>> second;
    bool started = false;
    // The hook runs inside the fake's sleep, so the second "enable" is nested in the first one's
    // wait. It starts at 100 ms or later, when the first is surely waiting.
    layer->during_sleep = [&](std::uint64_t now) {
        if (now < 100 || started)
            return;
        // Set before the nested call, because that call may sleep too and would otherwise start
        // the hook's action again.
        started = true;
        layer->answer = FrameSize{1000, 600};
        second = desktop->bottom_action("enable");
    };
    const auto first = desktop->bottom_action("enable");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, true);
    EXPECT_EQ(first.error(), "日历置底操作已被更新的操作替代");
    EXPECT_TRUE(desktop->bottom());
    EXPECT_TRUE(layer->joined);
    // The overtaken switch must skip its fall-back, which would take the window out of the desktop
    // that the second switch has just entered and report a failure to the page.
    EXPECT_TRUE(events("calendar-message").empty());

    // A calendar window built during the wait refuses the older switch's last step.
    ASSERT_TRUE(desktop->bottom_action("disable").has_value());
    layer->answer.reset();
    layer->during_sleep = [&](std::uint64_t now) {
        if (layer->grabs.empty())
            return;
        // The generation is raised first and the frame is delivered after it. The wait itself
        // therefore succeeds, and what refuses the switch is the check that follows it. The file
        // keeps the "false" stored by the "disable" above.
        ++state->bottom_generation;
        layer->complete_grab(FrameSize{1000, 600});
        (void)now;
    };
    EXPECT_EQ(desktop->bottom_action("enable").error(), "日历置底操作已被更新的操作替代");
    EXPECT_EQ(read_text(file("calendar-bottom.json")), "false");
}

TEST_F(CalendarDesktopTest, NoFrameWithinFiveSecondsFallsBackAndLeavesTheFile) {
    ASSERT_TRUE(desktop->fixed_action("enable").has_value());
    const auto result = desktop->bottom_action("enable");
    EXPECT_EQ(result.error(), "桌面置底画面准备超时，未确认开启；请重新打开日历后重试");
    // The virtual clock started at 0, so its value is the whole time waited.
    EXPECT_EQ(layer->now(), 5000u);
    EXPECT_FALSE(layer->joined);
    EXPECT_FALSE(desktop->bottom());
    // The preference is stored after the first frame has confirmed the switch. A time-out before
    // that leaves no file behind.
    EXPECT_FALSE(fs::exists(file("calendar-bottom.json")));
    EXPECT_EQ(events("calendar-message"),
              std::vector<std::string>{"calendar \"置底画面暂不可用，日历已切回窗口显示。原因：桌面置底画面准备超时，未确认开启；请重新打开日历后重试\""});

    // A desktop the window cannot join: the same road, window mode, file unchanged.
    layer->failures["check_host"] = "未找到位于桌面图标下方的可用 Windows 显示层，日历未裁切；请稍后重试";
    EXPECT_EQ(desktop->bottom_action("enable").error(), layer->failures["check_host"]);
    // The one join is that of the first attempt: the host is checked before joining, so the second
    // attempt stops earlier.
    EXPECT_EQ(layer->count("join"), 1);
    EXPECT_FALSE(fs::exists(file("calendar-bottom.json")));
}

TEST_F(CalendarDesktopTest, FramesAreCoalescedAndAResizedGrabIsTakenAgain) {
    enter_bottom();
    const auto t0 = layer->now();
    // Requests fall at t0, +5, +10, +15 and +20 ms. The first one sets the time of the grab and
    // the others join it, hence t0 + 33. If each request started the delay anew, the grab would
    // come at t0 + 53.
    for (int i = 0; i < 5; ++i) {
        desktop->schedule_frame();
        layer->advance(5);
    }
    layer->advance(40);
    EXPECT_EQ(layer->count("grab"), 1);
    EXPECT_EQ(layer->grab_times.back(), t0 + 33);

    // The window grew during the grab: the old picture is dropped and a new one taken.
    layer->client = {100, 100, 1200, 700};
    layer->watcher.changed();
    layer->complete_grab(FrameSize{1000, 600});
    layer->advance(40);
    EXPECT_EQ(layer->count("grab"), 2);
    layer->complete_grab(FrameSize{1100, 600});
    EXPECT_TRUE(desktop->presenting());
    EXPECT_TRUE(events("calendar-message").empty());
}

TEST_F(CalendarDesktopTest, AGrabMayExceedTheWindowByTheScaleRoundedUp) {
    enter_bottom();
    // 1.25 rounded up gives 2 px of slack above the window's 1000, and none below it.
    layer->page_scale = 1.25;
    // One grab each: 1001 and 1002 fit (else the third frame would fall back), 1003 and 999 fail, 1000
    // resets the count, so the last two failures do not fall back yet.
    for (int width : {1001, 1002, 1003, 999, 1000, 1003, 1003}) {
        desktop->schedule_frame();
        layer->advance(33);
        layer->complete_grab(FrameSize{width, 600});
    }
    // Failures in a row after each width: 0, 0, 1, 2, 0, 1, 2. The limit is 3, so the window is
    // still in the desktop.
    EXPECT_TRUE(events("calendar-message").empty());
    EXPECT_TRUE(layer->joined);
    // No schedule_frame() is needed: a failed frame asks for the next one itself, and that grab is
    // the third failure.
    layer->advance(33);
    layer->complete_grab(FrameSize{1003, 600});
    EXPECT_EQ(events("calendar-message"),
              std::vector<std::string>{"calendar \"置底画面暂不可用，日历已切回窗口显示。原因：日历捕获画面尺寸暂不匹配：捕获1003×600，窗口1000×600\""});
    EXPECT_FALSE(layer->joined);
}

TEST_F(CalendarDesktopTest, ThreeFailedFramesFallBackAndASuccessResetsTheCount) {
    enter_bottom();
    const auto fail_once = [&] {
        desktop->schedule_frame();
        layer->advance(33);
        layer->complete_grab(std::unexpected(std::string("[grab] 无画面")));
    };
    fail_once();
    fail_once();
    // This grab is the retry that the second failure asked for. Its success sets the count back to
    // 0, so the two failures that follow are numbers 1 and 2.
    layer->advance(33);
    layer->complete_grab(FrameSize{1000, 600});
    fail_once();
    fail_once();
    EXPECT_TRUE(layer->joined);
    layer->advance(33);
    layer->complete_grab(std::unexpected(std::string("[grab] 无画面")));
    EXPECT_FALSE(layer->joined);
    EXPECT_EQ(events("calendar-message"),
              std::vector<std::string>{"calendar \"置底画面暂不可用，日历已切回窗口显示。原因：[grab] 无画面\""});
    EXPECT_EQ(events("calendar-bottom-state").back(), "* false");
}

TEST_F(CalendarDesktopTest, ALostHostIsRetriedWithinThreeSecondsThenFallsBack) {
    enter_bottom();
    const auto t0 = layer->now();
    layer->failures["check_host"] = "桌面窗口尚未就绪";
    layer->watcher.host_lost("桌面窗口已关闭");
    layer->advance(4000);
    // The gaps are 100, 200, 400, 800 and 1000 ms. One more gap of 1000 would lead to t0 + 3500,
    // past the three seconds, so there is no sixth check.
    EXPECT_EQ(layer->host_checks, (std::vector<std::uint64_t>{t0 + 100, t0 + 300, t0 + 700, t0 + 1500, t0 + 2500}));
    EXPECT_EQ(events("calendar-message"),
              std::vector<std::string>{"calendar \"置底画面暂不可用，日历已切回窗口显示。原因：桌面显示层恢复超时；首次原因：桌面窗口已关闭；最后原因：桌面窗口尚未就绪\""});
    EXPECT_FALSE(desktop->bottom());

    // A host back in time: presenting again after the next frame.
    layer->failures.clear();
    enter_bottom();
    layer->failures["check_host"] = "桌面窗口尚未就绪";
    layer->watcher.host_lost("桌面窗口已关闭");
    // The check at 100 ms still fails. The failure is removed before the one at 300 ms, which
    // therefore finds the host, and the next 300 ms leave time for the frame after it.
    layer->advance(150);
    layer->failures.clear();
    layer->answer = FrameSize{1000, 600};
    layer->advance(300);
    EXPECT_TRUE(desktop->presenting());
    EXPECT_TRUE(layer->joined);
}

TEST_F(CalendarDesktopTest, TheWindowsEndLeavesTheLayerAndTellsMain) {
    enter_bottom();
    desktop->window_destroyed();
    EXPECT_FALSE(layer->joined);
    EXPECT_EQ(events("calendar-desktop-lost"), std::vector<std::string>{"main null"});
    // The pin belongs to the preference and not to the window, so it survives the window's end. A
    // second notice of the same end must not tell the main window again.
    EXPECT_TRUE(desktop->pinned());
    desktop->window_destroyed();
    EXPECT_EQ(events("calendar-desktop-lost").size(), 1u);
}

TEST_F(CalendarDesktopTest, ADragMovesTheWindowInStepsAndAMaximisedOneComesOffUnderThePointer) {
    EXPECT_EQ(desktop->drag("move").error(), "未知日历拖动操作");
    // Not in the desktop: nothing is grabbed.
    ASSERT_TRUE(desktop->drag("begin").has_value());
    EXPECT_EQ(layer->count("grab_pointer"), 0);

    enter_bottom();
    layer->pointer_at = {300, 120};
    ASSERT_TRUE(desktop->drag("begin").has_value());
    // The window's corner is at 100,100 and the press at 300,120. Two moves arrive within one 16
    // ms step and the later one counts: +50,+50 gives 150,150.
    layer->pointer_moved({310, 130});
    layer->pointer_moved({350, 170});
    layer->advance(16);
    layer->pointer_moved({360, 180});
    // The release comes before the next step is due, so it first applies the waiting position,
    // +60,+60 or 160,160, and then lets go of the pointer. Otherwise the window would stop short
    // of it.
    layer->pointer_released();
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"grab_pointer", "move 150,150", "move 160,160", "release_pointer"}));
    EXPECT_FALSE(desktop->dragging());

    layer->calls.clear();
    layer->is_maximized = true;
    layer->outer = {0, 0, 1600, 900};
    layer->pointer_at = {800, 10};
    ASSERT_TRUE(desktop->drag("begin").has_value());
    // 3 px in each direction do not take a maximised window off yet; the fourth pixel downwards
    // does.
    layer->pointer_moved({803, 13});
    layer->advance(16);
    EXPECT_EQ(layer->count("unmaximize"), 0);
    layer->pointer_moved({803, 14});
    // The press was at 800 of 1600, half the width, which is 400 px of the restored 800. The
    // pointer at 803,14 then gives 803 - 400 = 403 and 14 - 10 = 4.
    layer->advance(16);
    // 800 × 500 after restoring, the press at half its width, 10 px below its top.
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"grab_pointer", "unmaximize", "move 403,4"}));
    ASSERT_TRUE(desktop->drag("cancel").has_value());
    EXPECT_EQ(layer->calls.back(), "release_pointer");
    // Cancelling puts the window where it belongs for a pointer at the press point: 800 - 400 =
    // 400 and 10 - 10 = 0. This move has to come before the pointer is released.
    EXPECT_EQ(layer->calls[layer->calls.size() - 2], "move 400,0");
}

TEST_F(CalendarDesktopTest, HoverInTheTitleBandIsCoalesced) {
    enter_bottom();
    // 144 dpi is 1.5 times the usual 96, so a band of 40 px becomes 60 px high: y 59 is inside and
    // y 60 is outside.
    layer->screen_dpi = 144;
    layer->watcher.motion({10, 5});
    layer->watcher.motion({20, 59});
    layer->advance(20);
    layer->watcher.motion({20, 60});
    layer->watcher.motion({30, 200});
    // Each pair of motions within 20 ms gives one event. The event for leaving repeats the last
    // point inside the band, 20,59, and not the pointer's place outside it.
    layer->advance(20);
    EXPECT_EQ(events("calendar-desktop-hover"),
              (std::vector<std::string>{R"(calendar {"inside":true,"x":20,"y":59})", R"(calendar {"inside":false,"x":20,"y":59})"}));
}

}  // namespace
}  // namespace quorvelle::windows
