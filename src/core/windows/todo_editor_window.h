#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "util/result.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

inline constexpr std::string_view kTodoEditorLabel = "todo-editor";
inline constexpr std::string_view kEditorNotReady = "编辑窗口尚未就绪";
inline constexpr std::string_view kInvalidEditorStage = "无效的编辑诊断阶段";
inline constexpr std::string_view kInvalidFlushRequest = "保存请求无效";

// Makes the hidden editor window unless it exists. Main thread only.
[[nodiscard]] Result<> build_todo_editor_window(platform::AuxiliaryWindows& windows);

// The payload as stored: "编辑数据格式无效：{parser's message}" when the text is no JSON, and then
// the stored payload is left as it was.
[[nodiscard]] Result<> store_editor_payload(WindowPolicy& policy, std::string_view payload_json);
[[nodiscard]] nlohmann::json editor_payload(WindowPolicy& policy);

// The show sequence, from any thread but the holder of the store lock: the payload stored, the window
// built on the main thread, placed beside "main" unless it was open and is visible (the user's place
// kept), on top as the panel is, shown, focused and told to refresh.
[[nodiscard]] Result<> show_todo_editor(commands::AppHandle& app, std::string_view payload_json);

// The system's close of the editor, always refused: a payload that can go back asks "main" to step
// back; otherwise the editor is hidden and the user is back on the panel. Main thread.
void close_todo_editor(commands::AppHandle& app, platform::AuxiliaryWindows& windows, WindowPolicy& policy);

[[nodiscard]] commands::Command show_todo_editor_command();
[[nodiscard]] commands::Command update_todo_editor_command();
[[nodiscard]] commands::Command get_todo_editor_payload_command();
[[nodiscard]] commands::Command record_todo_editor_stage_command();
[[nodiscard]] commands::Command hide_todo_editor_command();
[[nodiscard]] commands::Command release_todo_editor_close_grace_command();
// Before a backup: asks a visible editor to save ("migration-editor-flush" {id} to every window).
[[nodiscard]] commands::Command request_migration_editor_flush_command();

}  // namespace quorvelle::windows
