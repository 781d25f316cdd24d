#pragma once

#include <string>
#include <string_view>

#include "util/result.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

inline constexpr std::string_view kNoteWindowGone = "便签窗口已关闭或账号已切换";

// The note id registered for a note window's label, or "便签窗口已关闭或账号已切换".
[[nodiscard]] Result<std::string> note_window_note_id(NoteWindows& windows, std::string_view label);

}  // namespace quorvelle::windows
