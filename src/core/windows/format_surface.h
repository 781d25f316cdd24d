#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/auxiliary_windows.h"
#include "util/result.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

inline constexpr std::string_view kFormatSurfacePlacementInvalid = "便签格式浮层位置无效";
inline constexpr std::string_view kFormatSurfaceTokenInvalid = "便签格式浮层标识无效";
inline constexpr std::string_view kFormatSurfaceNotOpen = "便签格式浮层未打开";
inline constexpr std::string_view kMonitorNotReady = "显示器尚未就绪";
inline constexpr std::string_view kFormatSurfacePage = "/note-format-surface.html";

// Exactly 32 hexadecimal digits, letters in either case.
[[nodiscard]] bool is_format_surface_token(std::string_view token);
// "format-surface-{note window label}-{token}": a note window reaches only its own surfaces.
[[nodiscard]] std::string format_surface_label(std::string_view note_label, std::string_view token);
// The note window a format surface's label names as its opener, or none for other labels.
[[nodiscard]] std::optional<std::string_view> format_surface_opener(std::string_view label);

// Where the note page wants its surface, logical pixels from the top-left of its client area: the
// left edge, the line the bottom edge sits on, the size.
struct SurfaceAnchor {
    double left = 0;
    double bottom = 0;
    double width = 0;
    double height = 0;
};

// True when every value lies in its accepted range (ends included).
[[nodiscard]] bool surface_anchor_valid(const SurfaceAnchor& anchor);

struct SurfacePlacement {
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;
    friend bool operator==(const SurfacePlacement&, const SurfacePlacement&) = default;
};

// The surface in physical pixels for a note window at `scale` whose client area starts at `client`:
// above the anchor line, below it (6 logical pixels away) when above would leave the work area's top,
// and always inside the work area, never larger than it.
[[nodiscard]] SurfacePlacement place_format_surface(const SurfaceAnchor& anchor, double scale,
                                                    platform::PixelPoint client, const platform::PixelRect& work);

// The window a note window's page gets for its pop-up of the surface page, or none when the pop-up is
// refused: the opener must still be a registered note window, the pop-up's address of the opener's
// origin, and the first `token` of its query the one issued to the opener. Built hidden, owned by the
// opener, its page given by the pop-up itself.
[[nodiscard]] std::optional<platform::AuxiliaryWindowSpec> format_surface_popup(NoteWindows& notes,
                                                                              std::string_view opener,
                                                                              bool same_origin,
                                                                              std::optional<std::string_view> token);

// `show_note_format_surface` after its arguments were read. Main thread.
[[nodiscard]] Result<> show_note_format_surface(platform::AuxiliaryWindows& windows, NoteWindows& notes,
                                                std::string_view caller, std::string_view token,
                                                const SurfaceAnchor& anchor);
// `close_note_format_surface`: the caller's surface of that token closed when it exists. Main thread.
[[nodiscard]] Result<> close_note_format_surface(platform::AuxiliaryWindows& windows, std::string_view caller,
                                                 std::string_view token);

[[nodiscard]] commands::Command show_note_format_surface_command();
[[nodiscard]] commands::Command close_note_format_surface_command();

}  // namespace quorvelle::windows
