/*
 * Opens note windows, keeps track of which note each one shows, and carries messages between them
 * and the main window. Opening registers the label, note id and surface token, then builds, sizes
 * and positions the window; its page later calls note_window_ready to be shown and focused.
 * Requests go to the main window as events that carry the note window's label, and replies come
 * back by that label. The maps in NoteWindows are read and changed under its mutex, which is
 * released before windows are touched or events sent.
 */
#include "windows/note_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include <fmt/core.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "json/reader.h"
#include "util/random_ids.h"
#include "windows/export_window.h"
#include "windows/format_surface.h"
#include "windows/presentation.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;
using commands::Json;

constexpr double kLogicalWidth = 360;
constexpr double kLogicalHeight = 500;
constexpr double kLogicalMinWidth = 300;
constexpr double kLogicalMinHeight = 260;
constexpr double kLogicalPanelGap = 12;
// The page's card: flush with the window's edges, with rounded corners of this radius.
constexpr double kCardRadius = 10;
constexpr std::size_t kMaxNoteIdBytes = 160;
constexpr std::size_t kMaxRequestIdBytes = 128;
// The framework's "no maximum" (Qt's widget size limit), logical pixels.
constexpr double kNoMaximum = 16777215;

CommandResult refuse(std::string text) {
    return std::unexpected(commands::Reply(Json(std::move(text))));
}

// `logical × scale` truncated toward zero, within 0 to 4294967295.
int saturate(long long v) {
    // Limits a 64-bit coordinate to the range of int instead of letting the conversion change its
    // value.
    return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Turns a logical length into whole physical pixels: 360 at scale 1.5 gives 540.
long long physical(double logical, double scale) {
    const double product = std::trunc(logical * scale);
    // Written as a negation so that a NaN product gives 0 as well, along with zero and negative
    // ones.
    if (!(product > 0))
        return 0;
    // The limit is applied while the value is still a double, since converting one that is out of
    // range is undefined.
    return static_cast<long long>(std::min(product, 4294967295.0));
}

// A missing key and an explicit null both give an empty optional, which callers treat as "use the
// default"; a value of the wrong kind is an error.
Result<std::optional<std::int32_t>> read_i32(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::int32_t>{};
    auto value = json::read_i32(*found);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return std::optional<std::int32_t>(*value);
}

// The account data space open now: none, or the store's failure.
Result<std::optional<std::string>> open_account(commands::AppHandle& app) {
    // Without an AppState the answer is "no account", which the open command refuses as locked,
    // and not a failure.
    auto state = app.states().get<commands::AppState>();
    if (!state)
        return std::optional<std::string>{};
    auto guard = state->lock_store();
    if (!guard)
        return std::unexpected(guard.error());
    return guard->slot().space_id;
}

// A new window that could not be made whole goes, and so does its entry.
void discard_new_window(commands::AppHandle& app, platform::AuxiliaryWindows& windows, const std::string& label) {
    // A failed destroy is ignored, and the entry is removed regardless, so the label no longer
    // passes the checks for registered windows.
    if (windows.exists(label))
        (void)windows.destroy(label);
    forget_note_window(app, label);
}

Result<> place_new_window(platform::AuxiliaryWindows& windows, const std::string& label, const NoteLayout& layout) {
    auto monitors = windows.monitors();
    if (!monitors)
        return std::unexpected(monitors.error());
    auto at = windows.outer_position(label);
    if (!at)
        return std::unexpected(at.error());
    // A note opened for the first time stands beside the panel it was opened from.
    std::optional<AnchorRect> panel;
    // One missing coordinate is enough to need the panel; place_note_window still keeps the
    // coordinate that was given.
    if (!layout.x || !layout.y) {
        auto corner = windows.outer_position(kMainLabel);
        auto size = windows.outer_size(kMainLabel);
        // A panel that cannot be measured or has no extent leaves the anchor empty, and the note
        // then starts from the new window's own position.
        if (corner && size && size->width > 0 && size->height > 0)
            panel = AnchorRect{corner->x, corner->y, size->width, size->height};
    }
    auto placed = place_note_window(layout, *at, *monitors, panel);
    if (!placed)
        return std::unexpected(placed.error());
    // The constraints are logical; the window's own scale turns the physical minimum back into them.
    auto scale = windows.scale_factor(label);
    if (!scale)
        return std::unexpected(scale.error());
    // Guards the division below against a zero or negative scale. A physical minimum of 450 at
    // scale 1.5 goes back to 300 logical.
    const double ratio = *scale > 0 ? *scale : 1.0;
    // Set before the size: on a small work area the minimum may have been lowered below the one
    // the window was built with, and the size that follows relies on it.
    if (auto r = windows.set_size_constraints(label, double(placed->min_width) / ratio,
                                              double(placed->min_height) / ratio, kNoMaximum, kNoMaximum);
        !r)
        return r;
    if (auto r = windows.set_inner_size(label, placed->width, placed->height); !r)
        return r;
    return windows.set_position(label, placed->x, placed->y);
}

// The check behind the page commands: a label without an entry is refused, and a missing
// NoteWindows state gives the same error as an unknown label.
Result<std::string> registered_note(commands::AppHandle& app, std::string_view label) {
    auto notes = app.states().get<NoteWindows>();
    if (!notes)
        return std::unexpected(std::string(kNoteWindowGone));
    return note_window_note_id(*notes, label);
}

}  // namespace

// Returns a copy made under the lock, so the result stays valid if the entry is erased afterwards.
Result<std::string> note_window_note_id(NoteWindows& windows, std::string_view label) {
    std::lock_guard lock(windows.mutex);
    if (auto found = windows.note_by_label.find(label); found != windows.note_by_label.end())
        return found->second;
    return std::unexpected(std::string(kNoteWindowGone));
}

std::optional<std::string> note_window_surface_token(NoteWindows& windows, std::string_view label) {
    std::lock_guard lock(windows.mutex);
    if (auto found = windows.surface_token_by_label.find(label); found != windows.surface_token_by_label.end())
        return found->second;
    return std::nullopt;
}

// Can be called for a label that has no entry; nothing is erased then, but the main window is
// still told.
void forget_note_window(commands::AppHandle& app, std::string_view label) {
    if (auto notes = app.states().get<NoteWindows>()) {
        std::lock_guard lock(notes->mutex);
        if (auto found = notes->note_by_label.find(label); found != notes->note_by_label.end())
            notes->note_by_label.erase(found);
        if (auto found = notes->surface_token_by_label.find(label); found != notes->surface_token_by_label.end())
            notes->surface_token_by_label.erase(found);
    }
    // The lock has already been released here, so a listener that looks up a note window does not
    // meet a mutex still held by this call.
    app.emit_to(kMainLabel, "note-window-closed", Json(std::string(label)));
}

// The id goes unescaped into the window label and the page's URL, so only ASCII letters, digits,
// hyphen and underscore are allowed, in 1 to 160 bytes. open_note_window_on_main does not check
// again and relies on its caller.
bool valid_note_window_id(std::string_view note_id) {
    return !note_id.empty() && note_id.size() <= kMaxNoteIdBytes && std::ranges::all_of(note_id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The same id gives the same label, which is how opening a note twice finds the existing window.
std::string note_window_label(std::string_view note_id) {
    return fmt::format("note-{}", note_id);
}

// Each member is optional and unknown keys are ignored, so an empty object is a valid layout. The
// first member of the wrong kind fails the whole read.
Result<NoteLayout> read_note_layout(const Json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, json::kExpectMap));
    NoteLayout layout;
    for (auto [key, field] : {std::pair{"x", &layout.x}, std::pair{"y", &layout.y},
                              std::pair{"width", &layout.width}, std::pair{"height", &layout.height}}) {
        auto read = read_i32(value, key);
        if (!read)
            return std::unexpected(read.error());
        *field = *read;
    }
    // Absent or null leaves pinned empty, which note_window_spec takes as true.
    if (auto pinned = value.find("pinned"); pinned != value.end() && !pinned->is_null()) {
        auto read = json::read_bool(*pinned);
        if (!read)
            return std::unexpected(read.error());
        layout.pinned = *read;
    }
    return layout;
}

platform::AuxiliaryWindowSpec note_window_spec(std::string_view note_id, const NoteLayout& layout,
                                               std::string_view surface_token) {
    platform::AuxiliaryWindowSpec spec;
    spec.label = note_window_label(note_id);
    spec.url = fmt::format("index.html?note-window=1&noteId={}&surfaceToken={}", note_id, surface_token);
    spec.title = "便签 - Quorvelle";
    // These sizes are logical and only serve to build the window; place_new_window then sets the
    // final size in physical pixels.
    spec.width = kLogicalWidth;
    spec.height = kLogicalHeight;
    spec.min_width = kLogicalMinWidth;
    spec.min_height = kLogicalMinHeight;
    spec.frame = false;
    spec.transparent = true;
    spec.shadow = false;
    spec.taskbar = true;
    spec.resizable = true;
    spec.centred = false;
    // A note is kept on top unless its layout says otherwise.
    spec.always_on_top = layout.pinned.value_or(true);
    spec.card_inset = 0;
    spec.card_radius = kCardRadius;
    return spec;
}

// Works in physical pixels and touches no window. It chooses a monitor, fits the size to that
// monitor's work area, and last moves the position so that the whole window lies inside.
Result<NotePlacement> place_note_window(const NoteLayout& layout, platform::PixelPoint at,
                                        const std::vector<platform::ScaledMonitor>& monitors,
                                        const std::optional<AnchorRect>& panel) {
    // The fallback below takes the first monitor, so the list must not be empty.
    if (monitors.empty())
        return std::unexpected(std::string(kMonitorNotReady));
    const bool beside = panel && (!layout.x || !layout.y);
    platform::PixelPoint corner{layout.x ? *layout.x : at.x, layout.y ? *layout.y : at.y};
    // The centre of the panel chooses the monitor, so a new note opens on the screen that shows
    // the panel even if the window was created on another.
    if (beside)
        corner = {saturate(panel->x + panel->width / 2), saturate(panel->y + panel->height / 2)};
    long long x = corner.x;
    long long y = corner.y;
    const auto holds = [&](const platform::ScaledMonitor& m) { return platform::contains(m.work, corner); };
    auto found = std::ranges::find_if(monitors, holds);
    // A corner that lies on no work area, as when a saved position belongs to a screen that is
    // gone, falls back to the first monitor.
    const platform::ScaledMonitor& monitor = found != monitors.end() ? *found : monitors.front();
    const double s = monitor.scale;
    const long long left = monitor.work.left, top = monitor.work.top;
    const long long work_w = std::max(0, monitor.work.width()), work_h = std::max(0, monitor.work.height());

    NotePlacement placed;
    const long long min_w = physical(kLogicalMinWidth, s), min_h = physical(kLogicalMinHeight, s);
    // A stored size is already physical and is used as it stands; only the default is scaled.
    const long long w0 = layout.width ? *layout.width : physical(kLogicalWidth, s);
    const long long h0 = layout.height ? *layout.height : physical(kLogicalHeight, s);
    // The inner max keeps the clamp bounds in order when the work area is narrower than the
    // minimum, and the outer min then lets the work area win. At scale 1.5 the minimum is 450: on
    // a work area 1920 wide a stored 200 becomes 450 and 3000 becomes 1920, while on one 400 wide
    // the result is 400.
    placed.width = std::min(work_w, std::clamp(w0, min_w, std::max(work_w, min_w)));
    placed.height = std::min(work_h, std::clamp(h0, min_h, std::max(work_h, min_h)));
    // The minimum follows the placed size down, so it cannot exceed it.
    placed.min_width = std::min(placed.width, min_w);
    placed.min_height = std::min(placed.height, min_h);
    if (beside) {
        const auto gap = static_cast<unsigned>(physical(kLogicalPanelGap, s));
        auto next_to = position_beside_anchor(*panel, monitor.work, placed.width, placed.height, gap);
        // Each axis is decided by itself: the stored coordinate first, then the place beside the
        // panel, then the corner of the work area if no such place was found.
        x = layout.x ? *layout.x : next_to ? next_to->x : left;
        y = layout.y ? *layout.y : next_to ? next_to->y : top;
    }
    // The width is at most that of the work area, so the upper bound is not below left. A stored x
    // of 1800 with a width of 540 on 0 to 1920 becomes 1380.
    placed.x = std::clamp(x, left, left + work_w - placed.width);
    placed.y = std::clamp(y, top, top + work_h - placed.height);
    return placed;
}

// True means a new window was made. False means one with this label already existed, whether it
// was brought forward or is still hidden; the layout is not applied to it.
Result<bool> open_note_window_on_main(commands::AppHandle& app, platform::AuxiliaryWindows& windows,
                                      NoteWindows& notes, std::string_view note_id, const NoteLayout& layout) {
    const std::string label = note_window_label(note_id);
    if (windows.exists(label)) {
        auto visible = windows.visible(label);
        if (!visible)
            return std::unexpected(visible.error());
        // A window still loading shows itself once its page is ready.
        if (!*visible)
            return false;
        if (auto r = windows.unminimize(label); !r)
            return std::unexpected(r.error());
        if (auto r = windows.focus(label); !r)
            return std::unexpected(r.error());
        return false;
    }
    const std::string token = util::new_record_id();
    {
        // Registered before the window is built, because its page may call note_window_ready as
        // soon as it runs and a label without an entry is refused.
        std::lock_guard lock(notes.mutex);
        notes.note_by_label.insert_or_assign(label, std::string(note_id));
        notes.surface_token_by_label.insert_or_assign(label, token);
    }
    // Nothing was built, so only the entry is taken back; after a failed placement below, the
    // window has to go as well.
    if (auto built = windows.build(note_window_spec(note_id, layout, token)); !built) {
        forget_note_window(app, label);
        return std::unexpected(built.error());
    }
    if (auto placed = place_new_window(windows, label, layout); !placed) {
        discard_new_window(app, windows, label);
        return std::unexpected(placed.error());
    }
    return true;
}

Result<> close_note_windows(commands::AppHandle& app, platform::AuxiliaryWindows& windows, NoteWindows& notes) {
    std::vector<std::string> labels;
    {
        // The labels are copied so that the loop below runs without the lock. forget_note_window
        // takes the same mutex and erases from this map, so calling it from inside this block
        // would deadlock.
        std::lock_guard lock(notes.mutex);
        for (const auto& entry : notes.note_by_label)
            labels.push_back(entry.first);
    }
    for (const std::string& label : labels) {
        // An entry whose window has already gone is still forgotten.
        if (windows.exists(label)) {
            // The first failure stops the loop. That window and those after it keep their entries,
            // so a later call tries them again.
            if (auto closed = windows.destroy(label); !closed)
                return closed;
        }
        forget_note_window(app, label);
    }
    return {};
}

commands::Command open_note_window_command() {
    // Runs on the raw argument and leaves a NoteLayout in the std::any, the type the handler asks
    // for with get_if.
    commands::RecordReader reader = [](const Json& value) -> Result<std::any> {
        auto read = read_note_layout(value);
        if (!read)
            return std::unexpected(read.error());
        return std::any(*read);
    };
    return commands::command_for("open_note_window", {{"layout", reader}})
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<NoteWindows>("noteWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            commands::AppHandle& app = context.app();
            // The account is read before and after the work on the main thread, because it can
            // change while this call waits.
            auto before = open_account(app);
            if (!before)
                return refuse(before.error());
            if (!*before)
                return refuse(std::string(kAccountDataLocked));
            const std::string& note_id = context.get<std::string>("noteId");
            if (!valid_note_window_id(note_id))
                return refuse(std::string(kNoteIdInvalid));
            NoteLayout layout;
            if (const auto* given = context.get_if<NoteLayout>("layout"))
                layout = *given;
            auto windows = context.state<platform::AuxiliaryWindows>();
            auto notes = context.state<NoteWindows>();
            // Stays empty if the main thread did not run the function, which is told apart from an
            // open that ran and failed. The lambda takes locals by reference, which holds because
            // the call waits for it.
            std::optional<Result<bool>> opened;
            app.run_on_main_and_wait(
                [&] { opened = open_note_window_on_main(app, *windows, *notes, note_id, layout); });
            if (!opened)
                return refuse("channel closed");
            auto after = open_account(app);
            // The optional ids are compared, so an account that was closed meanwhile counts as a
            // change too. This comes before the open's own result, so a switch is reported even
            // when opening also failed.
            if (!after || *before != *after) {
                // The window was made for an account that may have gone: it must not show the next one's note.
                const std::string label = note_window_label(note_id);
                // Applies to a window that was open before this call as well, since the label is
                // the same.
                app.run_on_main_and_wait([&] { discard_new_window(app, *windows, label); });
                return refuse(after ? std::string(kAccountSwitchedDuringOpen) : after.error());
            }
            if (!*opened)
                return refuse(opened->error());
            return Json(**opened);
        });
}

commands::Command note_window_ready_command() {
    return commands::command_for("note_window_ready")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            // The caller's own label is used, so a page can only show and focus its own window.
            if (auto registered = registered_note(context.app(), context.caller_label()); !registered)
                return refuse(registered.error());
            auto windows = context.state<platform::AuxiliaryWindows>();
            if (auto shown = windows->show(context.caller_label()); !shown)
                return refuse(shown.error());
            return window_command_reply(windows->focus(context.caller_label()));
        });
}

commands::Command note_window_request_command() {
    return commands::command_for("note_window_request")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto note_id = registered_note(context.app(), context.caller_label());
            if (!note_id)
                return refuse(note_id.error());
            const Json& request = context.get<Json>("request");
            // Stays null when the request is not an object or has no id, so one check below covers
            // each bad shape.
            const Json* id = nullptr;
            if (request.is_object())
                if (auto found = request.find("id"); found != request.end())
                    id = &*found;
            // The length is counted in bytes, and exactly 128 is still accepted. Nothing else in
            // the request is checked; it is passed on as it came.
            if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().size() > kMaxRequestIdBytes)
                return refuse(std::string(kNoteRequestIdInvalid));
            // The label and note id come from the caller and the registry, not from the request
            // body, and the label is what reply_note_window needs to send the answer back.
            context.app().emit_to(kMainLabel, "note-window-request",
                                  Json{{"label", context.caller_label()}, {"noteId", *note_id}, {"request", request}});
            return Json(nullptr);
        });
}

commands::Command reply_note_window_command() {
    return commands::command_for("reply_note_window").run([](commands::CommandContext& context) -> CommandResult {
        const std::string& label = context.get<std::string>("label");
        // The window may have closed since it asked; its reply is then refused instead of sent to
        // a label without an entry.
        if (auto registered = registered_note(context.app(), label); !registered)
            return refuse(registered.error());
        context.app().emit_to(label, "note-window-reply", context.get<Json>("reply"));
        return Json(nullptr);
    });
}

commands::Command close_note_windows_command() {
    return commands::command_for("close_note_windows")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<NoteWindows>("noteWindows")
        .run([](commands::CommandContext& context) -> CommandResult {
            return window_command_reply(close_note_windows(
                context.app(), *context.state<platform::AuxiliaryWindows>(), *context.state<NoteWindows>()));
        });
}

}  // namespace quorvelle::windows
