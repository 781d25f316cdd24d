// The calendar window: its placement rules, the three preference files, the show sequence with its
// ready wait on virtual time, and the small commands the page calls.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/data_home_commands.h"
#include "core/windows/aux_window_fixture.h"
#include "fakes/fake_desktop_layer.h"
#include "windows/calendar_bounds.h"
#include "windows/calendar_desktop.h"
#include "windows/calendar_window.h"

namespace quorvelle::windows {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using platform::ScaledMonitor;

// Both rectangles are the same here, as on a monitor without a taskbar. A test that needs them to
// differ writes out the ScaledMonitor.
ScaledMonitor monitor(int left, int top, int right, int bottom, double scale = 1.0) {
    return {{left, top, right, bottom}, {left, top, right, bottom}, scale};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// before the next line reads it.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared. A
// folder that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(CalendarBoundsRules, DefaultHeightIsUsedOnlyWithinItsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both ends of the range, 420 and 900, count as inside, and a fraction within it is kept. NaN
    // needs its own case because each ordered comparison with it is false: a test for "too small
    // or too large" alone would let it through.
    const std::vector<std::pair<std::optional<double>, double>> cases{
        {419.9, 620}, {900.1, 620}, {nan, 620}, {inf, 620}, {std::nullopt, 620}, {420, 420}, {900, 900}, {700.5, 700.5}};
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(effective_calendar_height(given), expected) << (given ? *given : -1);
}

TEST(CalendarBoundsRules, ClampKeepsTheWindowOnTheBestMonitorAtAUsableSize) {
    // The second rectangle is 40 px shorter than the first. The height of 1040 below shows that
    // the window is fitted into the second one.
    const ScaledMonitor single{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
    auto big = clamp_calendar_rect({0, 0, 5000, 3000}, {single});
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->rect, (CalendarRect{0, 0, 1920, 1040}));

    auto small = clamp_calendar_rect({100, 100, 100, 100}, {monitor(0, 0, 3840, 2160, 1.5)});
    ASSERT_TRUE(small.has_value());
    // The smallest size is 700 × 420 times the scale: 700 · 1.5 = 1050 and 420 · 1.5 = 630. A 100
    // × 100 window grows to that, and its corner stays because there is room to the right and
    // below.
    EXPECT_EQ(small->rect, (CalendarRect{100, 100, 1050, 630}));
    // 480 · 1.5 = 720 is capped by the height.
    EXPECT_EQ(small->min_width, 1050);
    EXPECT_EQ(small->min_height, 630);

    const std::vector<ScaledMonitor> two{monitor(0, 0, 1920, 1080), monitor(1920, 0, 3840, 1080)};
    // 300 px on the left monitor, 900 on the right one.
    auto across = clamp_calendar_rect({1620, 100, 1200, 700}, two);
    ASSERT_TRUE(across.has_value());
    // The window spans x 1620 to 2820 and the border is at 1920. Once the right monitor is chosen,
    // x is clamped to its left edge, so the window no longer lies across both.
    EXPECT_EQ(across->rect, (CalendarRect{1920, 100, 1200, 700}));
    // Off both: the right monitor's corner (1920, 0) is nearer to (5000, -900) than (0, 0).
    auto off = clamp_calendar_rect({5000, -900, 800, 500}, two);
    ASSERT_TRUE(off.has_value());
    // x is the right monitor's right edge less the width, 3840 - 800 = 3040, and y rises to the
    // top edge at 0.
    EXPECT_EQ(off->rect, (CalendarRect{3040, 0, 800, 500}));
    // Full ties go to the last monitor.
    auto tie = clamp_calendar_rect({0, 0, 800, 500}, {monitor(0, 0, 1920, 1080), monitor(0, 0, 1920, 1080, 2.0)});
    ASSERT_TRUE(tie.has_value());
    // The monitors cover the same area and differ in scale, so the width tells which one was
    // taken: 700 · 2.0 = 1400 belongs to the second, while the first would leave 800.
    EXPECT_EQ(tie->rect.width, 1400);

    // An empty window and an empty list of monitors give the same error, as neither allows a
    // choice of monitor.
    for (const CalendarRect& empty : {CalendarRect{0, 0, 0, 500}, CalendarRect{0, 0, 800, 0}})
        EXPECT_EQ(clamp_calendar_rect(empty, two).error(), "显示器尚未就绪，请稍后重试");
    EXPECT_EQ(clamp_calendar_rect({0, 0, 800, 500}, {}).error(), "显示器尚未就绪，请稍后重试");
    // Extreme values saturate instead of wrapping.
    auto far = clamp_calendar_rect({std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                                    4294967295LL, 4294967295LL},
                                   two);
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->rect, (CalendarRect{1920, 0, 1920, 1080}));
}

TEST(CalendarBoundsRules, TheReaderTakesBothFormsAndRefusesWhatIsNotABounds) {
    // The object form ignores unknown keys, and a negative position is valid, as for a monitor
    // left of the main one.
    EXPECT_EQ(read_calendar_bounds(Json::parse(R"({"x":-5,"y":2,"width":800,"height":600,"extra":1})")).value(),
              (CalendarBounds{-5, 2, 800, 600}));
    EXPECT_EQ(read_calendar_bounds(Json::parse("[1,2,3,4]")).value(), (CalendarBounds{1, 2, 3, 4}));
    // In order: a key left out, a fraction, too few items, a negative width, an x of 2^32 beyond
    // the 32-bit range, a value of another type, and too many items.
    for (const char* bad : {R"({"x":1,"y":2,"width":3})", R"({"x":1,"y":2,"width":3.5,"height":4})", "[1,2,3]",
                            R"({"x":1,"y":2,"width":-3,"height":4})", R"({"x":4294967296,"y":2,"width":3,"height":4})",
                            "\"x\"", "[1,2,3,4,5]"})
        EXPECT_FALSE(read_calendar_bounds(Json::parse(bad)).has_value()) << bad;
    // A repeated key can no longer be seen once the text has become a Json object, so this case
    // goes through the function that takes the text itself.
    EXPECT_FALSE(parse_calendar_bounds_text(R"({"x":1,"x":2,"y":2,"width":800,"height":600})").has_value());
    // The writer's key order and lack of spaces are fixed here; the test of the remember command
    // compares the stored file with the same form.
    EXPECT_EQ(write_calendar_bounds({-5, 2, 800, 600}), R"({"x":-5,"y":2,"width":800,"height":600})");
}

class CalendarPreferencesTest : public ::testing::Test {
  protected:
    fakes::TempFolder temp;
    // The lock is a member and not a global, so the test that poisons it does not affect the
    // others, which get a new one.
    CalendarPreferenceLock lock;
};

TEST_F(CalendarPreferencesTest, TheFixedPreferenceTakesOverTheLegacyFlagOnce) {
    // With no file and the legacy flag off there is nothing to carry over, so the folder stays
    // empty. A "false" written here would hide a legacy flag that comes in later as true.
    EXPECT_EQ(calendar_fixed_preference(temp.path(), false, lock), false);
    EXPECT_TRUE(entries(temp.path()).empty());
    EXPECT_EQ(calendar_fixed_preference(temp.path(), true, lock), true);
    EXPECT_EQ(read_text(temp.path() / "calendar-fixed.json"), "true");
    // The file now decides and the legacy argument is ignored. The reverse case below matters as
    // much: a stored false must win over a legacy true, or a pin taken off would come back at each
    // start.
    EXPECT_EQ(calendar_fixed_preference(temp.path(), false, lock), true);
    EXPECT_EQ(entries(temp.path()), std::vector<std::string>{"calendar-fixed.json"});

    write_text(temp.path() / "calendar-fixed.json", "  false\n");
    EXPECT_EQ(calendar_fixed_preference(temp.path(), true, lock), false);
    // Valid JSON of the wrong type, and further down text that is no JSON at all. Both are errors
    // and do not fall back to the legacy flag, which is true here and would hide the damaged file.
    write_text(temp.path() / "calendar-fixed.json", "\"yes\"");
    auto refused = calendar_fixed_preference(temp.path(), true, lock);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("日历固定偏好读取失败：")) << refused.error();
    write_text(temp.path() / "calendar-fixed.json", "yes");
    EXPECT_FALSE(calendar_fixed_preference(temp.path(), true, lock).has_value());
}

TEST_F(CalendarPreferencesTest, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    // A folder in the target's place: the rename over it fails.
    fs::create_directory(temp.path() / "calendar-bottom.json");
    // The file inside the folder shows afterwards that the failed write left the contents of the
    // target alone.
    write_text(temp.path() / "calendar-bottom.json" / "keep", "x");
    auto failed = write_calendar_bottom_preference(temp.path(), true, lock);
    ASSERT_FALSE(failed.has_value());
    // The bottom preference reports a failed write with the same prefix as the pin's preference,
    // so the text does not tell which file it was.
    EXPECT_TRUE(failed.error().starts_with("日历固定偏好保存失败：")) << failed.error();
    EXPECT_EQ(entries(temp.path()), std::vector<std::string>{"calendar-bottom.json"});
    EXPECT_EQ(read_text(temp.path() / "calendar-bottom.json" / "keep"), "x");

    // A folder that does not exist yet is created by the write, so a first start needs no
    // preparation.
    ASSERT_TRUE(write_calendar_bottom_preference(temp.path() / "sub", false, lock).has_value());
    EXPECT_EQ(read_text(temp.path() / "sub" / "calendar-bottom.json"), "false");
}

TEST_F(CalendarPreferencesTest, APoisonedLockRefusesEveryOneButTheBoundsRead) {
    // Usable bounds are stored first. The empty result at the end therefore comes from the lock
    // and not from an absent file.
    ASSERT_TRUE(remember_calendar_bounds(temp.path(), {1, 2, 800, 600}, lock).has_value());
    try {
        auto guard = lock.acquire();
        ASSERT_TRUE(guard.has_value());
        // The exception leaves the block while `guard` is held, and the guard's destruction during
        // unwinding is what poisons the lock. Released in the normal way it would stay usable.
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(calendar_fixed_preference(temp.path(), false, lock).error(), "日历偏好正忙");
    EXPECT_EQ(write_calendar_bottom_preference(temp.path(), false, lock).error(), "日历偏好正忙");
    EXPECT_EQ(remember_calendar_bounds(temp.path(), {1, 2, 800, 600}, lock).error(), "日历偏好正忙");
    // Reading the bounds has no error to return, so a poisoned lock looks like "nothing saved" and
    // the calendar can still open at another place.
    EXPECT_EQ(read_saved_calendar_bounds(temp.path(), lock), std::nullopt);
}

TEST_F(CalendarPreferencesTest, SavedBoundsAreReadOnlyWhenUsable) {
    const fs::path file = temp.path() / "calendar-bounds.json";
    // The width of 20001 is one above the largest accepted, and 1e300 does not fit an integer. The
    // last text would be valid JSON after its 1,048,576 spaces, so what refuses it is its length.
    const std::vector<std::pair<std::string, std::optional<CalendarBounds>>> cases{
        {R"({"x":10,"y":20,"width":800,"height":600})", CalendarBounds{10, 20, 800, 600}},
        {"[10,20,800,600]", CalendarBounds{10, 20, 800, 600}},
        {R"({"x":10,"y":20,"width":0,"height":600})", std::nullopt},
        {R"({"x":10,"y":20,"width":800.5,"height":600})", std::nullopt},
        {R"({"x":10,"y":20,"width":800,"width":900,"height":600})", std::nullopt},
        {R"({"x":10,"y":20,"width":20001,"height":600})", std::nullopt},
        {R"({"x":1e300,"y":20,"width":800,"height":600})", std::nullopt},
        {"not json", std::nullopt},
        {std::string(1 << 20, ' ') + "[1,2,800,600]", std::nullopt},
    };
    // Each case overwrites the same file, so an earlier valid entry must not be remembered in
    // place of the file's present content.
    for (const auto& [text, expected] : cases) {
        write_text(file, text);
        EXPECT_EQ(read_saved_calendar_bounds(temp.path(), lock), expected) << text.substr(0, 60);
    }
    fs::remove(file);
    EXPECT_EQ(read_saved_calendar_bounds(temp.path(), lock), std::nullopt);
}

// Runs the calendar commands on a fake window system. The ready signal's clock and wait are
// replaced, so a time-out passes at once, and `page_ready` decides whether a page being built
// reports itself. No CalendarDesktop is registered here; a test that needs the desktop modes adds
// its own.
class CalendarWindowTest : public testing::AuxWindowTest {
  protected:
    CalendarWindowTest() {
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data.path()}));
        app.registry.manage(calendar);
        calendar->ready.now = [this] { return virtual_now; };
        // Instead of sleeping, the clock jumps to the deadline. Nothing sets the signal in
        // between, so a wait that gets here ends as a time-out, and `waits` tells whether it was
        // entered at all.
        calendar->ready.wait_until = [this](std::unique_lock<std::mutex>&, std::condition_variable&,
                                            CalendarReadySignal::Clock::time_point deadline) {
            ++waits;
            virtual_now = deadline;
        };
        aux->window("main").monitor = 0;
        // The page reports ready while the window is being built.
        aux->during_build = [this] {
            // `page_ready` is read at each build, so a test can change it between two windows. The
            // signal is set before the build returns; if the show cleared it after the build, this
            // early report would be lost and the show would time out.
            if (page_ready)
                calendar->ready.set();
        };
    }

    [[nodiscard]] std::vector<commands::Command> table() const override {
        std::vector<commands::Command> commands;
        commands.push_back(show_calendar_window_command());
        commands.push_back(remember_calendar_bounds_command());
        commands.push_back(revalidate_calendar_bounds_command());
        commands.push_back(calendar_window_ready_command());
        commands.push_back(request_calendar_desktop_frame_command());
        commands.push_back(calendar_desktop_drag_command());
        commands.push_back(record_calendar_open_diagnostic_command());
        commands.push_back(calendar_fixed_preference_command());
        commands.push_back(calendar_fixed_action_command());
        commands.push_back(calendar_bottom_action_command());
        return commands;
    }

    // Null stands for a caller that gives no bounds, so the saved or the default place is used.
    commands::Outcome show(const Json& bounds = nullptr, bool activate = true) {
        return call("show_calendar_window", {{"bounds", bounds}, {"activate", activate}});
    }

    fakes::TempFolder app_data;
    std::shared_ptr<CalendarWindowState> calendar = std::make_shared<CalendarWindowState>();
    // Starts at the clock's epoch, so its later value is the time waited.
    CalendarReadySignal::Clock::time_point virtual_now{};
    int waits = 0;
    bool page_ready = true;
};

TEST_F(CalendarWindowTest, ANewWindowIsBuiltHiddenFramelessAndCentredOnMainsMonitor) {
    open_data_space();
    const auto outcome = show();
    ASSERT_TRUE(outcome.ok) << outcome.value;
    const auto& window = aux->window("calendar");
    const auto& spec = *window.spec;
    EXPECT_EQ(spec.url, "index.html?calendar=1");
    EXPECT_EQ(spec.title, "Quorvelle · 日历视图");
    // These are sizes before scaling. The monitor's scale is 1 here, so the inner size further
    // down has the same numbers.
    EXPECT_EQ((std::vector<double>{spec.width, spec.height, spec.min_width, spec.min_height}),
              (std::vector<double>{1100, 620, 700, 420}));
    EXPECT_FALSE(spec.frame);
    EXPECT_TRUE(spec.transparent);
    EXPECT_FALSE(spec.shadow);
    EXPECT_TRUE(spec.taskbar);
    EXPECT_FALSE(spec.always_on_top);
    // The window must not take the focus merely by appearing. Focus is a step of its own, which
    // this activating show takes.
    EXPECT_TRUE(spec.show_without_activating);
    // 1920 × 1080 monitor: 1100 × 620 in its middle.
    EXPECT_EQ(window.position, (platform::PixelPoint{410, 230}));
    EXPECT_EQ(window.inner, (platform::PixelSize{1100, 620}));
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.focused);
    EXPECT_EQ(events(), std::vector<std::string>{"* calendar-refresh"});
    // The page reported ready during the build, so the show found the signal set and did not wait.
    EXPECT_EQ(waits, 0);

    // Existing, visible, not activating: nothing at all.
    aux->clear_log();
    ASSERT_TRUE(show(nullptr, false).ok);
    // The empty log proves that the window was neither moved, shown nor focused, and the count
    // below that the page got no second refresh. A quiet show can therefore be repeated without
    // disturbing the user.
    EXPECT_TRUE(aux->log().empty());
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(CalendarWindowTest, SavedBoundsWinOverTheArgumentAndBadFilesFallBackToIt) {
    open_data_space();
    const Json argument = {{"x", 100}, {"y", 50}, {"width", 900}, {"height", 600}};
    // The file uses the array form, which the show must accept as well as the object form.
    write_text(app_data.path() / "calendar-bounds.json", "[300,200,1000,700]");
    ASSERT_TRUE(show(argument).ok);
    EXPECT_EQ(aux->window("calendar").position, (platform::PixelPoint{300, 200}));
    EXPECT_EQ(aux->window("calendar").inner, (platform::PixelSize{1000, 700}));

    // The last text is 1,048,576 opening brackets. Reading it by recursion would go a million
    // levels deep, so it has to be refused before that.
    const std::vector<std::string> bad_files{R"({"x":1,"y":1,"width":0,"height":600})",
                                             R"({"x":1,"y":1,"width":1.5,"height":6})",
                                             R"({"x":1,"x":2,"y":1,"width":800,"height":600})", "{",
                                             std::string(1 << 20, '[')};
    for (const std::string& bad : bad_files) {
        // The old window goes first, so that each case takes the path of a new window and reads
        // the file again.
        ASSERT_TRUE(aux->destroy("calendar").has_value());
        write_text(app_data.path() / "calendar-bounds.json", bad);
        const auto outcome = show(argument);
        // A bad file is not an error for the caller: the show succeeds and takes its place from
        // the argument.
        ASSERT_TRUE(outcome.ok) << outcome.value;
        EXPECT_EQ(aux->window("calendar").position, (platform::PixelPoint{100, 50})) << bad.substr(0, 40);
    }
}

TEST_F(CalendarWindowTest, AtScaleTheSizeAndMinimumFollowTheMonitor) {
    open_data_space();
    aux->set_monitors({monitor(0, 0, 3840, 2160, 1.5)});
    // This replaces the fixture's hook, so it has to set the ready signal itself, or the show
    // would time out. The window gets its scale here because it does not exist before the build.
    aux->during_build = [this] {
        aux->window("calendar").scale = 1.5;
        calendar->ready.set();
    };
    ASSERT_TRUE(show({{"x", 100}, {"y", 100}, {"width", 100}, {"height", 100}}).ok);
    const auto& window = aux->window("calendar");
    EXPECT_EQ(window.inner, (platform::PixelSize{1050, 630}));
    // The window takes its minimum before scaling, while its inner size is in pixels: 700 · 1.5 =
    // 1050 and 420 · 1.5 = 630. A minimum given in pixels would be scaled twice.
    EXPECT_EQ(window.min_width * 1.5, 1050);
    EXPECT_EQ(window.min_height * 1.5, 630);
}

TEST_F(CalendarWindowTest, APageThatNeverGetsReadyIsClosedAndTheNextCallBuildsAnew) {
    open_data_space();
    page_ready = false;
    const auto outcome = show();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("日历界面尚未就绪，请重新打开日历"));
    // The whole wait is 12 seconds, and no real time passes.
    EXPECT_EQ(virtual_now, CalendarReadySignal::Clock::time_point{} + std::chrono::seconds(12));
    // The window is removed after the time-out. If it stayed, the next show would find it and
    // present a page that never loaded.
    EXPECT_FALSE(aux->exists("calendar"));
    EXPECT_TRUE(events().empty());

    page_ready = true;
    ASSERT_TRUE(show().ok);
    // One build for the page that failed and one for this show, so nothing of the first was used
    // again.
    EXPECT_EQ(aux->builds, 2);

    // A failing close is named after the wait's text.
    ASSERT_TRUE(aux->destroy("calendar").has_value());
    page_ready = false;
    // Set after the test's own destroy, which would fail too otherwise. The caller gets both
    // texts, the cause first and the failed clean-up after it.
    aux->fail("destroy", "no close");
    EXPECT_EQ(show().value, Json("日历界面尚未就绪，请重新打开日历。无法释放未就绪的日历窗口：no close"));
}

TEST_F(CalendarWindowTest, ArgumentsAndTheStoreGuardComeFirst) {
    // The data space is not open yet. The show must stop before it builds anything, because the
    // calendar would have no data to present.
    const auto locked = show();
    EXPECT_FALSE(locked.ok);
    EXPECT_TRUE(locked.value.get<std::string>().starts_with("ACCOUNT_DATA_LOCKED: ")) << locked.value;
    EXPECT_FALSE(aux->exists("calendar"));

    open_data_space();
    const auto wrong = show(Json::parse("[1,2,3]"));
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.value.get<std::string>().starts_with("invalid args `bounds`")) << wrong.value;
    // Argument bounds are not checked for use: width 0 stops a new window before the wait.
    const auto empty = show({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 400}});
    EXPECT_EQ(empty.value, Json("显示器尚未就绪，请稍后重试"));
    // The clamp refused the width after the build, so the window stays. The next show, without
    // bounds, takes this window over, which is why there is one build in the end.
    EXPECT_TRUE(aux->exists("calendar"));
    EXPECT_TRUE(show().ok);
    EXPECT_EQ(aux->builds, 1);
}

TEST_F(CalendarWindowTest, RememberStoresUsableBoundsFromTheCalendarOnly) {
    const auto bounds = [](int width) { return Json{{"bounds", {{"x", -40}, {"y", 0}, {"width", width}, {"height", 500}}}}; };
    const fs::path file = app_data.path() / "calendar-bounds.json";
    // 20000 is the largest width accepted. The negative x is stored as it is and not clamped, so a
    // window on a monitor to the left keeps its place.
    ASSERT_TRUE(call("remember_calendar_bounds", bounds(20000), "calendar").ok);
    EXPECT_EQ(read_text(file), R"({"x":-40,"y":0,"width":20000,"height":500})");
    EXPECT_EQ(call("remember_calendar_bounds", bounds(20001), "calendar").value, Json("日历窗口尺寸无效"));
    EXPECT_EQ(call("remember_calendar_bounds", bounds(0), "calendar").value, Json("日历窗口尺寸无效"));
    EXPECT_EQ(call("remember_calendar_bounds", bounds(900), "main").value, Json("仅日历窗口可保存位置"));
    // The argument is read before the window check.
    const auto wrong = call("remember_calendar_bounds", {{"bounds", "x"}}, "main");
    EXPECT_TRUE(wrong.value.get<std::string>().starts_with("invalid args `bounds`")) << wrong.value;
    // None of the refused calls has changed the file. The loop below also finds no temporary file
    // left beside it.
    EXPECT_EQ(read_text(file), R"({"x":-40,"y":0,"width":20000,"height":500})");
    for (const auto& name : entries(app_data.path()))
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(CalendarWindowTest, TheSmallCommandsCheckTheirActionsAndCallers) {
    // Actions are compared exactly, so a capital letter makes them unknown.
    EXPECT_EQ(call("calendar_desktop_drag", {{"action", "Begin"}}, "calendar").value, Json("未知日历拖动操作"));
    EXPECT_EQ(call("calendar_desktop_drag", {{"action", "move"}}, "calendar").value, Json("未知日历拖动操作"));
    // Cancelling without a drag is no error, nor is asking for a frame outside the desktop. The
    // page can call both without knowing the present mode.
    EXPECT_TRUE(call("calendar_desktop_drag", {{"action", "cancel"}}, "calendar").ok);
    EXPECT_EQ(call("calendar_desktop_drag", {{"action", "begin"}}, "main").value, Json("仅日历可进行桌面拖动"));
    EXPECT_TRUE(call("request_calendar_desktop_frame", Json::object(), "calendar").ok);

    const auto unknown = call("record_calendar_open_diagnostic", {{"stage", "opened"}}, "export");
    EXPECT_FALSE(unknown.ok);
    const std::string text = unknown.value.get<std::string>();
    // The error has to name each accepted stage, so a new stage must be added to the text as well.
    for (const char* stage : {"intent", "preference-ready", "open-requested", "open-completed", "failed",
                              "renderer-mounted", "renderer-ready"})
        EXPECT_NE(text.find(stage), std::string::npos) << text;
    // The same caller got the stage error above and gets the caller error now that the stage is
    // valid: the stage is checked first.
    EXPECT_EQ(call("record_calendar_open_diagnostic", {{"stage", "intent"}}, "export").value,
              Json("仅接受主面板和日历的打开状态"));
    EXPECT_TRUE(call("record_calendar_open_diagnostic", {{"stage", "failed"}, {"error", "x"}}, "main").ok);

    EXPECT_EQ(call("calendar_fixed_action", {{"action", "status"}}, "main").value, Json("仅日历窗口可设置固定状态"));
    EXPECT_EQ(call("calendar_bottom_action", {{"action", "status"}}, "main").value, Json("仅日历窗口可设置置底状态"));
    // With no desktop modes registered, a status request still answers false, an unknown action
    // still gets its own error, and "enable" fails instead of claiming a mode that was not
    // entered.
    EXPECT_EQ(call("calendar_fixed_action", {{"action", "status"}}, "calendar").value, Json(false));
    EXPECT_EQ(call("calendar_bottom_action", {{"action", "status"}}, "calendar").value, Json(false));
    EXPECT_EQ(call("calendar_fixed_action", {{"action", "spin"}}, "calendar").value, Json("未知日历操作"));
    EXPECT_EQ(call("calendar_bottom_action", {{"action", "spin"}}, "calendar").value, Json("未知日历置底操作"));
    EXPECT_FALSE(call("calendar_fixed_action", {{"action", "enable"}}, "calendar").ok);
    EXPECT_FALSE(call("calendar_bottom_action", {{"action", "enable"}}, "calendar").ok);

    EXPECT_EQ(call("calendar_fixed_preference", {{"legacyEnabled", true}}, "export").value, Json("不允许读取日历偏好"));
    // The refused window above has stored nothing. This call carries the legacy flag over into the
    // file, and the next one reads true from there although its own flag is false.
    EXPECT_EQ(call("calendar_fixed_preference", {{"legacyEnabled", true}}, "main").value, Json(true));
    EXPECT_EQ(call("calendar_fixed_preference", {{"legacyEnabled", false}}, "calendar").value, Json(true));
}

TEST_F(CalendarWindowTest, MinimizeCloseAndRevalidateWorkOnTheWindow) {
    open_data_space();
    ASSERT_TRUE(show().ok);
    aux->window("calendar").position = {-3000, -3000};
    ASSERT_TRUE(call("revalidate_calendar_bounds", Json::object(), "calendar").ok);
    EXPECT_EQ(aux->window("calendar").position, (platform::PixelPoint{0, 0}));
    EXPECT_EQ(call("revalidate_calendar_bounds", Json::object(), "main").value, Json("仅日历窗口可校正位置"));
    // A maximised window is left where it is, even far off the screen, as its place is not that of
    // its normal size.
    aux->window("calendar").maximized = true;
    aux->window("calendar").position = {-3000, -3000};
    ASSERT_TRUE(call("revalidate_calendar_bounds", Json::object(), "calendar").ok);
    EXPECT_EQ(aux->window("calendar").position, (platform::PixelPoint{-3000, -3000}));
    aux->window("calendar").maximized = false;

    EXPECT_EQ(call("calendar_fixed_action", {{"action", "minimize"}}, "calendar").value, Json(false));
    EXPECT_TRUE(aux->window("calendar").minimized);
    // A show brings a minimized window back and onto the screen.
    ASSERT_TRUE(show(nullptr, false).ok);
    EXPECT_FALSE(aux->window("calendar").minimized);
    EXPECT_EQ(aux->window("calendar").position, (platform::PixelPoint{0, 0}));
    // Closing answers with the pin's state, as minimising does, so false is not a failure here.
    EXPECT_EQ(call("calendar_fixed_action", {{"action", "close"}}, "calendar").value, Json(false));
    EXPECT_FALSE(aux->exists("calendar"));
}

// With the desktop modes the show restores the pin and, when not activating, the bottom mode; an
// activating show leaves the bottom mode and keeps its file.
TEST_F(CalendarWindowTest, TheShowRestoresThePinnedAndBottomModesFromTheirFiles) {
    auto layer = std::make_shared<fakes::FakeDesktopLayer>();
    // Set before the show, because restoring the bottom mode waits for a first frame and would
    // otherwise time out.
    layer->answer = platform::FrameSize{1000, 600};
    // It is given the same state object as the commands, so a window built by the show and a
    // switch in progress see one generation, and the test can read `bottom` from it.
    app.registry.manage(std::make_shared<CalendarDesktop>(app, layer, calendar, [this] {
        return std::optional<fs::path>(app_data.path());
    }));
    write_text(app_data.path() / "calendar-fixed.json", "true");
    write_text(app_data.path() / "calendar-bottom.json", "true");
    open_data_space();
    // The order inside the show matters: the pin has to be restored before the bottom mode, which
    // answers false without a pin.
    const auto quiet = show(nullptr, false);
    ASSERT_TRUE(quiet.ok) << quiet.value;
    EXPECT_TRUE(layer->states.below);
    EXPECT_TRUE(layer->joined);
    EXPECT_TRUE(calendar->bottom);
    EXPECT_EQ(call("calendar_bottom_action", {{"action", "status"}}, "calendar").value, Json(true));
    EXPECT_EQ(call("calendar_fixed_action", {{"action", "minimize"}}, "calendar").value,
              Json("固定在桌面时不可最小化，请先关闭固定"));

    ASSERT_TRUE(show(nullptr, true).ok);
    // A window below the desktop icons could not come to the front, so the activating show takes
    // it out first. The pin stays, and so does the bottom file, from which the next quiet show can
    // bring the mode back.
    EXPECT_FALSE(layer->joined);
    EXPECT_FALSE(calendar->bottom);
    EXPECT_TRUE(layer->states.below);
    EXPECT_TRUE(aux->window("calendar").focused);
    EXPECT_EQ(read_text(app_data.path() / "calendar-bottom.json"), "true");
}

}  // namespace
}  // namespace quorvelle::windows
