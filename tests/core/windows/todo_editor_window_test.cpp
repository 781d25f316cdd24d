// The to-do editor window: its payload, show sequence, hide, close request and diagnostic stages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/quick_add_editor_fixture.h"
#include "windows/window_events.h"

namespace quorvelle::windows {
namespace {

using commands::Json;
using testing::QuickAddEditorTest;

using TodoEditorWindowTest = QuickAddEditorTest;

// Beside the panel (outer left edge 1400, top 100), no gap: 1400 − 500.
constexpr platform::PixelPoint kBesideMain{900, 100};

// Follows one show through all its effects: the payload text is parsed and stored, the window is
// built, placed, shown and focused, the open flag is set, and the page is told to refresh and
// fetch the payload.
TEST_F(TodoEditorWindowTest, TheFirstShowBuildsThePanelsNeighbourAndAsksItToRefresh) {
    aux->window("main").focused = true;
    const auto outcome = call("show_todo_editor", {{"payloadJson", R"({"todoId":"t-1","canGoBack":false})"}});
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, Json(nullptr));
    ASSERT_TRUE(aux->exists("todo-editor"));
    const auto& w = aux->window("todo-editor");
    const auto& spec = *w.spec;
    EXPECT_EQ(spec.url, "index.html?todo-editor=1");
    EXPECT_EQ(spec.title, "编辑待办");
    EXPECT_EQ((std::vector<double>{spec.width, spec.height, spec.min_width, spec.min_height, *spec.max_width,
                                   *spec.max_height}),
              (std::vector<double>{500, 650, 420, 520, 720, 860}));
    EXPECT_FALSE(spec.frame);
    EXPECT_TRUE(spec.transparent);
    EXPECT_FALSE(spec.taskbar);
    EXPECT_TRUE(spec.resizable);
    // The window is built without the topmost flag and gets its layer afterwards from the policy,
    // which is what lets an existing editor change layer on a later show.
    EXPECT_FALSE(spec.always_on_top);
    EXPECT_EQ(w.position, kBesideMain);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.focused);
    EXPECT_TRUE(w.always_on_top) << "the panel is on top by default";
    EXPECT_TRUE(policy->editor_open);
    // The event carries no need to resend the data: the page reads it with
    // get_todo_editor_payload, as the last check does.
    EXPECT_EQ(events(), std::vector<std::string>{"todo-editor todo-editor-refresh"});
    // The first stage is logged on entry and the second after the window is on screen, so a lone
    // first entry marks a show that did not finish.
    EXPECT_EQ(diagnostics->events(),
              (std::vector<std::string>{"editor.native_command_entered", "editor.native_window_shown"}));
    // The payload comes back as parsed JSON, not as the text that was passed in.
    EXPECT_EQ(call("get_todo_editor_payload").value, (Json{{"todoId", "t-1"}, {"canGoBack", false}}));
}

// A show keeps the position only if the open flag is set and the window is really visible. Each of
// the two conditions is broken once below, and each time the editor returns to its place beside
// the panel.
TEST_F(TodoEditorWindowTest, AnOpenVisibleEditorKeepsItsPlaceAndAHiddenOneIsPlacedAgain) {
    ASSERT_TRUE(call("show_todo_editor", {{"payloadJson", R"({"todoId":"a"})"}}).ok);
    // Stands for the user dragging the window; the next show must replace the payload but not the
    // position.
    aux->window("todo-editor").position = {40, 60};
    ASSERT_TRUE(call("show_todo_editor", {{"payloadJson", R"({"todoId":"b"})"}}).ok);
    EXPECT_EQ(aux->builds, 1);
    EXPECT_EQ(aux->window("todo-editor").position, (platform::PixelPoint{40, 60})) << "the user's place";
    EXPECT_EQ(call("get_todo_editor_payload").value, (Json{{"todoId", "b"}}));

    // Open by the flag but not on screen (hidden behind the panel's back): placed again.
    aux->window("todo-editor").visible = false;
    ASSERT_TRUE(call("show_todo_editor", {{"payloadJson", R"({"todoId":"c"})"}}).ok);
    EXPECT_EQ(aux->window("todo-editor").position, kBesideMain);

    ASSERT_TRUE(call("hide_todo_editor").ok);
    // Moved while hidden, so a show that simply kept the old position would be noticed.
    aux->window("todo-editor").position = {40, 60};
    ASSERT_TRUE(call("show_todo_editor", {{"payloadJson", R"({"todoId":"d"})"}}).ok);
    EXPECT_EQ(aux->window("todo-editor").position, kBesideMain);
}

// The policy is read at each show. The second show reuses the window and still changes its layer,
// so the flag is not fixed when the window is built.
TEST_F(TodoEditorWindowTest, TheEditorFollowsThePanelsDesktopLayer) {
    policy->always_on_top = false;
    ASSERT_TRUE(call("show_todo_editor", {{"payloadJson", "{}"}}).ok);
    EXPECT_FALSE(aux->window("todo-editor").always_on_top);
    policy->always_on_top = true;
    ASSERT_TRUE(call("show_todo_editor", {{"payloadJson", "{}"}}).ok);
    EXPECT_TRUE(aux->window("todo-editor").always_on_top);
}

TEST_F(TodoEditorWindowTest, PayloadsThatAreNoJsonChangeNothing) {
    EXPECT_EQ(call("get_todo_editor_payload").value, Json(nullptr)) << "before any show";
    // The payload is stored before the window is looked up, so this call reports an error and has
    // an effect all the same.
    EXPECT_EQ(call("update_todo_editor", {{"payloadJson", R"({"todoId":"kept"})"}}).value,
              Json("编辑窗口尚未就绪"));
    const Json kept{{"todoId", "kept"}};
    EXPECT_EQ(call("get_todo_editor_payload").value, kept) << "stored although no editor window exists";

    const std::string prefix = "编辑数据格式无效：";
    for (const char* command : {"show_todo_editor", "update_todo_editor"}) {
        // A cut-off object, an empty text, a valid object with trailing text and a cut-off
        // literal: the whole text must be one JSON value.
        for (const char* text : {"{", "", R"({"a":1} x)", "tru"}) {
            SCOPED_TRACE(std::string(command) + " " + text);
            const auto outcome = call(command, {{"payloadJson", text}});
            EXPECT_FALSE(outcome.ok);
            const std::string reply = outcome.value.get<std::string>();
            EXPECT_TRUE(reply.starts_with(prefix)) << reply;
            EXPECT_NE(reply.find("parse error"), std::string::npos) << "the parser's message follows";
        }
        SCOPED_TRACE(command);
        // The argument has to be a string holding JSON; a ready-made object is refused even though
        // its content would be valid.
        EXPECT_FALSE(call(command, {{"payloadJson", kept}}).ok) << "an object instead of its text";
    }
    // Ten refused calls later the earlier payload is still there: parsing comes before storing,
    // and also before building the window, setting the flag or emitting anything.
    EXPECT_EQ(call("get_todo_editor_payload").value, kept);
    EXPECT_FALSE(aux->exists("todo-editor"));
    EXPECT_FALSE(policy->editor_open);
    EXPECT_TRUE(app.emitted().empty());
    // The loop accepts any number of entered stages, including none, but no
    // editor.native_window_shown.
    for (const std::string& event : diagnostics->events())
        EXPECT_EQ(event, "editor.native_command_entered");
}

// An update touches the payload and sends the refresh, nothing more. Array, number and string
// serve as payloads here, since any JSON value is accepted and not just objects.
TEST_F(TodoEditorWindowTest, AnUpdateReplacesThePayloadAndOnlyRefreshesTheWindow) {
    const auto missing = call("update_todo_editor", {{"payloadJson", "[1,2]"}});
    EXPECT_EQ(missing.value, Json("编辑窗口尚未就绪"));
    EXPECT_EQ(call("get_todo_editor_payload").value, (Json{1, 2}));

    ASSERT_TRUE(call("show_todo_editor", {{"payloadJson", "1"}}).ok);
    // Leaves a window that exists but is hidden, with the open flag down and the close grace up;
    // the update has to leave all of that alone.
    ASSERT_TRUE(call("hide_todo_editor", {{"keepMainOpen", true}}).ok);
    // Drops the window operations of the show and the hide, so that the log afterwards holds only
    // what the update did.
    aux->clear_log();
    const auto updated = call("update_todo_editor", {{"payloadJson", R"("text")"}});
    ASSERT_TRUE(updated.ok) << updated.value;
    EXPECT_EQ(call("get_todo_editor_payload").value, Json("text"));
    EXPECT_TRUE(aux->log().empty()) << "neither shown nor moved";
    EXPECT_FALSE(aux->window("todo-editor").visible);
    // The refresh is sent to a hidden window too.
    EXPECT_EQ(events().back(), "todo-editor todo-editor-refresh");
    EXPECT_FALSE(policy->editor_open);
    EXPECT_TRUE(policy->editor_close_grace);
}

struct ShowFailure {
    const char* name;
    // The value of the open flag before the show, and also the one expected after it fails.
    bool open_before;
    const char* operation;  // failing fake operation; empty: "main" is missing
    // Used twice: as the error injected into the fake and as the error expected back, which
    // therefore has to arrive unchanged.
    std::string text;
    // Whether a close grace that was set beforehand survives the failure.
    bool grace_after;
};

// A failed show puts the open flag back to its former value but does not undo the new payload. The
// grace depends on how far the show got: it survives a missing panel or a failed build, and is
// gone once showing the window fails.
TEST_F(TodoEditorWindowTest, AFailedShowRestoresTheOpenFlagAndKeepsTheNewPayload) {
    const std::vector<ShowFailure> cases = {
        {"show, editor closed before", false, "show", "cannot map", false},
        {"show, editor open before", true, "show", "cannot map", false},
        {"build", false, "build", "cannot build", true},
        {"no main panel", false, "", "主面板不可用", true},
    };
    for (const ShowFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop for each case, because injected failures, windows and flags would
        // otherwise carry over into the next one.
        testing::FreshDesktop desktop;
        auto& local = desktop.app;
        auto& windows = desktop.windows;
        auto& p = desktop.policy;
        const bool main_missing = std::string(c.operation).empty();
        if (!main_missing) {
            windows->add("main").visible = true;
            windows->fail(c.operation, c.text);
        }
        p->editor_open = c.open_before;
        // Set in all cases, so a false value afterwards can only mean that the show cleared it.
        p->editor_close_grace = true;
        // Called directly rather than through the command, because the command helper works on the
        // fixture's app and not on this local one.
        const auto shown = show_todo_editor(local, R"({"todoId":"new"})");
        ASSERT_FALSE(shown.has_value());
        EXPECT_EQ(shown.error(), c.text);
        EXPECT_EQ(p->editor_open, c.open_before);
        EXPECT_EQ(p->editor_close_grace, c.grace_after);
        EXPECT_EQ(editor_payload(*p), (Json{{"todoId", "new"}}));
        // The refresh belongs to a successful show only; a page must not be told to reload for a
        // window that did not appear.
        EXPECT_TRUE(local.emitted().empty());
    }
}

// An accepted stage is logged with "editor." in front of its name.
TEST_F(TodoEditorWindowTest, OnlyTheFourStagesAreLogged) {
    for (const char* stage : {"ui_intent", "target_ready", "content_loaded", "open_failed"}) {
        const auto outcome = call("record_todo_editor_stage", {{"stage", stage}}, "todo-editor");
        EXPECT_TRUE(outcome.ok) << stage;
        EXPECT_EQ(outcome.value, Json(nullptr));
    }
    EXPECT_EQ(diagnostics->events(),
              (std::vector<std::string>{"editor.ui_intent", "editor.target_ready", "editor.content_loaded",
                                        "editor.open_failed"}));
    // Near misses: part of a name, a hyphen for the underscore, capitals, an empty text and a
    // trailing space. The comparison is exact, with no trimming or case folding.
    for (const char* stage : {"loaded", "ui-intent", "UI_INTENT", "", "ui_intent "}) {
        SCOPED_TRACE(stage);
        const auto outcome = call("record_todo_editor_stage", {{"stage", stage}});
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json("无效的编辑诊断阶段"));
    }
    // The four accepted stages from above are still the only entries.
    EXPECT_EQ(diagnostics->events().size(), 4u) << "nothing logged for a refusal";
}

// One form of the keepMainOpen argument with its outcome: the expected close grace, and whether
// the panel is shown and focused.
struct HideCase {
    const char* name;
    Json args;
    bool grace;
    bool main_shown;
};

// Only a literal true keeps the panel open; false, null and an absent key behave alike. The open
// flag goes down in each case, whether or not an editor window was ever built.
TEST_F(TodoEditorWindowTest, HidingTradesTheOpenFlagForTheGraceOnlyWhenTheCallerKeepsMainOpen) {
    const std::vector<HideCase> cases = {
        {"keepMainOpen true", {{"keepMainOpen", true}}, true, true},
        {"keepMainOpen false", {{"keepMainOpen", false}}, false, false},
        {"keepMainOpen absent", Json::object(), false, false},
        {"keepMainOpen null", {{"keepMainOpen", nullptr}}, false, false},
    };
    for (const HideCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool built : {false, true}) {
            SCOPED_TRACE(built ? "built" : "never built");
            if (built) {
                aux->add("todo-editor").visible = true;
            } else if (aux->exists("todo-editor")) {
                // The built round of the previous case left a window behind, which has to go
                // before the "never built" round.
                ASSERT_TRUE(aux->destroy("todo-editor").has_value());
            }
            // The panel starts hidden and unfocused, so that both becoming true can be put down to
            // the hide command.
            aux->window("main").visible = false;
            aux->window("main").focused = false;
            policy->editor_open = true;
            // Starts as the opposite of the expected value, so a command that left the flag alone
            // would fail in each case.
            policy->editor_close_grace = !c.grace;
            const auto outcome = call("hide_todo_editor", c.args);
            ASSERT_TRUE(outcome.ok) << outcome.value;
            EXPECT_FALSE(policy->editor_open);
            EXPECT_EQ(policy->editor_close_grace, c.grace);
            EXPECT_EQ(aux->window("main").visible, c.main_shown);
            EXPECT_EQ(aux->window("main").focused, c.main_shown);
            // The lookup needs an existing window, and in the other round there is none.
            if (built) {
                EXPECT_FALSE(aux->window("todo-editor").visible);
            }
        }
    }
    ASSERT_TRUE(call("release_todo_editor_close_grace").ok);
    EXPECT_FALSE(policy->editor_close_grace);
}

// The window is hidden before the flags change. When that step fails, the editor still counts as
// open and no grace begins, although the caller asked for one.
TEST_F(TodoEditorWindowTest, AFailedHideLeavesBothFlags) {
    aux->add("todo-editor").visible = true;
    policy->editor_open = true;
    aux->fail("hide", "cannot unmap");
    const auto outcome = call("hide_todo_editor", {{"keepMainOpen", true}});
    // The window system's message reaches the caller without a prefix.
    EXPECT_EQ(outcome.value, Json("cannot unmap"));
    EXPECT_TRUE(policy->editor_open);
    EXPECT_FALSE(policy->editor_close_grace);
}

// A stored payload, and whether a close request then means one step back inside the editor instead
// of closing it.
struct CloseCase {
    const char* name;
    std::string payload;
    bool goes_back;
};

// Stepping back needs an object whose canGoBack is the boolean true. The string "true", a missing
// key, an array around the object and null all lead to an ordinary close.
TEST_F(TodoEditorWindowTest, TheCloseStepsBackWhileThePayloadCanAndOtherwiseReturnsToThePanel) {
    const std::vector<CloseCase> cases = {
        {"can go back", R"({"canGoBack":true,"todoId":"t-2"})", true},
        {"can go back, no id", R"({"canGoBack":true})", true},
        {"cannot go back", R"({"canGoBack":false,"todoId":"t-2"})", false},
        {"no such key", R"({"todoId":"t-2"})", false},
        {"not a boolean", R"({"canGoBack":"true","todoId":"t-2"})", false},
        {"not an object", R"([{"canGoBack":true}])", false},
        {"null", "null", false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FreshDesktop desktop;
        auto& local = desktop.app;
        auto& windows = desktop.windows;
        auto& p = desktop.policy;
        windows->add("main");
        ASSERT_TRUE(show_todo_editor(local, c.payload).has_value());
        // The show has already emitted its refresh; counting from here isolates the single event
        // that the close request sends.
        const std::size_t before = local.emitted().size();

        // True means the request was handled and the window must not be destroyed; in both
        // outcomes it still exists afterwards.
        EXPECT_TRUE(route_window_event(local, "todo-editor", WindowEventKind::CloseRequested))
            << "never destroyed";
        ASSERT_TRUE(windows->exists("todo-editor"));
        const auto emitted = local.emitted();
        ASSERT_EQ(emitted.size(), before + 1);
        EXPECT_EQ(emitted.back().target, "main");
        // Going back is left to the main panel, which receives the command. The editor stays
        // visible and its flags stay as they are, since it is not closing.
        if (c.goes_back) {
            EXPECT_EQ(emitted.back().event, "todo-editor-command");
            const Json payload = Json::parse(c.payload);
            EXPECT_EQ(emitted.back().payload,
                      (Json{{"kind", "navigate-back"}, {"todoId", payload.value("todoId", Json())}}));
            EXPECT_TRUE(windows->window("todo-editor").visible);
            EXPECT_TRUE(p->editor_open);
            EXPECT_FALSE(p->editor_close_grace);
        } else {
            // The ordinary close ends like a hide with keepMainOpen true: editor hidden, panel
            // shown and focused, open flag traded for the grace. The panel is also told by an
            // event.
            EXPECT_EQ(emitted.back().event, "todo-editor-closed");
            EXPECT_FALSE(windows->window("todo-editor").visible);
            EXPECT_TRUE(windows->window("main").visible);
            EXPECT_TRUE(windows->window("main").focused);
            EXPECT_FALSE(p->editor_open);
            EXPECT_TRUE(p->editor_close_grace);
        }
    }
}

// The request is answered with true only if it was really sent. Another window as caller or a bad
// id is an error, while a missing or hidden editor is the plain answer false, because there is
// nothing to flush.
TEST_F(TodoEditorWindowTest, AFlushIsAskedOnlyOfAVisibleEditor) {
    const Json id{{"id", "flush-1"}};
    EXPECT_EQ(call("request_migration_editor_flush", id, "settings").value,
              Json("请在主面板的设置－数据中操作"));
    EXPECT_EQ(call("request_migration_editor_flush", id).value, Json(false)) << "never built";
    aux->add("todo-editor").visible = false;
    EXPECT_EQ(call("request_migration_editor_flush", id).value, Json(false)) << "hidden";
    EXPECT_TRUE(app.emitted().empty());

    // Visible from here on, so the refusals below are due to the id and not to the editor's state.
    aux->window("todo-editor").visible = true;
    // The limit counts bytes: 22 CJK characters are 66 of them.
    std::string cjk;
    for (int i = 0; i < 22; ++i)
        cjk += "字";
    // 65 ASCII characters are one byte too many, and the CJK text has far fewer characters but 22
    // × 3 = 66 bytes.
    for (const std::string& bad : {std::string(65, 'a'), cjk}) {
        const auto refused = call("request_migration_editor_flush", {{"id", bad}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, Json("保存请求无效"));
    }
    EXPECT_TRUE(app.emitted().empty());

    // 64 bytes is the longest id accepted, and it comes back unchanged in the event, so an answer
    // can be matched to its request.
    const std::string longest(64, 'f');
    const auto asked = call("request_migration_editor_flush", {{"id", longest}});
    EXPECT_EQ(asked.value, Json(true));
    const auto emitted = app.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].target, "") << "to every window";
    EXPECT_EQ(emitted[0].event, "migration-editor-flush");
    EXPECT_EQ(emitted[0].payload, (Json{{"id", longest}}));
}

}  // namespace
}  // namespace quorvelle::windows
