// Note windows: who may open one and for which note, where it lands on which monitor, what a second
// open, the ready call, the relay both ways and the close of all do, and that the registry's lock is
// never held while the windows are worked.
#include "windows/note_windows.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/aux_window_fixture.h"
#include "fakes/fake_reentrant_windows.h"
#include "windows/format_surface.h"
#include "windows/window_events.h"

namespace quorvelle::windows {

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the namespace of
// NotePlacement itself; that lookup does not search the unnamed namespace below. A failed
// comparison then reads like 0,0 360x500 min 300x260.
void PrintTo(const NotePlacement& p, std::ostream* out) {
    *out << p.x << "," << p.y << " " << p.width << "x" << p.height << " min " << p.min_width << "x"
         << p.min_height;
}

namespace {

using commands::Json;
using platform::PixelPoint;
using platform::PixelRect;
using platform::ScaledMonitor;

// What switch_account stores as the id of another data space; no reply or event expected in these
// tests carries it.
constexpr std::string_view kOtherSpace = "0000000000000000000000000000000000000000000000000000000000000000";

// Runs the note commands against a fake window host. The base fixture supplies app, aux for the
// windows, state for the account store, and call. Added here is the registry of open notes, so
// that a test can compare three things after a command: which windows exist, which are registered
// and which events went out.
class NoteWindowsTest : public testing::AuxWindowTest {
  protected:
    // The commands and the tests work on this one registry object through the shared pointer, so a
    // test can read its entries directly or put one in by hand.
    NoteWindowsTest() { app.registry.manage(notes); }

    [[nodiscard]] std::vector<commands::Command> table() const override {
        return {open_note_window_command(), note_window_ready_command(), note_window_request_command(),
                reply_note_window_command(), close_note_windows_command()};
    }

    // A null layout leaves the key out of the arguments altogether, so the tests without a layout
    // cover an absent argument, not a JSON null. Other values are passed on as they are, even a
    // list, which the argument error test needs.
    commands::Outcome open(const std::string& note_id, const Json& layout = nullptr,
                           const std::string& caller = "main") {
        Json args{{"noteId", note_id}};
        if (!layout.is_null())
            args["layout"] = layout;
        return call("open_note_window", args, caller);
    }

    // Hands back a copy taken under the lock. The lock ends with the call, so the assertions and
    // later commands run without it; a test that held it across a command could block that command
    // at the registry.
    [[nodiscard]] std::map<std::string, std::string, std::less<>> registered() {
        std::lock_guard lock(notes->mutex);
        return notes->note_by_label;
    }

    // The events of one name as "{target} {payload}".
    [[nodiscard]] std::vector<std::string> sent(std::string_view event) const {
        // dump() keeps the quotes of a text payload, so the closed event of note-n1 is found as
        // main "note-n1" with the quotes in it. Events stay in the order they went out and pile up
        // over a whole test, which is why the looping tests compare counts before and after a
        // call.
        std::vector<std::string> found;
        for (const auto& e : app.emitted())
            if (e.event == event)
                found.push_back(e.target + " " + e.payload.dump());
        return found;
    }

    // Takes away the store and the space id under one lock. A failed assertion leaves this helper,
    // not the test that called it.
    void close_data_space() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().store.reset();
        guard->slot().space_id.reset();
    }

    // Changes the id and leaves the store in place, so an open that runs across it can notice the
    // switch by the id alone. It is called from during_build, in the middle of an open, and takes
    // the store lock there.
    void switch_account() {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        guard->slot().space_id = std::string(kOtherSpace);
    }

    std::shared_ptr<NoteWindows> notes = std::make_shared<NoteWindows>();
};

// A refusal has to come before anything is built, registered or announced, so every case ends with
// no build, no entry and no event. The id a.b with the data closed gets the answer about the data,
// which shows that the id is judged later.
TEST_F(NoteWindowsTest, OpenIsRefusedForOtherCallersClosedDataAndBadIdsAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string caller;
        bool data_open;
        std::string note_id;
        std::string reply;
    };
    // The limit counts bytes: 161 is one past the 160 that the next test accepts. The non-ASCII id
    // is far shorter than that, so its characters are what refuses it. The settings case has open
    // data and a good id, which leaves the caller as the sole reason.
    const std::vector<Case> cases = {
        {"from settings", "settings", true, "n1", "请从主面板打开独立便签"},
        {"no account data space", "main", false, "n1", "ACCOUNT_DATA_LOCKED"},
        {"no account data space beats a bad id", "main", false, "a.b", "ACCOUNT_DATA_LOCKED"},
        {"empty", "main", true, "", "便签标识无效"},
        {"161 bytes", "main", true, std::string(161, 'a'), "便签标识无效"},
        {"a dot", "main", true, "a.b", "便签标识无效"},
        {"a slash", "main", true, "a/b", "便签标识无效"},
        {"a space", "main", true, "a b", "便签标识无效"},
        {"non-ASCII", "main", true, "便签", "便签标识无效"},
    };
    for (const auto& c : cases) {
        // The data space carries over from case to case, so each case sets it anew. Otherwise the
        // ids after the two closed cases would be answered ACCOUNT_DATA_LOCKED and never judged.
        if (c.data_open)
            open_data_space();
        else
            close_data_space();
        const auto outcome = open(c.note_id, nullptr, c.caller);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.value, Json(c.reply)) << c.name;
        EXPECT_EQ(aux->builds, 0) << c.name;
        EXPECT_TRUE(registered().empty()) << c.name;
        EXPECT_TRUE(app.emitted().empty()) << c.name;
    }
}

TEST_F(NoteWindowsTest, IdsOfEveryAcceptedKindOpenTheirOwnHiddenWindow) {
    open_data_space();
    // These ids use ASCII letters, digits, the hyphen and the underscore, which need no escaping
    // in a URL, so the id can stand in the address unchanged. The shortest, a lone hyphen, gives
    // the label note--.
    for (const std::string& id : {std::string(160, 'z'), std::string("Ab-09_x"), std::string("_"), std::string("-")}) {
        const auto outcome = open(id);
        ASSERT_TRUE(outcome.ok) << id << ": " << outcome.value;
        EXPECT_EQ(outcome.value, Json(true)) << id;
        const std::string label = "note-" + id;
        ASSERT_TRUE(aux->exists(label)) << id;
        EXPECT_FALSE(aux->window(label).visible) << id << ": it stays unmapped until its page is ready";
        const auto token = note_window_surface_token(*notes, label);
        ASSERT_TRUE(token && is_format_surface_token(*token)) << id;
        // The token is read back from the registry and then looked for in the address, so the page
        // and the registry must have been given the same one.
        EXPECT_EQ(aux->window(label).spec->url, "index.html?note-window=1&noteId=" + id + "&surfaceToken=" + *token);
        EXPECT_EQ(registered().at(label), id);
    }
}

TEST_F(NoteWindowsTest, EachWindowHasItsOwnSurfaceTokenUntilItIsForgotten) {
    open_data_space();
    ASSERT_TRUE(open("n1").ok);
    ASSERT_TRUE(open("n2").ok);
    const auto first = note_window_surface_token(*notes, "note-n1");
    const auto second = note_window_surface_token(*notes, "note-n2");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(open("n1").ok);
    EXPECT_EQ(note_window_surface_token(*notes, "note-n1"), first) << "bringing it forward issues none";
    // destroy takes the fake window away without telling the registry, so the Destroyed event is
    // routed by hand right after it.
    ASSERT_TRUE(aux->destroy("note-n1"));
    (void)route_window_event(app, "note-n1", WindowEventKind::Destroyed);
    EXPECT_FALSE(note_window_surface_token(*notes, "note-n1"));
    ASSERT_TRUE(open("n1").ok);
    const auto again = note_window_surface_token(*notes, "note-n1");
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *first) << "a new window of the same note gets a new token";
}

TEST_F(NoteWindowsTest, ANewWindowIsFramelessTransparentResizableInTheTaskbarAndOnTopUnlessUnpinned) {
    open_data_space();
    struct Case {
        const char* name;
        Json layout;
        bool on_top;
    };
    // Nothing but an explicit false unpins the window; an absent key, a null and a missing layout
    // all leave it on top.
    const std::vector<Case> cases = {
        {"no layout", nullptr, true},
        {"pinned absent", Json{{"x", 10}}, true},
        {"pinned null", Json{{"pinned", nullptr}}, true},
        {"pinned", Json{{"pinned", true}}, true},
        {"unpinned", Json{{"pinned", false}}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh note for every case. A second open of the same note would ignore its layout, and
        // the checks would then read the spec of the first window.
        const std::string id = "n" + std::to_string(++n);
        ASSERT_TRUE(open(id, c.layout).ok) << c.name;
        const auto& spec = *aux->window("note-" + id).spec;
        EXPECT_EQ(spec.always_on_top, c.on_top) << c.name;
        EXPECT_FALSE(spec.frame) << c.name;
        EXPECT_TRUE(spec.transparent) << c.name;
        EXPECT_FALSE(spec.shadow) << c.name;
        EXPECT_TRUE(spec.resizable) << c.name;
        EXPECT_TRUE(spec.taskbar) << c.name;
        EXPECT_EQ(spec.title, "便签 - Quorvelle") << c.name;
        EXPECT_FALSE(spec.owner.has_value()) << c.name << ": a window of its own";
        // Cut to the page's card (flush with the edges, 10 px corners) while no compositor blends them.
        EXPECT_EQ(spec.card_inset, std::optional<double>(0.0)) << c.name;
        EXPECT_EQ(spec.card_radius, 10.0) << c.name;
    }
}

TEST_F(NoteWindowsTest, ALayoutThatIsNotWholeThirtyTwoBitNumbersIsAnArgumentErrorAndOpensNothing) {
    open_data_space();
    struct Case {
        const char* name;
        Json layout;
    };
    // 2.0 is refused although its value is whole, because the JSON value is of the floating-point
    // kind. The two range cases lie one step outside: 2147483648 is one above the greatest signed
    // 32-bit number and -2147483649 one below the least. The last call of the test accepts both
    // ends themselves.
    const std::vector<Case> cases = {
        {"x 1.5", Json{{"x", 1.5}}},
        {"width 2.0", Json{{"width", 2.0}}},
        {"y above i32", Json{{"y", 2147483648LL}}},
        {"height below i32", Json{{"height", -2147483649LL}}},
        {"x a text", Json{{"x", "10"}}},
        {"pinned a text", Json{{"pinned", "yes"}}},
        {"a list", Json::array({1, 2})},
    };
    for (const auto& c : cases) {
        const auto outcome = open("n1", c.layout);
        EXPECT_FALSE(outcome.ok) << c.name;
        ASSERT_TRUE(outcome.value.is_string()) << c.name;
        // Just the start is compared, so the wording of the reason that follows it is free to
        // vary.
        EXPECT_TRUE(outcome.value.get<std::string>().starts_with(
            "invalid args `layout` for command `open_note_window`"))
            << c.name << ": " << outcome.value;
        EXPECT_EQ(aux->builds, 0) << c.name;
        EXPECT_TRUE(registered().empty()) << c.name;
    }
    // The ends of the range and unknown keys are fine.
    EXPECT_TRUE(open("n1", Json{{"x", -2147483648LL}, {"y", 2147483647LL}, {"colour", "red"}}).ok);
}

// A monitor is given as its whole area, its work area and its scale, and both areas by their left,
// top, right and bottom edges. A placement is x, y, width, height and then the least width and
// height. Without a layout the window is 360 by 500 with a minimum of 300 by 260, multiplied by
// the scale of the monitor chosen.
TEST(NotePlacementTest, TheWindowFitsTheMonitorUnderItsCornerAtThatMonitorsScale) {
    const ScaledMonitor first{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
    const ScaledMonitor hidpi{{0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 1.5};
    const ScaledMonitor second{{1920, 0, 5760, 2160}, {1920, 40, 5760, 2160}, 2.0};
    const ScaledMonitor tiny{{0, 0, 400, 200}, {0, 0, 400, 200}, 1.0};
    // 360 times 1.33 is 478.8 and 260 times 1.33 is 345.8; the expected 478 and 345 show that
    // scaled lengths are cut, not rounded.
    const ScaledMonitor odd{{0, 0, 1000, 1000}, {0, 0, 1000, 1000}, 1.33};
    struct Case {
        const char* name;
        std::vector<ScaledMonitor> monitors;
        // Starts with x, y, width and height; an empty pair of braces leaves that value unset,
        // which is not the same as zero.
        NoteLayout layout;
        PixelPoint at;
        NotePlacement expected;
    };
    // Off every monitor, x -5000 is pulled to 0 and y 9000 to 1040 - 600 = 440. The corner (1920,
    // 39) misses the first work area by its right edge and the second by one row, so the first
    // monitor is taken: x becomes 1920 - 360 = 1560 and y stays 39. In the tiny area, 200 pixels
    // high, the height and its minimum both drop to 200, since a minimum above the area could not
    // be met.
    const std::vector<Case> cases = {
        {"scale 1, no layout", {first}, {}, {0, 0}, {0, 0, 360, 500, 300, 260}},
        {"scale 1.5, no layout", {hidpi}, {}, {0, 0}, {0, 0, 540, 750, 450, 390}},
        {"scale 1.33 truncates", {odd}, {}, {0, 0}, {0, 0, 478, 665, 399, 345}},
        {"the saved corner picks the second monitor and its scale",
         {first, second}, {2000, 100, {}, {}, {}}, {0, 0}, {2000, 100, 720, 1000, 600, 520}},
        {"the window's own corner when the layout has none",
         {first, second}, {}, {3000, 500}, {3000, 500, 720, 1000, 600, 520}},
        {"off every monitor: the first, moved inside",
         {first, second}, {-5000, 9000, 400, 600, {}}, {0, 0}, {0, 440, 400, 600, 300, 260}},
        {"past the right and bottom edges", {first}, {1800, 900, 400, 600, {}}, {0, 0}, {1520, 440, 400, 600, 300, 260}},
        {"the right edge of a work area is outside it", {first, second}, {1920, 100, {}, {}, {}}, {0, 0},
         {1920, 100, 720, 1000, 600, 520}},
        {"above the second's work area: the first", {first, second}, {1920, 39, {}, {}, {}}, {0, 0},
         {1560, 39, 360, 500, 300, 260}},
        {"smaller than the minimum grows to it", {first}, {10, 10, 100, 50, {}}, {0, 0}, {10, 10, 300, 260, 300, 260}},
        {"larger than the work area shrinks to it", {first}, {10, 10, 5000, 5000, {}}, {0, 0},
         {0, 0, 1920, 1040, 300, 260}},
        {"negative sizes grow to the minimum", {first}, {10, 10, -400, -1, {}}, {0, 0}, {10, 10, 300, 260, 300, 260}},
        {"a tiny work area shrinks the minimum to fit", {tiny}, {}, {0, 0}, {0, 0, 360, 200, 300, 200}},
        {"a tiny work area with a big layout", {tiny}, {50, 50, 900, 900, {}}, {0, 0}, {0, 0, 400, 200, 300, 200}},
    };
    for (const auto& c : cases) {
        auto placed = place_note_window(c.layout, c.at, c.monitors);
        // What follows the shift operator is evaluated when the assertion fails and not otherwise,
        // so error() is not asked of a placement that succeeded.
        ASSERT_TRUE(placed.has_value()) << c.name << ": " << placed.error();
        EXPECT_EQ(*placed, c.expected) << c.name;
    }
    // Without a monitor there is nothing to fit into. The open command answers with this same
    // text, as the failed placement test further down shows.
    auto none = place_note_window({}, {0, 0}, {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "显示器尚未就绪");
}

TEST(NotePlacementTest, WithoutASavedPlaceTheWindowStandsBesideThePanel) {
    const ScaledMonitor first{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
    const ScaledMonitor second{{1920, 0, 5760, 2160}, {1920, 40, 5760, 2160}, 2.0};
    struct Case {
        const char* name;
        NoteLayout layout;
        // Given as x, y, width and height, unlike the monitors, which are given by their edges.
        AnchorRect panel;
        NotePlacement expected;
    };
    // For the panel at x 1440 the default window goes to 1440 - 12 - 360 = 1068. At x 0 there is
    // no room on the left, so it goes to 480 + 12 = 492. On the second monitor the gap is scaled
    // as well: 5000 - 24 - 720 = 4256. The low panel at y 900 would push the window out below, so
    // its top becomes 1040 - 500 = 540.
    const std::vector<Case> cases = {
        // 12 px apart, tops aligned.
        {"a panel at the right edge: left of it", {}, {1440, 60, 480, 680}, {1068, 60, 360, 500, 300, 260}},
        {"a collapsed strip at the right edge", {}, {1764, 60, 158, 680}, {1392, 60, 360, 500, 300, 260}},
        {"a panel at the left edge: right of it", {}, {0, 60, 480, 680}, {492, 60, 360, 500, 300, 260}},
        {"a panel low on the screen: moved up into the work area", {}, {1440, 900, 480, 680},
         {1068, 540, 360, 500, 300, 260}},
        {"a panel on the second monitor: its scale and its work area", {}, {5000, 100, 760, 1360},
         {4256, 100, 720, 1000, 600, 520}},
        {"a saved size keeps its place beside the panel", {{}, {}, 400, 300, {}}, {1440, 60, 480, 680},
         {1028, 60, 400, 300, 300, 260}},
        {"a saved place wins over the panel", {100, 200, {}, {}, {}}, {1440, 60, 480, 680},
         {100, 200, 360, 500, 300, 260}},
        {"a saved x alone: the top beside the panel", {100, {}, {}, {}, {}}, {1440, 60, 480, 680},
         {100, 60, 360, 500, 300, 260}},
    };
    for (const auto& c : cases) {
        // The corner (0, 0) lies on the first monitor, yet the panel at x 5000 gets the second
        // monitor's scale: a known panel decides the monitor ahead of the window's own corner.
        auto placed = place_note_window(c.layout, {0, 0}, {first, second}, c.panel);
        ASSERT_TRUE(placed.has_value()) << c.name << ": " << placed.error();
        EXPECT_EQ(*placed, c.expected) << c.name;
    }
}

TEST_F(NoteWindowsTest, AFirstOpenStandsBesideThePanelNotInTheCorner) {
    open_data_space();
    aux->set_monitors({{{0, 0, 1280, 800}, {0, 0, 1280, 800}, 1.0}});
    // The note goes to 800 - 12 - 360 = 428 with its top level with the panel's at 60. It ends at
    // 560, inside the work area of 800, so nothing moves it further.
    aux->add("main", {.position = {800, 60}, .inner = {480, 680}, .monitor = 0});
    ASSERT_TRUE(open("n1").ok);
    EXPECT_EQ(aux->window("note-n1").position, (platform::PixelPoint{428, 60}));
}

TEST_F(NoteWindowsTest, TheOpenSetsTheMinimumThenTheSizeThenThePlaceInPhysicalPixels) {
    open_data_space();
    aux->set_monitors({{{0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 1.5}});
    // The built window reports the scale of the screen it was made on.
    aux->during_build = [this] { aux->window("note-n1").scale = 1.5; };
    ASSERT_TRUE(open("n1").ok);
    const auto& window = aux->window("note-n1");
    EXPECT_EQ(window.inner, (platform::PixelSize{540, 750}));
    // The limits are kept in logical pixels and the size in physical ones, so the minimum is
    // multiplied by the window's scale before it is compared: 300 times 1.5 is 450 and 260 times
    // 1.5 is 390.
    EXPECT_DOUBLE_EQ(window.min_width * window.scale, 450);
    EXPECT_DOUBLE_EQ(window.min_height * window.scale, 390);
    EXPECT_GE(window.max_width, 16777215) << "no maximum";
    std::vector<std::string> log = aux->log();
    // An assertion that ends the test, because the lines below index into the log and would run
    // past the end of a shorter one.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "note-n1 build index.html?note-window=1&noteId=n1&surfaceToken=" +
                          note_window_surface_token(*notes, "note-n1").value_or(""));
    EXPECT_TRUE(log[1].starts_with("note-n1 set_size_constraints 300x260..")) << log[1];
    EXPECT_EQ(log[2], "note-n1 set_inner_size 540x750");
    // Left of the panel at (1400, 100), 12 logical pixels apart.
    EXPECT_EQ(log[3], "note-n1 set_position 842,100");
}

// main learns of the failure by the same event that reports a closed window, even when the build
// itself failed and no window ever existed.
TEST_F(NoteWindowsTest, AFailedBuildOrPlacementLeavesNoWindowAndNoEntryAndTellsMain) {
    open_data_space();
    struct Case {
        const char* name;
        std::string failing;
        std::string reply;
        bool no_monitors = false;
    };
    const std::vector<Case> cases = {
        {"build", "build", "the builder failed"},
        {"monitors", "monitors", "no screens"},
        {"size", "set_inner_size", "resize refused"},
        {"position", "set_position", "move refused"},
        {"no monitor at all", "", "显示器尚未就绪", true},
    };
    for (const auto& c : cases) {
        if (!c.failing.empty())
            aux->fail(c.failing, c.reply);
        if (c.no_monitors)
            aux->set_monitors({});
        const std::size_t told = sent("note-window-closed").size();
        const auto outcome = open("n1");
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.value, Json(c.reply)) << c.name;
        EXPECT_FALSE(aux->exists("note-n1")) << c.name;
        EXPECT_TRUE(registered().empty()) << c.name;
        const auto closed = sent("note-window-closed");
        ASSERT_EQ(closed.size(), told + 1) << c.name << ": main is told once";
        EXPECT_EQ(closed.back(), "main \"note-n1\"") << c.name;
        // Undone after each case: a fault left in place could answer for the next case or for the
        // open at the end.
        aux->heal(c.failing);
        aux->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}});
    }
    EXPECT_TRUE(open("n1").ok) << "a later open starts afresh";
}

// The switch happens inside the build, so the open has to look at the space id again once the
// build is over. By then the window exists and must be taken down again.
TEST_F(NoteWindowsTest, AnAccountSwitchDuringTheOpenClosesAndForgetsTheNewWindow) {
    open_data_space();
    aux->during_build = [this] { switch_account(); };
    const auto outcome = open("n1");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("ACCOUNT_DATA_LOCKED：账号已切换"));
    EXPECT_FALSE(aux->exists("note-n1"));
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(sent("note-window-closed"), std::vector<std::string>{"main \"note-n1\""});

    // A data space closed during the open counts as a switch too.
    aux->during_build = [this] {
        // Drops the id alone and keeps the store, so the lost id is what the open notices. This
        // open began under the id that switch_account left behind.
        auto guard = state->lock_store();
        guard->slot().space_id.reset();
    };
    EXPECT_EQ(open("n2").value, Json("ACCOUNT_DATA_LOCKED：账号已切换"));
    EXPECT_FALSE(aux->exists("note-n2"));
    EXPECT_TRUE(registered().empty());
}

// The reply tells the two kinds of open apart: true for a new window, false for one that was
// already there.
TEST_F(NoteWindowsTest, ASecondOpenLeavesALoadingWindowAloneAndBringsAShownOneForward) {
    open_data_space();
    ASSERT_EQ(open("n1", Json{{"width", 400}}).value, Json(true));
    aux->clear_log();

    // Still loading: it shows itself when its page is ready.
    EXPECT_EQ(open("n1", Json{{"width", 800}, {"pinned", false}}).value, Json(false));
    EXPECT_FALSE(aux->window("note-n1").visible);
    EXPECT_FALSE(aux->window("note-n1").focused);
    // front() of an empty log would be undefined, but the message is built just when the log has
    // an entry.
    EXPECT_TRUE(aux->log().empty()) << aux->log().front();

    // The page reports for its own window: the caller's label says which one to show, so the
    // command takes no arguments.
    ASSERT_TRUE(call("note_window_ready", Json::object(), "note-n1").ok);
    EXPECT_TRUE(aux->window("note-n1").visible);
    EXPECT_TRUE(aux->window("note-n1").focused);

    // Minimized and without focus, so that bringing the window forward has to undo both.
    aux->window("note-n1").minimized = true;
    aux->window("note-n1").focused = false;
    aux->clear_log();
    EXPECT_EQ(open("n1", Json{{"width", 800}, {"pinned", false}}).value, Json(false));
    EXPECT_FALSE(aux->window("note-n1").minimized);
    EXPECT_TRUE(aux->window("note-n1").focused);
    EXPECT_EQ(aux->window("note-n1").inner.width, 400) << "the second layout is ignored";
    EXPECT_TRUE(aux->window("note-n1").spec->always_on_top);
    EXPECT_EQ(aux->builds, 1);
}

TEST_F(NoteWindowsTest, ReadyShowsAndFocusesOnlyARegisteredWindow) {
    open_data_space();
    ASSERT_TRUE(open("n1").ok);
    fakes::FakeAuxWindow stray;
    // Known to the host but not to the registry: that a window exists is not enough for it to be
    // shown.
    aux->add("note-stray", stray);
    const auto refused = call("note_window_ready", Json::object(), "note-stray");
    EXPECT_EQ(refused.value, Json("便签窗口已关闭或账号已切换"));
    EXPECT_FALSE(aux->window("note-stray").visible);

    // Showing comes before focusing, and a failure ends the call there. The entry stays, so the
    // same window can report ready again once showing works.
    aux->fail("show", "show refused");
    const auto failed = call("note_window_ready", Json::object(), "note-n1");
    EXPECT_EQ(failed.value, Json("show refused"));
    EXPECT_FALSE(aux->window("note-n1").focused) << "no focus after a failed show";
    aux->heal("show");
    EXPECT_EQ(call("note_window_ready", Json::object(), "note-n1").value, Json(nullptr));
}

TEST_F(NoteWindowsTest, ARequestIsRelayedToMainWithItsLabelAndNoteWhenItsIdIsUsable) {
    open_data_space();
    ASSERT_TRUE(open("n1").ok);
    struct Case {
        const char* name;
        std::string caller;
        Json request;
        std::string reply;  // empty: relayed
    };
    const Json full{{"id", std::string(128, 'r')}, {"kind", "load"}, {"value", {{"a", 1}}}, {"scope", "s1"}};
    // The id may be empty or up to 128 bytes long, but it must be a text inside an object. The
    // list holds an object with a good id, to show that lists are not looked into. The settings
    // case sends an empty list, unusable in itself, and still gets the refusal about the caller,
    // so the caller is judged first.
    const std::vector<Case> cases = {
        {"id of 128 bytes", "note-n1", full, ""},
        {"an empty id", "note-n1", Json{{"id", ""}}, ""},
        {"id of 129 bytes", "note-n1", Json{{"id", std::string(129, 'r')}}, "便签请求标识无效"},
        {"id a number", "note-n1", Json{{"id", 7}}, "便签请求标识无效"},
        {"no id", "note-n1", Json{{"kind", "load"}}, "便签请求标识无效"},
        {"a list", "note-n1", Json::array({Json{{"id", "r"}}}), "便签请求标识无效"},
        {"a text", "note-n1", Json("r"), "便签请求标识无效"},
        {"from settings, before its id is read", "settings", Json::array(), "便签窗口已关闭或账号已切换"},
        {"from main", "main", full, "便签窗口已关闭或账号已切换"},
    };
    for (const auto& c : cases) {
        const std::size_t before = sent("note-window-request").size();
        const auto outcome = call("note_window_request", Json{{"request", c.request}}, c.caller);
        if (c.reply.empty()) {
            EXPECT_EQ(outcome.value, Json(nullptr)) << c.name;
            ASSERT_EQ(sent("note-window-request").size(), before + 1) << c.name;
            const auto e = app.emitted().back();
            EXPECT_EQ(e.target, "main") << c.name;
            // The label and the note id are added on the way; the page's request goes along
            // unchanged, with its kind, value and scope.
            EXPECT_EQ(e.payload, (Json{{"label", "note-n1"}, {"noteId", "n1"}, {"request", c.request}})) << c.name;
        } else {
            EXPECT_FALSE(outcome.ok) << c.name;
            EXPECT_EQ(outcome.value, Json(c.reply)) << c.name;
            EXPECT_EQ(sent("note-window-request").size(), before) << c.name << ": nothing relayed";
        }
    }
}

TEST_F(NoteWindowsTest, AReplyReachesItsOwnRegisteredWindowOnly) {
    open_data_space();
    ASSERT_TRUE(open("n1").ok);
    ASSERT_TRUE(open("n2").ok);
    const Json reply{{"id", "r1"}, {"value", {{"title", "会议记录"}}}};
    EXPECT_EQ(call("reply_note_window", Json{{"label", "note-n2"}, {"reply", reply}}).value, Json(nullptr));
    // One event in all, addressed to note-n2, so note-n1 hears nothing of a reply that is not its
    // own.
    EXPECT_EQ(sent("note-window-reply"), std::vector<std::string>{"note-n2 " + reply.dump()});

    // Closed since: refused, nothing sent.
    ASSERT_TRUE(aux->destroy("note-n2"));
    (void)route_window_event(app, "note-n2", WindowEventKind::Destroyed);
    const auto closed = call("reply_note_window", Json{{"label", "note-n2"}, {"reply", reply}});
    EXPECT_EQ(closed.value, Json("便签窗口已关闭或账号已切换"));
    // The window is registered and the label is its own, so the caller alone is the reason for the
    // refusal.
    const auto elsewhere = call("reply_note_window", Json{{"label", "note-n1"}, {"reply", reply}}, "note-n1");
    EXPECT_EQ(elsewhere.value, Json("仅主面板可提交便签回复"));
    EXPECT_EQ(sent("note-window-reply").size(), 1u);
}

TEST_F(NoteWindowsTest, CloseAllClosesAndForgetsEveryWindowAndAFailingCloseStops) {
    EXPECT_EQ(call("close_note_windows").value, Json(nullptr));
    EXPECT_TRUE(app.emitted().empty()) << "none open: no events";

    open_data_space();
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(open(id).ok);
    EXPECT_EQ(call("close_note_windows", Json::object(), "note-a").value, Json("仅主面板可关闭全部独立便签"));

    // The first close that fails ends the run, and an entry is dropped only when its window is
    // gone. All three are therefore still registered, and the next call can close them.
    aux->fail("destroy", "close refused");
    EXPECT_EQ(call("close_note_windows").value, Json("close refused"));
    EXPECT_EQ(registered().size(), 3u) << "the failing label and the rest stay";
    EXPECT_TRUE(sent("note-window-closed").empty());
    aux->heal("destroy");

    // A label whose window has already gone is forgotten all the same.
    ASSERT_TRUE(aux->destroy("note-b"));
    EXPECT_EQ(call("close_note_windows").value, Json(nullptr));
    EXPECT_TRUE(registered().empty());
    for (const char* label : {"note-a", "note-b", "note-c"})
        EXPECT_FALSE(aux->exists(label)) << label;
    // The events follow the sorted labels, and note-b gets its event although its window was gone
    // beforehand.
    EXPECT_EQ(sent("note-window-closed"),
              (std::vector<std::string>{"main \"note-a\"", "main \"note-b\"", "main \"note-c\""}));
}

TEST_F(NoteWindowsTest, ADestroyedNoteWindowIsForgottenButThePreviewAndFocusChangesAreNot) {
    open_data_space();
    ASSERT_TRUE(open("n1").ok);
    {
        std::lock_guard lock(notes->mutex);
        // The preview's label begins like that of a note. The entry is put in by hand so that a
        // wrong removal would show; without it there would be nothing to lose.
        notes->note_by_label["note-image-preview"] = "x";
    }
    (void)route_window_event(app, "note-n1", WindowEventKind::FocusLost);
    (void)route_window_event(app, "note-n1", WindowEventKind::CloseRequested);
    EXPECT_TRUE(registered().contains("note-n1"));
    (void)route_window_event(app, "note-image-preview", WindowEventKind::Destroyed);
    EXPECT_TRUE(registered().contains("note-image-preview"));
    EXPECT_TRUE(sent("note-window-closed").empty());

    (void)route_window_event(app, "note-n1", WindowEventKind::Destroyed);
    EXPECT_FALSE(registered().contains("note-n1"));
    EXPECT_EQ(sent("note-window-closed"), std::vector<std::string>{"main \"note-n1\""});
    // The second end of a window closed by a command finds nothing to remove.
    (void)route_window_event(app, "note-n1", WindowEventKind::Destroyed);
    // The event goes out for each Destroyed, entry or not, so the count rises from one to two and
    // main can hear of the same window twice.
    EXPECT_EQ(sent("note-window-closed").size(), 2u);
}

TEST_F(NoteWindowsTest, NoWindowWorkRunsUnderTheRegistryLockEvenWhenTheHostReentersIt) {
    // Wraps the fixture's fake instead of replacing it, so aux still holds the windows and its
    // fail and heal still take effect.
    auto reentrant = std::make_shared<fakes::ReentrantAuxiliaryWindows>(*aux);
    app.registry.release<platform::AuxiliaryWindows>();
    app.registry.manage(std::shared_ptr<platform::AuxiliaryWindows>(reentrant));
    std::vector<std::string> under_lock;
    int reentered = 0;
    // Runs ahead of the window operations. Trying the lock does not wait for it, so a command that
    // holds the lock is noted by the name of the operation instead of stalling the test.
    reentrant->before = [&](std::string_view operation) {
        std::unique_lock probe(notes->mutex, std::try_to_lock);
        if (!probe.owns_lock()) {
            under_lock.emplace_back(operation);
            return;
        }
        // Let go before the lookup below, which goes into the registry in its own right.
        probe.unlock();
        // What a window event or an inline command does meanwhile.
        (void)note_window_note_id(*notes, "note-a");
        ++reentered;
    };
    open_data_space();
    ASSERT_TRUE(open("a").ok);
    ASSERT_TRUE(open("b").ok);
    ASSERT_EQ(open("b").value, Json(false));
    ASSERT_TRUE(call("note_window_ready", Json::object(), "note-a").ok);
    ASSERT_EQ(open("a").value, Json(false));
    // A failed move sends the open through its clean-up, which destroys the new window; that path
    // has to leave the lock free as well.
    aux->fail("set_position", "move refused");
    ASSERT_FALSE(open("c").ok);
    aux->heal("set_position");
    ASSERT_TRUE(call("close_note_windows").ok);
    EXPECT_TRUE(under_lock.empty()) << under_lock.front();
    // Keeps the test from passing for nothing: if the hook never ran, under_lock would be empty
    // too.
    EXPECT_GT(reentered, 10);
    EXPECT_TRUE(registered().empty());
}

}  // namespace
}  // namespace quorvelle::windows
