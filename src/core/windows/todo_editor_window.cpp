/*
 * Shows, updates, hides and closes the to-do editor window and keeps its payload in WindowPolicy.
 * New data is parsed and stored first; the editor then gets a refresh event that carries no data,
 * and the payload is read back through its own command. Showing takes two trips to the main
 * thread, one to build the window and one to present it. The flags `editor_open` and
 * `editor_close_grace` record whether the editor is up or has just given way to the main panel, so
 * each path that shows or hides it has to update both.
 */
#include "windows/todo_editor_window.h"

#include <array>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "commands/command_catalogue.h"
#include "commands/diagnostics.h"
#include "json/reader.h"
#include "windows/auxiliary_placement.h"
#include "windows/export_window.h"
#include "windows/presentation.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;
using commands::Json;

constexpr SizeLimits kEditorLimits{420, 520, 720, 860};
constexpr unsigned kEditorGap = 0;

// Maps the stage names a caller may send to the events that are logged. Other names are refused,
// so no text from the caller reaches the log as an event name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kStages{{
    {"ui_intent", "editor.ui_intent"},
    {"target_ready", "editor.target_ready"},
    {"content_loaded", "editor.content_loaded"},
    {"open_failed", "editor.open_failed"},
}};

// Does nothing when no diagnostics are registered, so logging cannot make an editor step fail.
void log_editor(commands::AppHandle& app, std::string_view event) {
    if (auto diagnostics = app.states().get<commands::Diagnostics>())
        diagnostics->log_event(event, Json::object());
}

// The editor closed back to the panel: the panel is held open by the grace and comes forward.
Result<> return_to_main(platform::AuxiliaryWindows& windows, WindowPolicy& policy) {
    // Both flags change before the window calls, so they hold even if showing or focusing the
    // panel fails. A missing main window is not an error.
    policy.editor_open = false;
    policy.editor_close_grace = true;
    if (!windows.exists(kMainLabel))
        return {};
    if (auto shown = windows.show(kMainLabel); !shown)
        return shown;
    return windows.focus(kMainLabel);
}

// The main-thread half of the show: place, layer, show, focus and refresh.
Result<> present_editor(commands::AppHandle& app, platform::AuxiliaryWindows& windows, WindowPolicy& policy,
                        bool was_open) {
    // Both windows are checked before anything changes. The editor is checked again although it
    // was just built, because that happened in a separate main-thread call.
    if (!windows.exists(kMainLabel))
        return std::unexpected(std::string(kMainPanelUnavailable));
    if (!windows.exists(kTodoEditorLabel))
        return std::unexpected(std::string(kEditorNotReady));
    auto visible = windows.visible(kTodoEditorLabel);
    if (!visible)
        return std::unexpected(visible.error());
    // Only an editor that was open and is still visible keeps its position. With was_open true but
    // the window hidden, it is placed again.
    if (!(was_open && *visible)) {
        if (auto placed =
                place_auxiliary_window(windows, kMainLabel, kTodoEditorLabel, kEditorLimits, kEditorGap);
            !placed)
            return placed;
    }
    // The editor follows the main panel's own always-on-top setting, read afresh at each show.
    if (auto on_top = windows.set_always_on_top(kTodoEditorLabel, policy.always_on_top); !on_top)
        return on_top;
    // Set before the show, so the policy already counts the editor as open while its window
    // appears.
    policy.editor_open = true;
    policy.editor_close_grace = false;
    if (auto shown = windows.show(kTodoEditorLabel); !shown) {
        // Goes back to the earlier value rather than to false: an editor that was open before this
        // call still counts as open.
        policy.editor_open = was_open;
        return shown;
    }
    if (auto focused = windows.focus(kTodoEditorLabel); !focused)
        return focused;
    // Sent only once the window is shown and focused; any failure above returns without a refresh.
    app.emit_to(kTodoEditorLabel, "todo-editor-refresh", nullptr);
    log_editor(app, "editor.native_window_shown");
    return {};
}

}  // namespace

Result<> build_todo_editor_window(platform::AuxiliaryWindows& windows) {
    return ensure_auxiliary_window(windows, todo_editor_window_spec());
}

Result<> store_editor_payload(WindowPolicy& policy, std::string_view payload_json) {
    // Parsing goes into a local value, so malformed text leaves the stored payload untouched and
    // the lock is held just for the move.
    Json payload;
    try {
        payload = json::parse_text(payload_json);
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format("编辑数据格式无效：{}", json::parser_message(error)));
    }
    const std::lock_guard lock(policy.editor_payload_mutex);
    policy.editor_payload = std::move(payload);
    return {};
}

// Hands out a copy made under the lock, so the caller can use it while another thread replaces the
// payload. It is null until something has been stored.
Json editor_payload(WindowPolicy& policy) {
    const std::lock_guard lock(policy.editor_payload_mutex);
    return policy.editor_payload;
}

Result<> show_todo_editor(commands::AppHandle& app, std::string_view payload_json) {
    log_editor(app, "editor.native_command_entered");
    auto policy = app.states().get<WindowPolicy>();
    auto windows = app.states().get<platform::AuxiliaryWindows>();
    if (!policy || !windows)
        return std::unexpected(std::string(kEditorNotReady));
    // Must be read before present_editor, which sets the flag to true; read later, it would make a
    // first show look like a refresh and could skip the placing.
    const bool was_open = policy->editor_open;
    // Stored before the window is built, so a page that asks for its payload while loading already
    // gets the new one.
    if (auto stored = store_editor_payload(*policy, payload_json); !stored)
        return stored;
    // Starts as an error, so work that never ran on the main thread is reported as a failure. The
    // same holds for `shown` below.
    Result<> built = std::unexpected(std::string("channel closed"));
    app.run_on_main_and_wait([&] { built = build_todo_editor_window(*windows); });
    if (!built)
        return built;
    Result<> shown = std::unexpected(std::string("channel closed"));
    app.run_on_main_and_wait([&] { shown = present_editor(app, *windows, *policy, was_open); });
    return shown;
}

void close_todo_editor(commands::AppHandle& app, platform::AuxiliaryWindows& windows, WindowPolicy& policy) {
    const Json payload = editor_payload(policy);
    // The object test comes first because `value` throws on any other JSON type. Only a real true
    // counts: {"canGoBack": true} navigates back, while 1, "true" or a missing key closes the
    // editor.
    if (payload.is_object() && payload.value("canGoBack", Json()) == Json(true)) {
        app.emit_to(kMainLabel, "todo-editor-command",
                    Json{{"kind", "navigate-back"}, {"todoId", payload.value("todoId", Json())}});
        return;
    }
    // Failures to hide the editor or to bring the panel forward are dropped, so the panel is still
    // told that the editor closed.
    if (windows.exists(kTodoEditorLabel))
        (void)windows.hide(kTodoEditorLabel);
    (void)return_to_main(windows, policy);
    app.emit_to(kMainLabel, "todo-editor-closed", nullptr);
}

commands::Command show_todo_editor_command() {
    return commands::command_for("show_todo_editor")
        .run([](commands::CommandContext& context) -> CommandResult {
            return window_command_reply(
                show_todo_editor(context.app(), context.get<std::string>("payloadJson")));
        });
}

commands::Command update_todo_editor_command() {
    return commands::command_for("update_todo_editor")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            // Replaces the payload without showing the window or touching the flags. Storing comes
            // before the window check, so a reply that the editor is not ready still leaves the
            // new payload for the next show.
            if (auto stored = store_editor_payload(*context.state<WindowPolicy>(),
                                                   context.get<std::string>("payloadJson"));
                !stored)
                return window_command_reply(stored);
            if (!context.state<platform::AuxiliaryWindows>()->exists(kTodoEditorLabel))
                return window_command_reply(std::unexpected(std::string(kEditorNotReady)));
            context.app().emit_to(kTodoEditorLabel, "todo-editor-refresh", nullptr);
            return Json(nullptr);
        });
}

commands::Command get_todo_editor_payload_command() {
    return commands::command_for("get_todo_editor_payload")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            return editor_payload(*context.state<WindowPolicy>());
        });
}

commands::Command record_todo_editor_stage_command() {
    return commands::command_for("record_todo_editor_stage")
        .run([](commands::CommandContext& context) -> CommandResult {
            const auto& stage = context.get<std::string>("stage");
            // Names must match exactly, and the first match logs its event and ends the call.
            for (const auto& [name, event] : kStages) {
                if (stage == name) {
                    log_editor(context.app(), event);
                    return Json(nullptr);
                }
            }
            return window_command_reply(std::unexpected(std::string(kInvalidEditorStage)));
        });
}

commands::Command hide_todo_editor_command() {
    return commands::command_for("hide_todo_editor")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto windows = context.state<platform::AuxiliaryWindows>();
            auto policy = context.state<WindowPolicy>();
            // Null when the argument is absent, which is treated like false.
            const bool* keep = context.get_if<bool>("keepMainOpen");
            if (windows->exists(kTodoEditorLabel)) {
                // A failed hide returns before the flags change, so the policy goes on counting
                // the editor as open.
                if (auto hidden = windows->hide(kTodoEditorLabel); !hidden)
                    return window_command_reply(hidden);
            }
            // With keepMainOpen true the grace is set and the panel comes forward; otherwise both
            // flags are cleared and the panel is left as it is.
            if (keep != nullptr && *keep)
                return window_command_reply(return_to_main(*windows, *policy));
            policy->editor_open = false;
            policy->editor_close_grace = false;
            return Json(nullptr);
        });
}

commands::Command release_todo_editor_close_grace_command() {
    return commands::command_for("release_todo_editor_close_grace")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            // Ends the grace that return_to_main began; calling it with no grace running changes
            // nothing.
            context.state<WindowPolicy>()->editor_close_grace = false;
            return Json(nullptr);
        });
}

commands::Command request_migration_editor_flush_command() {
    constexpr std::size_t kMaxIdBytes = 64;
    return commands::command_for("request_migration_editor_flush")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            const auto& id = context.get<std::string>("id");
            // Counts bytes, not characters: 64 pass, 65 are refused.
            if (id.size() > kMaxIdBytes)
                return window_command_reply(std::unexpected(std::string(kInvalidFlushRequest)));
            auto windows = context.state<platform::AuxiliaryWindows>();
            if (!windows->exists(kTodoEditorLabel))
                return Json(false);
            auto visible = windows->visible(kTodoEditorLabel);
            // A failed query counts as not visible. False means that no event was sent, so there
            // is no flush to wait for.
            if (!visible || !*visible)
                return Json(false);
            // The id travels with the event so that a flush can be matched to its request. The
            // reply true says the event was sent, not that the flush has finished.
            context.app().emit("migration-editor-flush", Json{{"id", id}});
            return Json(true);
        });
}

}  // namespace quorvelle::windows
