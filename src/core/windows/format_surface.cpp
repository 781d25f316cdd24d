/*
 * Manages the small format popup that belongs to a note window. A popup is identified by a label
 * made from its opener's label and a token of 32 hexadecimal digits. format_surface_popup decides
 * whether a page may open one and describes the window; show_note_format_surface later positions
 * and reveals it from an anchor in the note's client area, and close_note_format_surface destroys
 * it. The popup therefore has to exist before it can be shown.
 */
#include "windows/format_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "commands/command_catalogue.h"
#include "windows/export_window.h"
#include "windows/note_windows.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;

// Both limits fit a double exactly, so a clamped value converts to an integer without error.
constexpr double kMinCoordinate = std::numeric_limits<std::int32_t>::min();
constexpr double kMaxCoordinate = std::numeric_limits<std::int32_t>::max();

// Nearest whole pixel, halves away from zero, saturated to the signed 32-bit range.
long long coordinate(double value) {
    // The clamp has to precede the cast, because converting a double that is out of the integer's
    // range is undefined. 3e10 becomes 2147483647.
    return static_cast<long long>(std::clamp(std::round(value), kMinCoordinate, kMaxCoordinate));
}

// A length: as a coordinate, but never below zero.
long long length(double value) {
    return std::max(0LL, coordinate(value));
}

bool within(double value, double low, double high) {
    return value >= low && value <= high;  // false for NaN
}

}  // namespace

// Accepts either letter case, but labels and the issued token are compared as written, so the same
// digits in another case name a different surface.
bool is_format_surface_token(std::string_view token) {
    return token.size() == 32 && std::ranges::all_of(token, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// format_surface_opener reverses this format, so the two must change together. Opener note-7 gives
// format-surface-note-7- followed by the token.
std::string format_surface_label(std::string_view note_label, std::string_view token) {
    return fmt::format("format-surface-{}-{}", note_label, token);
}

std::optional<std::string_view> format_surface_opener(std::string_view label) {
    // Parsing works from the end because the opener's label may itself contain hyphens. The
    // minimum of prefix plus 34 leaves room for one opener character, a hyphen and the token,
    // which also keeps the subtractions below from wrapping. For note-7 the label has 54
    // characters, and 54 - 15 - 33 leaves the 6 of the opener.
    constexpr std::string_view prefix = "format-surface-";
    // The opener's label, a hyphen and a token of 32 hexadecimal digits.
    if (!label.starts_with(prefix) || label.size() < prefix.size() + 34)
        return std::nullopt;
    const std::string_view token = label.substr(label.size() - 32);
    if (!is_format_surface_token(token) || label[label.size() - 33] != '-')
        return std::nullopt;
    // The result is a view into label and is valid only as long as that text is.
    return label.substr(prefix.size(), label.size() - prefix.size() - 33);
}

// Limits are inclusive and in logical units, before the scale is applied. Left may be negative,
// bottom may not.
bool surface_anchor_valid(const SurfaceAnchor& anchor) {
    return std::isfinite(anchor.left) && within(anchor.left, -4096, 4096) && within(anchor.bottom, 0, 4096) &&
           within(anchor.width, 120, 320) && within(anchor.height, 28, 500);
}

// Puts the surface above the anchor line, or below it when there is no room. At scale 1.5 with the
// client at (100, 200), an anchor with left 20, bottom 30, width 200 and height 40 gives a 300 by
// 60 surface at x 130; the line is 245, so y is 185.
SurfacePlacement place_format_surface(const SurfaceAnchor& anchor, double scale, platform::PixelPoint client,
                                      const platform::PixelRect& work) {
    // The sums use long long, so adding 32-bit coordinates and sizes cannot overflow.
    const long long wx = work.left, wy = work.top;
    const long long ww = std::max(0, work.width()), wh = std::max(0, work.height());
    SurfacePlacement placed;
    // Limiting the size to the work area keeps the upper bounds of the clamps below from dropping
    // under their lower bounds.
    placed.width = std::min(length(anchor.width * scale), ww);
    placed.height = std::min(length(anchor.height * scale), wh);
    placed.x = std::clamp(coordinate(double(client.x) + double(coordinate(anchor.left * scale))), wx,
                          wx + ww - placed.width);
    const long long line = coordinate(double(client.y) + double(coordinate(anchor.bottom * scale)));
    long long y = line - placed.height;
    // With the client at y 0 in the same example, the line is 45 and y would be -15, above a work
    // area starting at 0. The surface goes 6 logical units below the line instead, at 45 + 9 = 54.
    if (y < wy)
        y = coordinate(double(line) + double(coordinate(6 * scale)));
    // Near the bottom edge this can pull a flipped surface back up over the line.
    placed.y = std::clamp(y, wy, wy + wh - placed.height);
    return placed;
}

std::optional<platform::AuxiliaryWindowSpec> format_surface_popup(NoteWindows& notes, std::string_view opener,
                                                                 bool same_origin,
                                                                 std::optional<std::string_view> token) {
    // An empty result refuses the popup. The request needs the same origin, a well-formed token
    // and an opener registered as a note window.
    if (!same_origin || !token || !is_format_surface_token(*token) || !note_window_note_id(notes, opener))
        return std::nullopt;
    // Only the token issued to the opener: a page cannot make surfaces of its own choosing.
    if (note_window_surface_token(notes, opener) != *token)
        return std::nullopt;
    platform::AuxiliaryWindowSpec spec;
    spec.label = format_surface_label(opener, *token);
    spec.url = "about:blank";
    spec.title = "便签格式";
    // Only a starting size; show_note_format_surface sets the real position and size from the
    // anchor.
    spec.width = 320;
    spec.height = 40;
    spec.frame = false;
    spec.transparent = true;
    spec.shadow = false;
    spec.taskbar = false;
    spec.resizable = false;
    spec.centred = false;
    spec.minimisable = false;
    spec.maximisable = false;
    spec.owner = std::string(opener);
    return spec;
}

Result<> show_note_format_surface(platform::AuxiliaryWindows& windows, NoteWindows& notes, std::string_view caller,
                                  std::string_view token, const SurfaceAnchor& anchor) {
    if (auto registered = note_window_note_id(notes, caller); !registered)
        return std::unexpected(registered.error());
    // Checked before the anchor enters any arithmetic; this also rejects NaN and infinite values.
    if (!is_format_surface_token(token) || !surface_anchor_valid(anchor))
        return std::unexpected(std::string(kFormatSurfacePlacementInvalid));
    // The label is built from the caller's own, so a note window can address only surfaces opened
    // under its name.
    const std::string surface = format_surface_label(caller, token);
    if (!windows.exists(surface))
        return std::unexpected(std::string(kFormatSurfaceNotOpen));
    // Scale, client origin and monitor come from the caller, not the surface, because the anchor
    // is measured in the caller's client area.
    auto scale = windows.scale_factor(caller);
    if (!scale)
        return std::unexpected(scale.error());
    auto client = windows.inner_position(caller);
    if (!client)
        return std::unexpected(client.error());
    auto monitor = windows.current_monitor(caller);
    if (!monitor)
        return std::unexpected(monitor.error());
    // The query can succeed and still find no monitor, which is reported with its own error.
    if (!*monitor)
        return std::unexpected(std::string(kMonitorNotReady));
    const SurfacePlacement placed = place_format_surface(anchor, *scale, *client, (*monitor)->work);
    if (auto moved = windows.set_position(surface, placed.x, placed.y); !moved)
        return moved;
    if (auto sized = windows.set_inner_size(surface, placed.width, placed.height); !sized)
        return sized;
    auto visible = windows.visible(surface);
    if (!visible)
        return std::unexpected(visible.error());
    // A surface that is already visible is only moved and resized. Focusing it again would pull
    // the focus away on each anchor update.
    if (*visible)
        return {};
    if (auto shown = windows.show(surface); !shown)
        return shown;
    return windows.focus(surface);
}

// The caller need not be a registered note window here. A surface that is already gone counts as
// closed, so closing twice succeeds.
Result<> close_note_format_surface(platform::AuxiliaryWindows& windows, std::string_view caller,
                                   std::string_view token) {
    if (!is_format_surface_token(token))
        return std::unexpected(std::string(kFormatSurfaceTokenInvalid));
    const std::string surface = format_surface_label(caller, token);
    if (!windows.exists(surface))
        return {};
    return windows.destroy(surface);
}

commands::Command show_note_format_surface_command() {
    return commands::command_for("show_note_format_surface")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<NoteWindows>("noteWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            // The values are assigned by position, so their order must follow the fields of
            // SurfaceAnchor.
            const SurfaceAnchor anchor{context.get<double>("left"), context.get<double>("bottom"),
                                       context.get<double>("width"), context.get<double>("height")};
            // The caller's label comes from the context, not from an argument, so a page cannot
            // name another window as the caller.
            return window_command_reply(show_note_format_surface(
                *context.state<platform::AuxiliaryWindows>(), *context.state<NoteWindows>(),
                context.caller_label(), context.get<std::string>("token"), anchor));
        });
}

commands::Command close_note_format_surface_command() {
    // NoteWindows is not requested because closing does not look up the note.
    return commands::command_for("close_note_format_surface")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            return window_command_reply(close_note_format_surface(*context.state<platform::AuxiliaryWindows>(),
                                                                  context.caller_label(),
                                                                  context.get<std::string>("token")));
        });
}

}  // namespace quorvelle::windows
