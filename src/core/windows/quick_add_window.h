#pragma once

#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "util/result.h"

namespace quorvelle::util {
class TaskPool;
}

namespace quorvelle::windows {

inline constexpr std::string_view kQuickAddLabel = "quick-add";
inline constexpr std::string_view kQuickAddNotReady = "快速添加窗口尚未就绪，请稍后重试";

// Makes the hidden quick-add window unless it exists. Main thread only.
[[nodiscard]] Result<> build_quick_add_window(platform::AuxiliaryWindows& windows);

// The show sequence, from any thread but the holder of the store lock: the store check, the build on
// the main thread, the store check again (the account may have changed meanwhile), then centre, show
// and focus, and "quick-add-reset" to the page. The first failing step's text ends it; what was done
// before stays done.
[[nodiscard]] Result<> show_quick_add_window(commands::AppHandle& app);

// Runs the show sequence as a task of `pool` and returns at once; a failure goes to "main" as
// "quick-add-open-failed" with the text.
void open_quick_add_async(commands::AppHandle& app, util::TaskPool& pool);

// `show_quick_add` (async) and `quick_add_ready` (the page's mount signal; confirms the caller only).
[[nodiscard]] commands::Command show_quick_add_command();
[[nodiscard]] commands::Command quick_add_ready_command();

}  // namespace quorvelle::windows
