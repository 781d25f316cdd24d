/*
 * Sends commands through FrameworkCommands::serve() with fakes for the windows, the file dialogs
 * and the event sink, then compares the answers and the recorded effects. call() wraps a command
 * in an Invocation whose reply channel stores the outcome, and runs the work the framework put off
 * before it returns the answer. The fake windows write the operations that change them into one
 * shared log, so an empty log shows that a refused call touched no window. Two parameterised
 * suites cover argument errors and geometry; the plain fixture tests cover permission, window
 * ownership, event relaying, queries and dialogs.
 */
#include "app/framework_commands.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fmt/core.h>

#include "app_test_support.h"
#include "app_config/application_context.h"
#include "windows/shared_window_states.h"

namespace quorvelle::app {
namespace {

using commands::Json;

// A window that records what was done to it as "{label} {operation}".
class FakeWindow final : public FrameworkWindow {
  public:
    FakeWindow(std::string label, std::vector<std::string>& log) : label_(std::move(label)), log_(log) {}

    void show() override { note("show"); }
    void hide() override { note("hide"); }
    void set_focus() override { note("set_focus"); }
    void center() override { note("center"); }
    void request_close() override { note("close"); }
    void destroy_window() override { note("destroy"); }
    void minimize() override { note("minimize"); }
    void unminimize() override { note("unminimize"); }
    void toggle_maximize() override { note("toggle_maximize"); }
    // fmt writes a double in its shortest form, so 420.0 is logged as 420 and 600.5 as 600.5. The
    // expected log lines rely on this.
    void set_size(LogicalSize s) override { note(fmt::format("set_size {}x{}", s.width, s.height)); }
    // nullopt takes the minimum size away. It is logged as "none" to keep it apart from a minimum
    // of 0x0.
    void set_min_size(std::optional<LogicalSize> s) override {
        note(s ? fmt::format("set_min_size {}x{}", s->width, s->height) : "set_min_size none");
    }
    void set_position(LogicalPosition p) override { note(fmt::format("set_position {},{}", p.x, p.y)); }
    void set_always_on_top(bool on) override { note(fmt::format("set_always_on_top {}", on)); }
    void set_skip_taskbar(bool skip) override { note(fmt::format("set_skip_taskbar {}", skip)); }
    void set_title(const std::string& title) override { note("set_title " + title); }
    std::expected<void, std::string> start_dragging() override {
        note("start_dragging");
        return {};
    }
    std::expected<void, std::string> start_resize_dragging(ResizeDirection direction) override {
        // The direction is logged as its enum number. The tests expect 5 for SouthEast and 7 for
        // West, which is their place, counted from 0, in the alphabetical list of names that the
        // argument error prints.
        note(fmt::format("start_resize_dragging {}", static_cast<int>(direction)));
        // West plays the drag that the window system turns down. The note is written before this
        // check, so a test sees both the attempt in the log and the error in the answer.
        if (direction == ResizeDirection::West)
            return std::unexpected(std::string("no drag now"));
        return {};
    }
    // These values are physical pixels. The outer frame adds 2 on each side: 8 + 2 = 10 for x, and
    // 960 + 4 = 964 for the width. The position limits in geometry_cases() are worked out from
    // outer_size() and scale_factor(), so a change to either moves the expected numbers there.
    [[nodiscard]] PhysicalPosition inner_position() const override { return {10, 20}; }
    [[nodiscard]] PhysicalPosition outer_position() const override { return {8, 18}; }
    [[nodiscard]] PhysicalSize inner_size() const override { return {960, 1360}; }
    [[nodiscard]] PhysicalSize outer_size() const override { return {964, 1364}; }
    [[nodiscard]] double scale_factor() const override { return 2.0; }
    [[nodiscard]] bool is_visible() const override { return true; }
    [[nodiscard]] bool is_focused() const override { return false; }
    [[nodiscard]] bool is_minimized() const override { return false; }
    [[nodiscard]] bool is_maximized() const override { return false; }
    [[nodiscard]] bool is_always_on_top() const override { return true; }
    [[nodiscard]] bool is_decorated() const override { return false; }
    [[nodiscard]] bool is_resizable() const override { return false; }
    [[nodiscard]] std::string title() const override { return "Quorvelle"; }

  private:
    void note(const std::string& what) { log_.push_back(label_ + " " + what); }

    std::string label_;
    // Belongs to FakeWindows, which declares it before its map of windows and so destroys it after
    // them. As the windows share it, entries of different windows stand in the order of the calls.
    std::vector<std::string>& log_;
};

class FakeWindows final : public FrameworkWindows {
  public:
    std::vector<std::string> log;
    // Two monitors of 1920 x 1080, the second left of the primary one.
    LogicalRect desktop{-1920, 0, 3840, 1080};
    // The new window keeps a reference to log, so this object must not be moved once a window was
    // added. Adding a label twice keeps the first window, since emplace() does not replace an
    // entry.
    void add(const std::string& label) { windows_.emplace(label, std::make_unique<FakeWindow>(label, log)); }
    FrameworkWindow* find_window(std::string_view label) override {
        auto found = windows_.find(std::string(label));
        return found == windows_.end() ? nullptr : found->second.get();
    }
    [[nodiscard]] LogicalRect virtual_desktop() const override { return desktop; }

  private:
    std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
};

class FakeFileDialogs final : public FileDialogs {
  public:
    // The choice that open() reports. An empty list plays a dialog that was closed without
    // choosing a file, as nullopt does for save_answer.
    std::vector<std::string> open_answer;
    std::optional<std::string> save_answer;
    // The owner label and the parsed options of each open() call, in order. save() records
    // nothing, so tests of it can look at the answer only.
    std::vector<std::pair<std::string, OpenDialogOptions>> opened;

    std::vector<std::string> open(std::string_view owner, const OpenDialogOptions& options) override {
        opened.emplace_back(std::string(owner), options);
        return open_answer;
    }
    std::optional<std::string> save(std::string_view, const SaveDialogOptions&) override {
        return save_answer;
    }
};

class FrameworkCommandsTest : public ::testing::Test {
  protected:
    FrameworkCommandsTest() {
        // Only these two labels have a fake window from the start. Event commands work from the
        // caller's label alone, so tests also use labels such as "settings" for them without
        // adding a window.
        windows_.add("main");
        windows_.add("note-n1");
    }

    // The answer of one call, or nullopt while none came.
    std::optional<commands::Outcome> call(std::string_view command, Json payload,
                                          std::string_view label = "main", bool own_origin = true) {
        // Both are shared with the reply channel instead of being captured as references to
        // locals, so a reply that came after call() returned would still write to live memory.
        auto answer = std::make_shared<std::optional<commands::Outcome>>();
        auto count = std::make_shared<int>(0);
        commands::Invocation invocation{std::string(command), std::move(payload), std::string(label),
                                        commands::ReplyChannel([answer, count](commands::Outcome outcome) {
                                            ++*count;
                                            *answer = std::move(outcome);
                                        })};
        framework_.serve(std::move(invocation), own_origin);
        // Dialog commands answer from the deferred work and not from serve() itself, so the queue
        // has to be emptied before the answer is read.
        run_deferred();
        // A second reply would overwrite the first unnoticed, so the replies are counted. No reply
        // at all is allowed here and shows up as nullopt, which expect_outcome() reports.
        EXPECT_LE(*count, 1);
        return *answer;
    }

    void run_deferred() {
        while (!deferred_.empty()) {
            // The work is moved out and its slot erased before it runs, because it may add more
            // work to the same vector and make it reallocate. The loop goes on until such added
            // work is done too.
            auto work = std::move(deferred_.front());
            deferred_.erase(deferred_.begin());
            work();
        }
    }

    testing::InlineAppHandle app_;
    FakeWindows windows_;
    std::vector<std::tuple<std::string, std::string, std::string>> delivered_;
    std::vector<std::string> senders_;
    // The sink writes into delivered_ and senders_, so both are declared above the hub. It fills
    // them together: entry 0 of senders_ is the sender of entry 0 of delivered_, and so on.
    EventHub events_{[this](std::string_view label, std::string_view event, const std::string& payload,
                            std::string_view sender) {
        delivered_.emplace_back(std::string(label), std::string(event), payload);
        senders_.emplace_back(sender);
    }};
    FakeFileDialogs dialogs_;
    std::vector<std::function<void()>> deferred_;
    // The executor stores the work instead of running it, which lets a test look at the state
    // between serve() and the answer. Keep this member last: it is built from the members above
    // and works with them, so it has to be created after them and destroyed before them.
    FrameworkCommands framework_{app_, windows_, events_, dialogs_, [this](std::function<void()> work) {
                                     deferred_.push_back(std::move(work));
                                 }};
};

// An error travels as a plain JSON string in value, so the tests compare the whole text and not a
// code.
commands::Outcome failed(std::string text) {
    return {false, Json(std::move(text))};
}
// Commands that return nothing are expected as succeeded(nullptr), which is JSON null with ok set.
commands::Outcome succeeded(Json value) {
    return {true, std::move(value)};
}

void expect_outcome(const std::optional<commands::Outcome>& got, const commands::Outcome& want) {
    // ASSERT_TRUE leaves only this helper, and the calling test goes on. It is needed all the
    // same, since the lines below read through the optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ok, want.ok);
    EXPECT_EQ(got->value, want.value);
}

// One call with arguments that cannot be read: the payload as JSON text and the complete error
// text expected for it.
struct ArgumentCase {
    const char* command;
    const char* payload;
    const char* error;
};

// gtest finds this overload through the namespace of its argument and uses it to describe a failed
// case. Without it the struct would be shown as raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) {
    *out << c.command;
}

class FrameworkArguments : public FrameworkCommandsTest,
                           public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(FrameworkArguments, AreReadWithTheDispatcherTexts) {
    expect_outcome(call(GetParam().command, Json::parse(GetParam().payload)), failed(GetParam().error));
    // The arguments are read in full before a window is touched, so a bad one leaves no entry.
    EXPECT_TRUE(windows_.log.empty());
}

// The texts separate four causes. Without "value" a key is missing, while a gap inside the value
// is a missing field. A wrong JSON type is an invalid type, and the right type with unusable
// content is an invalid value. A width of -1 is called an integer because the payload holds it as
// one, although the member is a floating point number.
INSTANTIATE_TEST_SUITE_P(
    Calls, FrameworkArguments,
    ::testing::Values(
        ArgumentCase{
            "plugin:window|set_size", "{}",
            "invalid args `value` for command `plugin:window|set_size`: command plugin:window|set_size "
            "missing required key value"},
        ArgumentCase{"plugin:window|set_size", R"({"value": {"width": 1}})",
                     "invalid args `value` for command `plugin:window|set_size`: missing field `height`"},
        ArgumentCase{"plugin:window|set_size", R"({"value": {"width": "1", "height": 2}})",
                     "invalid args `value` for command `plugin:window|set_size`: invalid type: string \"1\", "
                     "expected f64"},
        ArgumentCase{
            "plugin:window|set_size", R"({"value": [1, 2]})",
            "invalid args `value` for command `plugin:window|set_size`: invalid type: sequence, expected a "
            "size {width, height}"},
        ArgumentCase{
            "plugin:window|set_size", R"({"value": {"width": -1, "height": 2}})",
            "invalid args `value` for command `plugin:window|set_size`: invalid value: integer `-1`, "
            "expected a width that is not negative"},
        ArgumentCase{"plugin:window|set_position", R"({"value": {"x": 1}})",
                     "invalid args `value` for command `plugin:window|set_position`: missing field `y`"},
        ArgumentCase{
            "plugin:window|set_always_on_top", R"({"value": 1})",
            "invalid args `value` for command `plugin:window|set_always_on_top`: invalid type: integer "
            "`1`, expected a boolean"},
        ArgumentCase{"plugin:window|set_title", R"({"label": 5, "value": "x"})",
                     "invalid args `label` for command `plugin:window|set_title`: invalid type: integer `5`, "
                     "expected a string"},
        ArgumentCase{
            "plugin:window|start_resize_dragging", R"({"value": "Up"})",
            "invalid args `value` for command `plugin:window|start_resize_dragging`: unknown variant "
            "`Up`, expected one of `East`, `North`, `NorthEast`, `NorthWest`, `South`, `SouthEast`, "
            "`SouthWest`, `West`"},
        ArgumentCase{"plugin:event|listen", R"({"event": "a b"})",
                     "invalid args `event` for command `plugin:event|listen`: invalid value: string \"a b\", "
                     "expected an event name of letters, digits, '-', '/', ':' and '_'"},
        ArgumentCase{
            "plugin:event|unlisten", R"({"event": "e", "eventId": -1})",
            "invalid args `eventId` for command `plugin:event|unlisten`: invalid value: integer `-1`, "
            "expected u32"},
        ArgumentCase{"plugin:event|emit_to", R"({"event": "e"})",
                     "invalid args `target` for command `plugin:event|emit_to`: command plugin:event|emit_to "
                     "missing required key target"},
        ArgumentCase{"plugin:dialog|open", R"({"filters": [{"name": "图片"}]})",
                     "invalid args `filters` for command `plugin:dialog|open`: missing field `extensions`"},
        ArgumentCase{
            "plugin:dialog|save", R"({"filters": [{"name": "x", "extensions": [1]}]})",
            "invalid args `filters` for command `plugin:dialog|save`: invalid type: integer `1`, expected "
            "a string"}),
    [](const auto& info) { return testing::case_name(info.index, info.param.command); });

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One geometry call with the same number for both members. nullopt is what the web side sends for
// NaN and Infinity: JSON.stringify writes them as null.
struct GeometryCase {
    // The command name without its "plugin:window|" part, which the test puts in front.
    std::string operation;
    std::optional<double> number;
    std::string answer;  // the value the window was given ("3840x1080", "0,0"), or the argument error
};

void PrintTo(const GeometryCase& c, std::ostream* out) {
    *out << c.operation << " " << (c.number ? fmt::format("{}", *c.number) : "null");
}

// The fake desktop is 3840 x 1080 from x = -1920; the fake window's outer size is 482 x 682 logical
// pixels, and a position keeps it touching the desktop.
std::vector<GeometryCase> geometry_cases() {
    // A side longer than the desktop is cut to it, so 16000 and 40000 both give 3840x1080. Zero is
    // kept, as only negative sizes are refused. At scale 2 a width of 3840 is 7680 physical
    // pixels, still below the surface limit that another test checks.
    const std::vector<std::pair<std::optional<double>, std::string>> sizes = {
        {0, "0x0"},
        {-1, "invalid value: integer `-1`, expected a width that is not negative"},
        {16000, "3840x1080"},
        {40000, "3840x1080"},
        {1e308, "3840x1080"},
        {std::nullopt, "invalid type: null, expected f64"},
        {kInfinity, "invalid value: floating point `inf`, expected a finite width"},
        {-kInfinity, "invalid value: floating point `-inf`, expected a finite width"},
    };
    // The far limits are the desktop's right and bottom edges: -1920 + 3840 = 1920 and 0 + 1080 =
    // 1080. The near limits let the window hang out by its own outer size: -1920 - 482 = -2402 and
    // 0 - 682 = -682. Negative positions in between are ordinary, because the second monitor lies
    // left of x = 0.
    const std::vector<std::pair<std::optional<double>, std::string>> positions = {
        {0, "0,0"},
        {-1, "-1,-1"},
        {16000, "1920,1080"},
        {40000, "1920,1080"},
        {1e308, "1920,1080"},
        {-1e308, "-2402,-682"},
        {std::nullopt, "invalid type: null, expected f64"},
        {kInfinity, "invalid value: floating point `inf`, expected a finite x"},
    };
    std::vector<GeometryCase> cases;
    // Both size commands follow the same rules, so the table of 8 sizes is used twice. With the 8
    // positions this makes 24 cases.
    for (const char* operation : {"set_size", "set_min_size"}) {
        for (const auto& [number, answer] : sizes)
            cases.push_back({operation, number, answer});
    }
    for (const auto& [number, answer] : positions)
        cases.push_back({"set_position", number, answer});
    return cases;
}

class FrameworkGeometry : public FrameworkCommandsTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(FrameworkGeometry, IsRefusedOrFittedToTheScreens) {
    // A finite number goes through JSON text, where 16000.0 is written as 16000 and read back as
    // an integer. JSON has no text for infinity, so that value is put into the Json object
    // directly as a double.
    const GeometryCase& c = GetParam();
    // As the wire carries it: whole numbers arrive as JSON integers.
    const Json number = !c.number                  ? Json(nullptr)
                        : std::isfinite(*c.number) ? Json::parse(fmt::format("{}", *c.number))
                                                   : Json(*c.number);
    // Both members get the same bad number, yet the expected error names only width or x: the
    // first member read ends the check.
    const Json value = c.operation == "set_position" ? Json{{"x", number}, {"y", number}}
                                                     : Json{{"width", number}, {"height", number}};
    const auto answer = call(fmt::format("plugin:window|{}", c.operation), Json{{"value", value}});
    ASSERT_TRUE(answer.has_value()) << "every call is answered";
    // The expected text itself tells the two kinds of case apart. An error text that began with
    // another word would be compared with the log by mistake, so new cases have to keep to this
    // beginning.
    if (c.answer.starts_with("invalid ")) {
        expect_outcome(answer, failed(fmt::format("invalid args `value` for command `plugin:window|{}`: {}",
                                                  c.operation, c.answer)));
        EXPECT_TRUE(windows_.log.empty());
    } else {
        expect_outcome(answer, succeeded(nullptr));
        EXPECT_EQ(windows_.log, std::vector<std::string>{fmt::format("main {} {}", c.operation, c.answer)});
    }
}

// gtest needs a different name for each case, and several cases share an operation, so the index
// goes into the name along with the number.
INSTANTIATE_TEST_SUITE_P(
    Values, FrameworkGeometry, ::testing::ValuesIn(geometry_cases()), [](const auto& info) {
        return testing::case_name(
            info.index, fmt::format("{} {}", info.param.operation,
                                    info.param.number ? fmt::format("{}", *info.param.number) : "null"));
    });

TEST_F(FrameworkCommandsTest, NoSideOfAWindowOutgrowsTheEnginesLargestSurface) {
    // A wall of monitors: the surface limit holds in physical pixels, and the fake's scale is 2.
    windows_.desktop = {0, 0, 40000, 40000};
    // The limit is 16384 physical pixels, which is 16384 / 2 = 8192 logical ones at this scale. A
    // width of 16000 would need 32000 and is cut to 8192, while the height of 300 stays, because
    // each side is fitted by itself.
    expect_outcome(call("plugin:window|set_size", Json{{"value", {{"width", 16000}, {"height", 300}}}}),
                   succeeded(nullptr));
    // 9000 logical pixels would be 18000 physical ones, so both sides are cut. The minimum size
    // has to obey the same limit, or it could force the window past it.
    expect_outcome(call("plugin:window|set_min_size", Json{{"value", {{"width", 9000}, {"height", 9000}}}}),
                   succeeded(nullptr));
    EXPECT_EQ(windows_.log,
              (std::vector<std::string>{"main set_size 8192x300", "main set_min_size 8192x8192"}));
}

TEST_F(FrameworkCommandsTest, PagesCannotSendTheWindowEventsOfTheNativeSide) {
    // The listener is there before the sending starts. Without it the empty delivered_ below would
    // prove nothing, as an event nobody listens to is not delivered either.
    ASSERT_TRUE(call("plugin:event|listen", Json{{"event", "window:close-requested"}}, "note-n1")->ok)
        << "pages listen to them";
    // The last name stands for no particular event. It shows that the beginning "window:" decides
    // and not a list of known names.
    for (const char* event : {"window:close-requested", "window:moved", "window:resized",
                              "window:focus-changed", "window:anything"}) {
        expect_outcome(call("plugin:event|emit", Json{{"event", event}, {"payload", Json::object()}}),
                       failed("Command plugin:event|emit not allowed by ACL"));
        expect_outcome(call("plugin:event|emit_to", Json{{"target", "note-n1"}, {"event", event}}),
                       failed("Command plugin:event|emit_to not allowed by ACL"));
    }
    EXPECT_TRUE(delivered_.empty());
    // Names that only look alike are the pages' own.
    ASSERT_TRUE(call("plugin:event|listen", Json{{"event", "windows:moved"}}, "note-n1")->ok);
    expect_outcome(call("plugin:event|emit_to", Json{{"target", "note-n1"}, {"event", "windows:moved"}}),
                   succeeded(nullptr));
    EXPECT_EQ(delivered_.size(), 1u);
}

TEST_F(FrameworkCommandsTest, EventNamesHaveALengthLimit) {
    // The limit is inclusive: a name of 256 characters passes and one of 257 is refused. Plain
    // letters are used so that length is the only thing wrong with the longer name.
    const std::string longest(kMaxEventNameLength, 'e');
    const std::string longer(kMaxEventNameLength + 1, 'e');
    for (const char* command : {"plugin:event|listen", "plugin:event|emit"}) {
        const auto answer = call(command, Json{{"event", longest}});
        EXPECT_TRUE(answer && answer->ok) << command;
    }
    for (const char* command : {"plugin:event|listen", "plugin:event|emit"}) {
        expect_outcome(
            call(command, Json{{"event", longer}}),
            failed(fmt::format("invalid args `event` for command `{}`: invalid length 257, expected "
                               "an event name of at most 256 characters",
                               command)));
    }
    expect_outcome(call("plugin:event|unlisten", Json{{"event", longer}, {"eventId", 1}}),
                   failed("invalid args `event` for command `plugin:event|unlisten`: invalid length 257, "
                          "expected an event name of at most 256 characters"));
}

TEST_F(FrameworkCommandsTest, RefusesWhatTheCapabilityDoesNotGrant) {
    // Permission depends on the command, the label of the calling window and whether the page has
    // the app's own origin. The first three calls fail on one of these each: an ungranted command,
    // a window without the grant, and a foreign origin.
    expect_outcome(call("plugin:window|maximize", Json::object()),
                   failed("Command plugin:window|maximize not allowed by ACL"));
    expect_outcome(
        call("plugin:window|set_size", Json{{"value", {{"width", 1}, {"height", 1}}}}, "format-surface-a-b"),
        failed("Command plugin:window|set_size not allowed by ACL"));
    expect_outcome(call("plugin:app|version", Json::object(), "main", false),
                   failed("Command plugin:app|version not allowed by ACL"));
    // The refusal comes before the arguments are looked at.
    expect_outcome(call("plugin:dialog|message", Json::array()),
                   failed("Command plugin:dialog|message not allowed by ACL"));
    EXPECT_TRUE(windows_.log.empty());
}

TEST_F(FrameworkCommandsTest, AllowedButNotServedIsNotFound) {
    // Permission is checked first and the handler looked up afterwards, so the two error texts
    // tell which step stopped a call. These commands are on the granted list but have no handler.
    expect_outcome(call("plugin:window|is_fullscreen", Json::object()),
                   failed("Command plugin:window|is_fullscreen not found"));
    expect_outcome(call("plugin:autostart|is_enabled", Json::object()),
                   failed("Command plugin:autostart|is_enabled not found"));
}

TEST_F(FrameworkCommandsTest, EveryServedCommandIsGrantedToTheListedWindows) {
    // A served command outside this list could never be reached by a page, and a listed one
    // without a handler is skipped here, as it is answered with "not found".
    // check_framework_command() returns a value only when it refuses.
    for (const auto& identifier : app_config::allowed_framework_commands()) {
        if (framework_.find(identifier) == nullptr)
            continue;
        EXPECT_FALSE(app_config::check_framework_command(identifier, "note-n1", true).has_value())
            << identifier;
    }
    // If find() returned null for everything, the loop above would skip each entry and still pass.
    // These fixed names make sure that it had something to check.
    for (const char* served :
         {"plugin:window|set_size", "plugin:window|start_dragging", "plugin:event|listen",
          "plugin:dialog|open", "plugin:dialog|save", "plugin:app|identifier"}) {
        EXPECT_NE(framework_.find(served), nullptr) << served;
    }
}

TEST_F(FrameworkCommandsTest, WindowOperationsActOnTheCallersOwnWindow) {
    // A null label means the same as no label, namely the caller's own window. The next call shows
    // that a window may also give its own label outright.
    expect_outcome(call("plugin:window|set_size",
                        Json{{"label", nullptr}, {"value", {{"width", 420}, {"height", 600.5}}}}),
                   succeeded(nullptr));
    expect_outcome(call("plugin:window|show", Json{{"label", "note-n1"}}, "note-n1"), succeeded(nullptr));
    // A null value as a whole removes the minimum size. A null inside the value, as a width or
    // height, is an argument error instead.
    expect_outcome(call("plugin:window|set_min_size", Json{{"value", nullptr}}, "note-n1"),
                   succeeded(nullptr));
    expect_outcome(call("plugin:window|start_resize_dragging", Json{{"value", "SouthEast"}}),
                   succeeded(nullptr));
    // The window's own error text reaches the page unchanged, without the command name in front.
    expect_outcome(call("plugin:window|start_resize_dragging", Json{{"value", "West"}}),
                   failed("no drag now"));
    EXPECT_EQ(windows_.log, (std::vector<std::string>{
                                "main set_size 420x600.5", "note-n1 show", "note-n1 set_min_size none",
                                "main start_resize_dragging 5", "main start_resize_dragging 7"}));
}

TEST_F(FrameworkCommandsTest, WindowOperationsOnAnotherWindowAreRefused) {
    // The added window shows that a label is refused even though its window exists. "unknown" and
    // "note-n2" have no window and get the same text, so the answer does not tell a page which
    // windows there are.
    windows_.add("settings");
    struct Case {
        const char* caller;
        const char* command;
        Json payload;
        // This default covers the cases stopped by the ownership rule. Only the last case sets its
        // own text, because there the permission check refuses the call before the label matters.
        std::string refusal = std::string(kOtherWindowRefused);
    };
    // The rule holds in both directions, so main may not act on a note window either. It also
    // covers questions such as is_visible, which change nothing.
    const std::vector<Case> cases = {
        {"note-n1", "plugin:window|hide", Json{{"label", "main"}}},
        {"note-n1", "plugin:window|destroy", Json{{"label", "main"}}},
        {"note-n1", "plugin:window|close", Json{{"label", "settings"}}},
        {"note-n1", "plugin:window|set_title", Json{{"label", "note-n2"}, {"value", "forged"}}},
        {"note-n1", "plugin:window|set_position", Json{{"label", "settings"}, {"value", {{"x", 5}, {"y", 5}}}}},
        {"note-n1", "plugin:window|is_visible", Json{{"label", "main"}}},
        {"main", "plugin:window|show", Json{{"label", "note-n1"}}},
        {"main", "plugin:window|hide", Json{{"label", "unknown"}}},
        {"format-surface-note-n1-0123456789abcdef0123456789abcdef", "plugin:window|hide",
         Json{{"label", "note-n1"}}, "Command plugin:window|hide not allowed by ACL"},
    };
    for (const Case& c : cases)
        expect_outcome(call(c.command, c.payload, c.caller), failed(c.refusal));
    EXPECT_TRUE(windows_.log.empty());
}

TEST_F(FrameworkCommandsTest, RelayEventsGoOnlyWhereTheRelaySendsThem) {
    // The registry ties the label of a note window to the id of its note. Only note-n1 is entered,
    // so a push from main to note-n1 passes while the same push to note-n2 is refused.
    auto notes = std::make_shared<windows::NoteWindows>();
    notes->note_by_label.emplace("note-n1", "n1");
    app_.states().manage(notes);
    // With listeners for each relay event under all four labels, an event that slipped through
    // would be recorded in delivered_. The empty list after the refusals therefore shows that they
    // were stopped before delivery.
    for (const char* label : {"main", "note-n1", "note-n2", "settings"}) {
        for (const char* event : {"note-window-request", "note-window-reply", "note-window-closed",
                                  "note-window-state", "note-window-unavailable", "note-window-flush"})
            ASSERT_TRUE(call("plugin:event|listen", Json{{"event", event}}, label)->ok);
    }
    struct Case {
        const char* sender;
        const char* target;  // nullptr: to every window
        const char* event;
        std::string_view refusal;
    };
    // The refusal texts split the events into two groups. Request, reply and closed belong to the
    // relay itself, and even main is turned away with them. State, unavailable and flush are
    // pushes that depend on who sends them and where they go.
    const Case cases[] = {
        // A note window posing as the relay, to the panel or to another note window.
        {"note-n1", "main", "note-window-request", kRelayEventRefused},
        {"main", "main", "note-window-request", kRelayEventRefused},
        {"note-n1", "note-n2", "note-window-reply", kRelayEventRefused},
        {"main", "note-n1", "note-window-reply", kRelayEventRefused},
        {"note-n1", "main", "note-window-closed", kRelayEventRefused},
        {"settings", nullptr, "note-window-request", kRelayEventRefused},
        // The panel's pushes from anyone else, to anything but a registered note window, or to all.
        {"note-n1", "note-n2", "note-window-state", kNotePushRefused},
        {"note-n1", "note-n1", "note-window-unavailable", kNotePushRefused},
        {"settings", "note-n1", "note-window-flush", kNotePushRefused},
        {"main", "settings", "note-window-state", kNotePushRefused},
        {"main", "note-n2", "note-window-state", kNotePushRefused},
        {"main", nullptr, "note-window-unavailable", kNotePushRefused},
    };
    for (const Case& c : cases) {
        const Json payload = {{"label", "note-n2"}, {"noteId", "n2"}, {"request", {{"id", "1"}}}};
        const auto answer = c.target ? call("plugin:event|emit_to",
                                            Json{{"target", c.target}, {"event", c.event}, {"payload", payload}},
                                            c.sender)
                                     : call("plugin:event|emit", Json{{"event", c.event}, {"payload", payload}},
                                            c.sender);
        expect_outcome(answer, failed(std::string(c.refusal)));
    }
    EXPECT_TRUE(delivered_.empty());

    // The same events as in the second group above, now with the one sender and a target that are
    // allowed. No payload is given, which is accepted.
    for (const char* event : {"note-window-state", "note-window-unavailable", "note-window-flush"})
        expect_outcome(call("plugin:event|emit_to", Json{{"target", "note-n1"}, {"event", event}}, "main"),
                       succeeded(nullptr));
    // The other three labels listen to these events as well, so a count of 3 shows that emit_to
    // reached its target alone.
    ASSERT_EQ(delivered_.size(), 3u);
    EXPECT_EQ(senders_, (std::vector<std::string>(3, "main")));
}

TEST_F(FrameworkCommandsTest, EveryDeliveredEventNamesItsSender) {
    ASSERT_TRUE(call("plugin:event|listen", Json{{"event", "todo-saved"}}, "main")->ok);
    ASSERT_TRUE(call("plugin:event|emit_to", Json{{"target", "main"}, {"event", "todo-saved"}}, "note-n1")->ok);
    ASSERT_TRUE(call("plugin:event|emit", Json{{"event", "todo-saved"}}, "settings")->ok);
    events_.emit_to("main", "todo-saved", nullptr);
    // The sender is the label the call came in with, and the page gives no such field itself. An
    // event sent on the hub directly, as in the third send, carries kNativeSender.
    EXPECT_EQ(senders_, (std::vector<std::string>{"note-n1", "settings", std::string(kNativeSender)}));
}

TEST_F(FrameworkCommandsTest, QueriesAnswerPhysicalValues) {
    // Answers are in physical pixels although the setters take logical ones. At scale 2 the width
    // of 960 is 480 logical pixels, so a page has to divide by scale_factor before it passes a
    // size back.
    expect_outcome(call("plugin:window|inner_size", Json::object()),
                   succeeded(Json{{"width", 960}, {"height", 1360}}));
    expect_outcome(call("plugin:window|outer_position", Json::object()),
                   succeeded(Json{{"x", 8}, {"y", 18}}));
    expect_outcome(call("plugin:window|scale_factor", Json::object()), succeeded(2.0));
    expect_outcome(call("plugin:window|is_resizable", Json::object()), succeeded(false));
    expect_outcome(call("plugin:window|title", Json::object()), succeeded("Quorvelle"));
    expect_outcome(call("plugin:app|name", Json::object()), succeeded("Quorvelle"));
    expect_outcome(call("plugin:app|version", Json::object()), succeeded("1.1.1"));
    expect_outcome(call("plugin:app|identifier", Json::object()), succeeded("cn.tivelark.desktop"));
}

TEST_F(FrameworkCommandsTest, EventsReachOnlyWindowsThatListen) {
    const auto first = call("plugin:event|listen", Json{{"event", "todo-saved"}}, "note-n1");
    ASSERT_TRUE(first && first->ok);
    const auto second = call("plugin:event|listen", Json{{"event", "todo-saved"}}, "main");
    ASSERT_TRUE(second && second->ok);
    // Ids differ between windows too, not just among the listeners of one window.
    EXPECT_NE(first->value, second->value);

    expect_outcome(call("plugin:event|emit", Json{{"event", "todo-saved"}, {"payload", {{"n", 1}}}}),
                   succeeded(nullptr));
    expect_outcome(call("plugin:event|emit_to", Json{{"target", "note-n1"}, {"event", "todo-saved"}}),
                   succeeded(nullptr));
    // Nobody listens in "settings". The call still succeeds, because a missing listener is not an
    // error for the sender.
    expect_outcome(call("plugin:event|emit_to", Json{{"target", "settings"}, {"event", "todo-saved"}}),
                   succeeded(nullptr));
    // This ends the only listener of note-n1, so the last emit reaches main alone.
    expect_outcome(call("plugin:event|unlisten",
                        Json{{"event", "todo-saved"}, {"eventId", first->value}}, "note-n1"),
                   succeeded(nullptr));
    expect_outcome(call("plugin:event|emit", Json{{"event", "todo-saved"}}), succeeded(nullptr));

    using Delivery = std::tuple<std::string, std::string, std::string>;
    // The first emit gives the first two entries. main comes before note-n1 although note-n1
    // listened first, so the order is not that of listening. The other two sends had no payload
    // and arrive as null.
    EXPECT_EQ(delivered_, (std::vector<Delivery>{{"main", "todo-saved", R"({"n":1})"},
                                                 {"note-n1", "todo-saved", R"({"n":1})"},
                                                 {"note-n1", "todo-saved", "null"},
                                                 {"main", "todo-saved", "null"}}));
}

TEST_F(FrameworkCommandsTest, DialogsAnswerWhenTheyClose) {
    dialogs_.open_answer = {"/home/u/a.png", "/home/u/b.png"};
    std::optional<commands::Outcome> answer;
    // The call is built by hand because call() runs the deferred work before it returns and would
    // hide the moment in which the dialog is still open.
    commands::Invocation invocation{
        "plugin:dialog|open",
        Json{{"multiple", true},
             {"title", "选择图片"},
             {"filters", {{{"name", "图片"}, {"extensions", {"png"}}}}}},
        "note-n1", commands::ReplyChannel([&](commands::Outcome outcome) { answer = std::move(outcome); })};
    framework_.serve(std::move(invocation), true);
    EXPECT_FALSE(answer.has_value()) << "the dialog runs outside the call";
    run_deferred();
    expect_outcome(answer, succeeded(Json{"/home/u/a.png", "/home/u/b.png"}));
    ASSERT_EQ(dialogs_.opened.size(), 1u);
    EXPECT_EQ(dialogs_.opened[0].first, "note-n1");
    EXPECT_EQ(dialogs_.opened[0].second.title, "选择图片");
    ASSERT_EQ(dialogs_.opened[0].second.filters.size(), 1u);
    EXPECT_EQ(dialogs_.opened[0].second.filters[0].extensions, std::vector<std::string>{"png"});

    // Without "multiple" the answer is a single string, the first of the two paths the fake
    // reports, and not an array with one entry.
    expect_outcome(call("plugin:dialog|open", Json::object()), succeeded("/home/u/a.png"));
    dialogs_.open_answer.clear();
    // Closing the dialog without a choice gives null even with "multiple" set, so a page must not
    // expect an empty array.
    expect_outcome(call("plugin:dialog|open", Json{{"multiple", true}}), succeeded(nullptr));
    expect_outcome(call("plugin:dialog|save", Json::object()), succeeded(nullptr));
    dialogs_.save_answer = "/tmp/导出.docx";
    // The fake ignores the options, so this shows that "defaultPath" is accepted and that a path
    // with Chinese characters comes back unchanged.
    expect_outcome(call("plugin:dialog|save", Json{{"defaultPath", "导出.docx"}}),
                   succeeded("/tmp/导出.docx"));
}

}  // namespace
}  // namespace quorvelle::app
