// The note format surface: its placement beside the note window's anchor line, the checks of show and
// close, and what a refused or failing show leaves.
#include "windows/format_surface.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/aux_window_fixture.h"

namespace quorvelle::windows {

// Lets GoogleTest print a placement as `340,264 200x36` when a comparison fails. It has to stay
// outside the unnamed namespace below, because GoogleTest finds it by argument-dependent lookup in
// the namespace of SurfacePlacement.
void PrintTo(const SurfacePlacement& p, std::ostream* out) {
    *out << p.x << "," << p.y << " " << p.width << "x" << p.height;
}

namespace {

using commands::Json;
using platform::PixelPoint;
using platform::PixelRect;

// 32 hexadecimal digits in mixed case, the accepted form of a token; the refused forms are listed
// in the token test.
constexpr std::string_view kToken = "0123456789abcdefABCDEF0123456789";
// The surface's label is built from `format-surface-`, the owner's label, a hyphen and the token.
// As the caller's label is part of it, two windows naming the same token mean two different
// surfaces.
const std::string kSurface = "format-surface-note-n1-0123456789abcdefABCDEF0123456789";

// The note window "note-n1" of note "n1" on the first monitor (work area 0,0 to 1920,1040), its client
// area at 300,200, 8 px right of and 30 px below its outer corner; its surface built hidden at 0,0.
class FormatSurfaceTest : public testing::AuxWindowTest {
  protected:
    FormatSurfaceTest() {
        // The registry and the test share this one object, so a test that later changes its maps
        // changes what the commands see. Both maps are keyed by window label.
        app.registry.manage(notes);
        notes->note_by_label["note-n1"] = "n1";
        notes->surface_token_by_label["note-n1"] = std::string(kToken);
        fakes::FakeAuxWindow note;
        note.position = {292, 170};
        note.client_offset = {8, 30};
        note.inner = {360, 500};
        note.monitor = 0;
        note.visible = true;
        aux->add("note-n1", note);
        fakes::FakeAuxWindow surface;
        surface.inner = {100, 40};
        surface.monitor = 0;
        aux->add(kSurface, surface);
    }

    [[nodiscard]] std::vector<commands::Command> table() const override {
        return {show_note_format_surface_command(), close_note_format_surface_command()};
    }

    // left and bottom are logical pixels from the corner of the note's client area; bottom is the
    // line the surface stands on, not its height. Token and caller default to the valid pair, so a
    // test names them only to depart from it.
    commands::Outcome show(double left, double bottom, double width, double height,
                           std::string_view token = kToken, const std::string& caller = "note-n1") {
        return call("show_note_format_surface",
                    {{"token", token}, {"left", left}, {"bottom", bottom}, {"width", width}, {"height", height}},
                    caller);
    }

    // Joins the position and the inner size, the two things a show sets, into the type that
    // place_format_surface returns.
    [[nodiscard]] SurfacePlacement surface_now() {
        const auto& s = aux->window(kSurface);
        return {s.position.x, s.position.y, s.inner.width, s.inner.height};
    }

    std::shared_ptr<NoteWindows> notes = std::make_shared<NoteWindows>();
};

TEST_F(FormatSurfaceTest, AShowPlacesShowsAndFocusesTheSurfaceOnceThenOnlyMovesIt) {
    // The client area is at 300,200, so x is 300 + 40 = 340 and y is 200 + 100 - 36 = 264.
    const auto first = show(40, 100, 200, 36);
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value, Json(nullptr));
    EXPECT_EQ(surface_now(), (SurfacePlacement{340, 264, 200, 36})) << "its bottom on the line 200 + 100";
    EXPECT_EQ(aux->log(), (std::vector<std::string>{kSurface + " set_position 340,264",
                                                    kSurface + " set_inner_size 200x36", kSurface + " show",
                                                    kSurface + " focus"}));
    aux->clear_log();
    // The surface is visible by now, so it is only moved and resized: x is 300 + 50 = 350 and y is
    // 200 + 120 - 40 = 280. Another focus call would pull the focus back to the surface on each
    // move.
    ASSERT_TRUE(show(50, 120, 220, 40).ok);
    EXPECT_EQ(aux->log(),
              (std::vector<std::string>{kSurface + " set_position 350,280", kSurface + " set_inner_size 220x40"}));
}

TEST_F(FormatSurfaceTest, TheEndsOfEveryRangeAreAcceptedAndAStepPastThemIsRefused) {
    struct Case {
        const char* name;
        double left, bottom, width, height;
        bool accepted;
    };
    // The ranges include both ends: left -4096 to 4096, bottom 0 to 4096, width 120 to 320, height
    // 28 to 500. Values are checked as given, before any rounding, so 119.9 is refused although it
    // would round to 120.
    const std::vector<Case> cases = {
        {"narrowest", 0, 100, 120, 28, true},
        {"widest and tallest", 0, 600, 320, 500, true},
        {"left -4096", -4096, 100, 200, 36, true},
        {"left 4096", 4096, 100, 200, 36, true},
        {"bottom 0", 0, 0, 200, 36, true},
        {"bottom 4096", 0, 4096, 200, 36, true},
        {"width 119.9", 0, 100, 119.9, 36, false},
        {"width 320.1", 0, 100, 320.1, 36, false},
        {"height 27", 0, 100, 200, 27, false},
        {"height 501", 0, 100, 200, 501, false},
        {"left -4096.5", -4096.5, 100, 200, 36, false},
        {"left 4097", 4097, 100, 200, 36, false},
        {"bottom -1", 0, -1, 200, 36, false},
        {"bottom 4096.5", 0, 4096.5, 200, 36, false},
    };
    for (const auto& c : cases) {
        // A start position that no accepted row produces, so a refused show that moved the surface
        // anyway would be noticed.
        aux->window(kSurface).position = {7, 7};
        aux->clear_log();
        const auto outcome = show(c.left, c.bottom, c.width, c.height);
        EXPECT_EQ(outcome.ok, c.accepted) << c.name << ": " << outcome.value;
        if (!c.accepted) {
            EXPECT_EQ(outcome.value, Json("便签格式浮层位置无效")) << c.name;
            EXPECT_TRUE(aux->log().empty()) << c.name << ": a refused show leaves the surface where it was";
            EXPECT_EQ(aux->window(kSurface).position, (PixelPoint{7, 7})) << c.name;
        }
    }
}

TEST_F(FormatSurfaceTest, TokensAndCallersReachOnlyTheCallersOwnSurface) {
    struct Case {
        const char* name;
        std::string token;
        std::string show_reply;
        // Null means that the close succeeds; a text is its error.
        Json close_reply;
    };
    // A malformed token gets a different text from each command: show calls the position invalid,
    // close the identifier. A well-formed token without a surface is an error for show but a
    // success for close, which then has nothing to do.
    const std::vector<Case> cases = {
        {"31 characters", std::string(kToken.substr(0, 31)), "便签格式浮层位置无效", Json("便签格式浮层标识无效")},
        {"33 characters", std::string(kToken) + "0", "便签格式浮层位置无效", Json("便签格式浮层标识无效")},
        {"a letter beyond f", "0123456789abcdeg" + std::string(16, '0'), "便签格式浮层位置无效",
         Json("便签格式浮层标识无效")},
        {"a hyphen", "01234567-9abcdef" + std::string(16, '0'), "便签格式浮层位置无效", Json("便签格式浮层标识无效")},
        {"valid but never opened", std::string(32, 'f'), "便签格式浮层未打开", Json(nullptr)},
    };
    for (const auto& c : cases) {
        const auto shown = show(0, 100, 200, 36, c.token);
        EXPECT_FALSE(shown.ok) << c.name;
        EXPECT_EQ(shown.value, Json(c.show_reply)) << c.name;
        const auto closed = call("close_note_format_surface", {{"token", c.token}}, "note-n1");
        EXPECT_EQ(closed.ok, c.close_reply.is_null()) << c.name;
        EXPECT_EQ(closed.value, c.close_reply) << c.name;
    }

    // Another window names the same token: it means a surface of its own, which is not there.
    const auto from_main = show(0, 100, 200, 36, kToken, "main");
    // main is not registered as a note window, and the reply says so instead of reporting a
    // surface that is not open.
    EXPECT_EQ(from_main.value, Json("便签窗口已关闭或账号已切换"));
    EXPECT_EQ(show(0, 100, 200, 36, "bad", "note-n2").value, Json("便签窗口已关闭或账号已切换"))
        << "the registry is asked before the values are checked";
    // From main the token leads to a label that no window has, so the close succeeds without
    // touching the note's surface.
    EXPECT_TRUE(call("close_note_format_surface", {{"token", kToken}}, "main").ok);
    EXPECT_TRUE(aux->exists(kSurface));
    EXPECT_FALSE(aux->window(kSurface).visible);

    // The owner closes it; closing again finds none and is no error.
    const auto closed = call("close_note_format_surface", {{"token", kToken}}, "note-n1");
    ASSERT_TRUE(closed.ok) << closed.value;
    EXPECT_FALSE(aux->exists(kSurface));
    EXPECT_EQ(call("close_note_format_surface", {{"token", kToken}}, "note-n1").value, Json(nullptr));
    EXPECT_EQ(show(0, 100, 200, 36).value, Json("便签格式浮层未打开"));

    // A note window that has gone from the registry can no longer show a surface it still has.
    aux->add(kSurface, {});
    // Only the registry entry goes; the note window and its surface both still exist, so the
    // refusal comes from the registry check alone.
    notes->note_by_label.clear();
    EXPECT_EQ(show(0, 100, 200, 36).value, Json("便签窗口已关闭或账号已切换"));
}

// Offsets and size are scaled and rounded, halves away from zero. The surface goes above the line
// when it fits there, otherwise 6 logical px below it; its size never exceeds the work area, and
// its position is kept inside that area.
TEST_F(FormatSurfaceTest, ScaleWorkAreaAndTheLineDecideThePlace) {
    struct Case {
        const char* name;
        double scale;
        PixelPoint client;
        PixelRect work;
        SurfaceAnchor anchor;
        SurfacePlacement placed;
    };
    const std::vector<Case> cases = {
        {"scale 1.5: 200 wide is 300 px", 1.5, {1000, 500}, {0, 0, 3840, 2100}, {20, 100, 200, 40},
         {1030, 590, 300, 60}},
        {"work area narrower than the surface", 1.5, {1000, 500}, {1000, 0, 1250, 2100}, {20, 100, 200, 40},
         {1000, 590, 250, 60}},
        {"too tall for the work area", 2, {100, 100}, {0, 0, 1920, 700}, {0, 400, 200, 500}, {100, 0, 400, 700}},
        {"line nearer the top than the height: 6 logical px below", 1.5, {400, 30}, {0, 0, 1920, 1040},
         {0, 10, 200, 40}, {400, 54, 300, 60}},
        {"just fitting above the line stays above", 1, {400, 0}, {0, 0, 1920, 1040}, {0, 40, 200, 40},
         {400, 0, 200, 40}},
        {"a scale below zero gives no size", -1, {400, 500}, {0, 0, 1920, 1040}, {10, 100, 200, 40},
         {390, 400, 0, 0}},
        {"below the line, then kept inside the bottom", 1, {400, 0}, {0, 0, 1920, 480}, {0, 10, 120, 500},
         {400, 0, 120, 480}},
        {"left of the work area", 1, {50, 500}, {0, 0, 1920, 1040}, {-4096, 100, 200, 40}, {0, 560, 200, 40}},
        {"right of the work area", 1, {1800, 500}, {0, 0, 1920, 1040}, {300, 100, 200, 40}, {1720, 560, 200, 40}},
        {"a monitor left of the primary", 1, {-1500, 300}, {-1920, 0, 0, 1040}, {10, 100, 200, 40},
         {-1490, 360, 200, 40}},
        {"halves away from zero", 1.25, {1001, 500}, {0, 0, 1920, 1040}, {-2, 2, 122, 30}, {998, 465, 153, 38}},
        {"a scale far too large saturates", 1e12, {0, 0}, {0, 0, 1920, 1040}, {0, 0, 120, 28},
         {0, 0, 1920, 1040}},
    };
    // Two rows sit at a limit. A line at 40 with a height of 40 gives y = 0, exactly the work
    // area's top, which still counts as fitting. A scale of -1 gives a size of 0 while the offsets
    // still apply, so the place is 400 - 10 and 500 - 100.
    for (const auto& c : cases)
        EXPECT_EQ(place_format_surface(c.anchor, c.scale, c.client, c.work), c.placed) << c.name;

    // The same through the command, with the window's own scale and monitor.
    aux->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}, {{1920, 0, 4800, 2160}, {1920, 0, 4800, 2100}, 1.5}});
    // The line is again at 30 + 15 = 45, so the surface goes below it at 54. That x stays 2400
    // shows that the second monitor was used: the first one's work area would have pushed it back
    // to 1920 - 300 = 1620.
    aux->window("note-n1").scale = 1.5;
    aux->window("note-n1").monitor = 1;
    aux->window("note-n1").position = {2400, 30};
    aux->window("note-n1").client_offset = {0, 0};
    ASSERT_TRUE(show(0, 10, 200, 40).ok);
    EXPECT_EQ(surface_now(), (SurfacePlacement{2400, 54, 300, 60}));
}

TEST_F(FormatSurfaceTest, WindowFailuresEndTheShowWithTheirText) {
    struct Case {
        const char* name;
        std::string operation;
        std::vector<std::string> log;
    };
    // Scale, client area and monitor are read before the first change, so a failure there leaves
    // the log empty. After that each log holds the calls completed before the failing one, and
    // nothing is undone: after a failed resize the surface stays moved, after a failed focus it
    // stays shown.
    const std::vector<Case> cases = {
        {"scale", "scale_factor", {}},
        {"client area", "inner_position", {}},
        {"monitor", "current_monitor", {}},
        {"move", "set_position", {}},
        {"resize: moved, not resized", "set_inner_size", {kSurface + " set_position 340,264"}},
        {"visibility", "visible", {kSurface + " set_position 340,264", kSurface + " set_inner_size 200x36"}},
        {"show", "show", {kSurface + " set_position 340,264", kSurface + " set_inner_size 200x36"}},
        {"focus", "focus",
         {kSurface + " set_position 340,264", kSurface + " set_inner_size 200x36", kSurface + " show"}},
    };
    for (const auto& c : cases) {
        // Each pass starts with a hidden surface, because a visible one would skip the show and
        // focus steps whose failures are tested here.
        aux->add(kSurface, {});
        aux->clear_log();
        aux->fail(c.operation, "framework: " + c.operation);
        const auto outcome = show(40, 100, 200, 36);
        // Healed at once, so the next pass meets no failure but its own.
        aux->heal(c.operation);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.value, Json("framework: " + c.operation)) << c.name;
        EXPECT_EQ(aux->log(), c.log) << c.name;
    }

    // Having no monitor is not a failed call; the lookup comes back without one, and the command
    // supplies its own text.
    aux->window("note-n1").monitor.reset();
    EXPECT_EQ(show(40, 100, 200, 36).value, Json("显示器尚未就绪"));

    aux->fail("destroy", "framework: destroy");
    EXPECT_EQ(call("close_note_format_surface", {{"token", kToken}}, "note-n1").value, Json("framework: destroy"));
}

TEST_F(FormatSurfaceTest, OnlyARegisteredNoteWindowsOwnPageGetsItsSurfaceAsAPopup) {
    struct Case {
        const char* name;
        std::string opener;
        bool same_origin;
        std::optional<std::string> token;
        bool opened;
    };
    // The refused rows each break one condition: the opener has to be registered as a note window,
    // the page has to share the origin, and the token has to be present, well formed and equal to
    // the one held for that opener in surface_token_by_label.
    const std::vector<Case> cases = {
        {"the note window's page", "note-n1", true, std::string(kToken), true},
        {"main", "main", true, std::string(kToken), false},
        {"a note window no longer registered", "note-n2", true, std::string(kToken), false},
        {"another origin", "note-n1", false, std::string(kToken), false},
        {"no token", "note-n1", true, std::nullopt, false},
        {"a bad first token", "note-n1", true, std::string(31, 'a'), false},
        {"a valid token the native side did not issue", "note-n1", true, std::string(32, 'a'), false},
    };
    for (const auto& c : cases) {
        // The optional view borrows the row's string, which outlives the call.
        const auto spec = format_surface_popup(*notes, c.opener, c.same_origin,
                                               c.token ? std::optional<std::string_view>(*c.token) : std::nullopt);
        EXPECT_EQ(spec.has_value(), c.opened) << c.name;
    }
    const auto spec = *format_surface_popup(*notes, "note-n1", true, kToken);
    EXPECT_EQ(spec.label, kSurface);
    EXPECT_EQ(spec.url, "about:blank");
    EXPECT_EQ(spec.title, "便签格式");
    EXPECT_EQ(spec.owner, std::optional<std::string>("note-n1"));
    // The flags are compared as one list; transparency is the only one that is on.
    EXPECT_EQ((std::vector<bool>{spec.frame, spec.transparent, spec.shadow, spec.taskbar, spec.resizable, spec.centred}),
              (std::vector<bool>{false, true, false, false, false, false}));
}

}  // namespace
}  // namespace quorvelle::windows
