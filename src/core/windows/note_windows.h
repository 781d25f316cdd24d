#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "util/result.h"
#include "windows/auxiliary_placement.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

inline constexpr std::string_view kNoteWindowGone = "便签窗口已关闭或账号已切换";
inline constexpr std::string_view kNoteIdInvalid = "便签标识无效";
inline constexpr std::string_view kNoteRequestIdInvalid = "便签请求标识无效";
inline constexpr std::string_view kAccountDataLocked = "ACCOUNT_DATA_LOCKED";
inline constexpr std::string_view kAccountSwitchedDuringOpen = "ACCOUNT_DATA_LOCKED：账号已切换";

// The note id registered for a note window's label, or "便签窗口已关闭或账号已切换".
[[nodiscard]] Result<std::string> note_window_note_id(NoteWindows& windows, std::string_view label);

// The format-surface token issued to a registered note window, or none.
[[nodiscard]] std::optional<std::string> note_window_surface_token(NoteWindows& windows, std::string_view label);

// Removes the label (when registered) and tells "main" with "note-window-closed". Every end of a note
// window comes here, so the main panel stops serving it; a second call finds nothing to remove and
// tells "main" again, which it ignores.
void forget_note_window(commands::AppHandle& app, std::string_view label);

// 1 to 160 bytes of ASCII letters, digits, "-" and "_".
[[nodiscard]] bool valid_note_window_id(std::string_view note_id);
// "note-{noteId}".
[[nodiscard]] std::string note_window_label(std::string_view note_id);

// Where the main panel last had the note's window, physical pixels; every field may be missing.
struct NoteLayout {
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    std::optional<bool> pinned;
    friend bool operator==(const NoteLayout&, const NoteLayout&) = default;
};

// The `layout` argument: an object whose four integers are whole 32-bit numbers and `pinned` a
// boolean (null fields count as missing, other keys are ignored); the reader's text otherwise.
[[nodiscard]] Result<NoteLayout> read_note_layout(const nlohmann::json& value);

// A new note window as the builder makes it: hidden, frameless, transparent, resizable, in the
// taskbar, on top unless the layout unpins it. Sizes are logical; the placement replaces them. Its
// page learns its format-surface token from the address.
[[nodiscard]] platform::AuxiliaryWindowSpec note_window_spec(std::string_view note_id, const NoteLayout& layout,
                                                             std::string_view surface_token);

struct NotePlacement {
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;
    long long min_width = 0;
    long long min_height = 0;
    friend bool operator==(const NotePlacement&, const NotePlacement&) = default;
};

// The window's inner size, minimum size and outer top-left in physical pixels: the saved layout (or
// 360 × 500 logical at the scale of the monitor under its corner) moved fully into that monitor's work
// area and never larger; a work area smaller than the minimum lowers the minimum. Without a saved
// place the window opens beside the `panel` (the main panel's outer rectangle) on the panel's monitor,
// else at `at`, the window's own outer top-left. The first monitor when none holds the corner;
// "显示器尚未就绪" without monitors.
[[nodiscard]] Result<NotePlacement> place_note_window(const NoteLayout& layout, platform::PixelPoint at,
                                                      const std::vector<platform::ScaledMonitor>& monitors,
                                                      const std::optional<AnchorRect>& panel = std::nullopt);

// The main-thread half of `open_note_window`: the existing window brought forward (a shown one
// unminimised and focused, a loading one left alone), or a new one registered, built and placed. A
// new window that fails to build or place is closed and forgotten. Replies whether it is new.
[[nodiscard]] Result<bool> open_note_window_on_main(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                                    NoteWindows& notes, std::string_view note_id,
                                                    const NoteLayout& layout);

// `close_note_windows` after the caller check: every registered window closed and forgotten in turn;
// the first failing close stops and is the answer, leaving that label and the rest registered.
[[nodiscard]] Result<> close_note_windows(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                          NoteWindows& notes);

[[nodiscard]] commands::Command open_note_window_command();
[[nodiscard]] commands::Command note_window_ready_command();
[[nodiscard]] commands::Command note_window_request_command();
[[nodiscard]] commands::Command reply_note_window_command();
[[nodiscard]] commands::Command close_note_windows_command();

}  // namespace quorvelle::windows
