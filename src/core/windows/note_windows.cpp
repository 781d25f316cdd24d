#include "windows/note_windows.h"

#include <mutex>

namespace quorvelle::windows {

Result<std::string> note_window_note_id(NoteWindows& windows, std::string_view label) {
    std::lock_guard lock(windows.mutex);
    for (const auto& [note, registered] : windows.label_by_note)
        if (registered == label)
            return note;
    return std::unexpected(std::string(kNoteWindowGone));
}

}  // namespace quorvelle::windows
