/*
 * Runs the one window that shows a note's or to-do's picture at full size. A show request is
 * checked first, then on the main thread the window is built if needed, its payload is stored in
 * `WindowPolicy`, and the window is kept hidden while the page is told of the change. The page
 * reads the payload back and reports ready, and only then does the window appear; a watchdog
 * closes the request if that report never comes. Open, ready and generation flags in
 * `WindowPolicy` tie these steps together, and the generation lets late timers recognise a request
 * that has been replaced.
 */
#include "commands/command_catalogue.h"
#include "windows/image_preview.h"

#include <cmath>
#include <mutex>
#include <unordered_set>

#include "notes/attachment_owners.h"
#include "notes/image_reads.h"
#include "notes/note_uploads.h"
#include "platform/window_system.h"
#include "privacy/privacy_layer.h"
#include "windows/auxiliary_placement.h"
#include "windows/export_window.h"
#include "windows/presentation.h"
#include "windows/window_policy.h"

namespace quorvelle::windows {

namespace {

using commands::CommandResult;
using commands::Json;

constexpr double kPreviewWidth = 820;
constexpr double kPreviewHeight = 620;
constexpr double kPreviewMinWidth = 320;
constexpr double kPreviewMinHeight = 240;
// No prefix is the start of another, so a source matches one of them at most.
constexpr std::string_view kDataUrlPrefixes[] = {"data:image/png;base64,", "data:image/jpeg;base64,",
                                                 "data:image/webp;base64,"};

CommandResult fail(std::string text) {
    return std::unexpected(commands::Reply(Json(std::move(text))));
}

CommandResult reply(const Result<>& result) {
    if (!result)
        return fail(result.error());
    return Json(nullptr);
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The event's form of the payload. A null `imageSrc` means the request carried no inline picture,
// only the attachment id.
Json payload_json(const NoteImagePreviewPayload& payload) {
    return Json{{"imageSrc", payload.image_src ? Json(*payload.image_src) : Json(nullptr)},
                {"attachmentId", payload.attachment_id},
                {"attachmentIds", payload.attachment_ids}};
}

// The state is cleared before it is emitted, so listeners are told the preview is closed.
void close_after_failure(commands::AppHandle& app, WindowPolicy& policy) {
    clear_image_preview_state(policy);
    emit_image_preview_state(app, policy);
}

// Picks the monitor of the main window, or the fallback monitor when there is no main window or
// its monitor can't be read. With neither, the window keeps its present place and size.
void place_preview(platform::AuxiliaryWindows& windows) {
    std::optional<platform::ScaledMonitor> monitor;
    if (windows.exists(kMainLabel))
        if (auto current = windows.current_monitor(kMainLabel); current && *current)
            monitor = **current;
    if (!monitor)
        monitor = fallback_monitor(windows);
    if (!monitor)
        return;
    const PreviewPlacement at = preview_placement(*monitor);
    // The same scale rule as in `preview_placement`, so limits and size agree. The limits are
    // divided back to logical pixels while size and position stay physical: a work area 1920 wide
    // at scale 1.5 allows 1536 physical, so the maximum width passed is 1024.
    const double s = monitor->scale > 0 && std::isfinite(monitor->scale) ? monitor->scale : 1.0;
    // A failed step leaves the window where and as big as it was; the picture still opens.
    (void)windows.set_size_constraints(kImagePreviewWindow, kPreviewMinWidth, kPreviewMinHeight,
                                       std::floor(monitor->work.width() * 0.8) / s,
                                       std::floor(monitor->work.height() * 0.8) / s);
    (void)windows.set_inner_size(kImagePreviewWindow, at.width, at.height);
    (void)windows.set_position(kImagePreviewWindow, at.x, at.y);
}

// Gives up on a request whose page never reported ready: the window stays hidden and the state closes.
void arm_ready_watchdog(commands::AppHandle& app, std::uint64_t generation) {
    // Without a window system there is no watchdog, and the request simply waits for its page. The
    // callback holds `app` by reference, so `app` must outlive the timer; the generation is copied
    // so that it still names this request when the timer fires.
    auto desktop = app.states().get<platform::WindowSystem>();
    if (!desktop)
        return;
    (void)desktop->set_timer(kImagePreviewWindow, kPreviewWatchdogTimer, kPreviewReadyWatchdogMs,
                             [&app, generation] {
                                 // Stopped first, so that the watchdog acts once per arming
                                 // whatever the checks below decide.
                                 if (auto d = app.states().get<platform::WindowSystem>())
                                     d->kill_timer(kImagePreviewWindow, kPreviewWatchdogTimer);
                                 auto policy = app.states().get<WindowPolicy>();
                                 // Nothing to give up on when the preview was closed, its page has
                                 // reported ready, or a newer request has raised the generation.
                                 if (!policy || !policy->preview_open || policy->preview_ready ||
                                     policy->preview_generation != generation)
                                     return;
                                 if (auto windows = app.states().get<platform::AuxiliaryWindows>();
                                     windows && windows->exists(kImagePreviewWindow))
                                     (void)windows->hide(kImagePreviewWindow);
                                 close_after_failure(app, *policy);
                             });
}

// Steps 6 to 11 of a request, on the main thread.
Result<> present_preview(commands::AppHandle& app, platform::AuxiliaryWindows& windows, WindowPolicy& policy,
                         NoteImagePreviewPayload payload) {
    // Checked before any state changes, so a missing window leaves the previous request's payload
    // and flags as they were.
    if (!windows.exists(kImagePreviewWindow))
        return std::unexpected(std::string(kPreviewWindowMissing));
    // Serialised before the payload is moved into the policy below; afterwards the local copy
    // would be empty.
    const Json change = payload_json(payload);
    {
        // The mutex covers only the payload, which `get_note_image_preview_payload` reads under
        // the same lock. It is released before the events go out, so a listener asking for the
        // payload is not blocked by this scope.
        std::lock_guard lock(policy.preview_mutex);
        policy.preview_payload = std::move(payload);
    }
    // Even if the previous picture was already on screen, this request must earn its own ready
    // report; otherwise the watchdog would take the old report for the new one.
    policy.preview_ready = false;
    policy.preview_open = true;
    policy.preview_keeps_panel_open = true;
    // From here on, watchdog and focus timers started for an earlier request find a different
    // generation and do nothing.
    const std::uint64_t generation = ++policy.preview_generation;
    emit_image_preview_state(app, policy);
    // The old picture is never seen under the new request: the page shows the window when it loads.
    if (auto hidden = windows.hide(kImagePreviewWindow); !hidden) {
        // The flags already say open and were announced as such, so a failed hide has to take them
        // back and announce that too.
        close_after_failure(app, policy);
        return hidden;
    }
    place_preview(windows);
    // Sent only once the payload is stored and the window is hidden and placed, because the page
    // may answer at once by reading the payload and reporting ready.
    app.emit_to(kImagePreviewWindow, "note-image-preview-change", change);
    arm_ready_watchdog(app, generation);
    return {};
}

// Looks the store's state up at run time rather than declaring it on the command, so a missing one
// becomes this message. Requests with an inline picture never come here and need no store.
Result<> access_for(commands::CommandContext& context, std::string_view id) {
    auto state = context.app().states().get<commands::AppState>();
    if (!state)
        return std::unexpected(std::string("数据存储暂时不可用"));
    return check_preview_access(*state, id);
}

}  // namespace

// The size here is the one the window is created with; `place_preview` fits it to the monitor on
// each request. The owner is set only when the main window exists, as there is otherwise no window
// to name.
platform::AuxiliaryWindowSpec image_preview_window_spec(bool main_exists) {
    platform::AuxiliaryWindowSpec spec{.label = std::string(kImagePreviewWindow),
                                       .url = "index.html?note-image-preview=1",
                                       .title = "查看图片 - Quorvelle",
                                       .width = kPreviewWidth,
                                       .height = kPreviewHeight,
                                       .min_width = kPreviewMinWidth,
                                       .min_height = kPreviewMinHeight,
                                       .frame = true,
                                       .transparent = false,
                                       .shadow = true,
                                       .taskbar = true,
                                       .always_on_top = false,
                                       .resizable = true,
                                       .centred = true,
                                       .minimisable = true,
                                       .maximisable = false};
    if (main_exists)
        spec.owner = std::string(kMainLabel);
    return spec;
}

Result<> build_image_preview_window(platform::AuxiliaryWindows& windows) {
    return ensure_auxiliary_window(windows, image_preview_window_spec(windows.exists(kMainLabel)));
}

// Checks run from cheap to costly: prefix, text length, decoding, then decoded size. The decoded
// bytes are dropped; only the verdict is used.
Result<> check_preview_image_src(std::string_view src) {
    std::string_view base64;
    for (std::string_view prefix : kDataUrlPrefixes)
        if (src.starts_with(prefix))
            base64 = src.substr(prefix.size());
    // A null data pointer means that no prefix matched. A matching prefix with nothing after it
    // gives an empty view whose pointer is not null, so that case goes on to the decoder.
    if (base64.data() == nullptr)
        return std::unexpected(std::string(kPreviewBadFormat));
    // Bounds the work before decoding. A picture of exactly 2,097,152 bytes needs 2,796,204 base64
    // characters and still fits under 2,800,000.
    if (base64.size() > kPreviewMaxBase64Chars)
        return std::unexpected(std::string(kPreviewTooLarge));
    auto bytes = notes::decode_base64_image_data(base64);
    if (!bytes)
        return std::unexpected(bytes.error());
    // Still needed after the length check: 2,800,000 characters can decode to 2,100,000 bytes, a
    // little over the limit.
    if (bytes->size() > kPreviewMaxBytes)
        return std::unexpected(std::string(kPreviewTooLarge));
    return {};
}

bool is_preview_attachment_id(std::string_view id) {
    return id.size() == 32 && std::ranges::all_of(id, hex_digit);
}

// Keeps the order of first appearance. Ids are compared as text, so the same digits in another
// letter case count as a different id. `shown` is not checked here; the show command has already
// done so.
std::vector<std::string> clean_preview_siblings(const std::vector<std::string>& ids, std::string_view shown) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    std::size_t valid = 0;
    for (const std::string& id : ids) {
        if (!is_preview_attachment_id(id))
            continue;
        // Repeats count towards the limit, malformed ids don't: 100 copies of one id followed by a
        // second id yield only the first.
        if (++valid > kPreviewMaxSiblings)
            break;
        if (seen.insert(id).second)
            kept.push_back(id);
    }
    // Also covers a shown id that stood beyond the cut-off, so the list can hold 101 entries.
    if (!seen.contains(std::string(shown)))
        kept.emplace_back(shown);
    return kept;
}

// The store guard is held to the end, so every check here runs under the same lock. To-do pictures
// are tried first; any other id is looked up as a note's attachment.
Result<> check_preview_access(commands::AppState& state, std::string_view id) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(guard.error());
    // Must come before the note check below, so that an idle time-out that is already due counts
    // against this request. Its own result is ignored because the unlock check decides.
    store::Store& store = guard->store();
    (void)state.privacy().enforce_privacy_idle_lock(store.privacy());
    if (notes::todo_image_exists(store, id)) {
        // A picture whose to-do or step let go of it is as good as gone to the viewer.
        if (!notes::todo_image_owner({store, state.privacy(), notes::unavailable_protection()}, id, true))
            return std::unexpected(std::string(notes::kTodoImageMissing));
        return {};
    }
    // Finds the note's category from the attachment id, as the privacy check works on the category
    // and not on the picture.
    auto note = notes::note_attachment_category(store, id);
    if (!note)
        return std::unexpected(note.error());
    return privacy::ensure_note_unlocked(store.privacy(), *note);
}

// Centres the window in the work area after scaling its preferred size and capping each side on
// its own. A 1920 by 1040 work area at scale 1.5 wants 1230 by 930, is capped to 1230 by 832, and
// lands 345 from the left and 104 from the top.
PreviewPlacement preview_placement(const platform::ScaledMonitor& monitor) {
    const double s = monitor.scale > 0 && std::isfinite(monitor.scale) ? monitor.scale : 1.0;
    // A work area with negative extent counts as zero, which gives a zero size instead of a
    // negative one.
    const long long W = std::max<long long>(monitor.work.width(), 0);
    const long long H = std::max<long long>(monitor.work.height(), 0);
    const auto max_w = static_cast<long long>(std::floor(double(W) * 0.8));
    const auto max_h = static_cast<long long>(std::floor(double(H) * 0.8));
    const long long w = std::min(round_half_away(kPreviewWidth * s), max_w);
    const long long h = std::min(round_half_away(kPreviewHeight * s), max_h);
    return {monitor.work.left + (W < w ? 0 : (W - w) / 2), monitor.work.top + (H < h ? 0 : (H - h) / 2), w, h};
}

// A closed preview never reports that it keeps the panel open, whatever the stored flag says.
PreviewStatus preview_status(const WindowPolicy& policy) {
    const bool open = policy.preview_open;
    return {open, open && policy.preview_keeps_panel_open};
}

Json preview_status_json(const WindowPolicy& policy) {
    const PreviewStatus status = preview_status(policy);
    return Json{{"open", status.open}, {"keepsPanelOpen", status.keeps_panel_open}};
}

// Joins the members by hand, so their order doesn't depend on how the Json type orders keys; each
// value is still dumped by the library, which does the quoting and escaping.
std::string preview_payload_text(const NoteImagePreviewPayload& payload) {
    const Json src = payload.image_src ? Json(*payload.image_src) : Json(nullptr);
    return "{\"imageSrc\":" + src.dump() + ",\"attachmentId\":" + Json(payload.attachment_id).dump() +
           ",\"attachmentIds\":" + Json(payload.attachment_ids).dump() + "}";
}

// The flags are set without the lock, which guards only the payload. The generation stays as it
// is: timers still pending see that the preview is no longer open and stop there.
void clear_image_preview_state(WindowPolicy& policy) {
    policy.preview_keeps_panel_open = false;
    policy.preview_open = false;
    policy.preview_ready = false;
    std::lock_guard lock(policy.preview_mutex);
    policy.preview_payload.reset();
}

void emit_image_preview_state(commands::AppHandle& app, const WindowPolicy& policy) {
    app.emit("note-image-preview-state", preview_status_json(policy));
}

void close_image_preview(commands::AppHandle& app, platform::AuxiliaryWindows& windows, WindowPolicy& policy) {
    if (windows.exists(kImagePreviewWindow))
        (void)windows.hide(kImagePreviewWindow);
    // Read before the state is cleared, as clearing resets both flags. The hold on the panel is
    // likewise taken first, so it is in place before the listeners hear of the closing.
    const bool back = policy.preview_open && policy.preview_keeps_panel_open;
    if (back)
        hold_panel_expanded(policy, kPreviewReturnHoldMs, window_clock_ms(app));
    clear_image_preview_state(policy);
    app.emit("note-image-preview-closed", Json{{"returnToPanel", back}});
    emit_image_preview_state(app, policy);
}

commands::Command show_note_image_preview_command() {
    return commands::command_for("show_note_image_preview")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            // A missing `imageSrc` selects a stored picture, which must pass the access check; an
            // inline one is checked for format and size instead.
            const std::string* src = context.get_if<std::string>("imageSrc");
            const auto& id = context.get<std::string>("attachmentId");
            const auto& ids = context.get<std::vector<std::string>>("attachmentIds");
            if (src == nullptr) {
                if (auto allowed = access_for(context, id); !allowed)
                    return fail(allowed.error());
            } else if (auto checked = check_preview_image_src(*src); !checked) {
                return fail(checked.error());
            }
            if (!is_preview_attachment_id(id))
                return fail(std::string(kPreviewBadId));
            // The id is known to be well formed by now, which `clean_preview_siblings` relies on
            // when it appends the shown id.
            NoteImagePreviewPayload payload{src ? std::optional<std::string>(*src) : std::nullopt, id,
                                            clean_preview_siblings(ids, id)};

            auto& app = context.app();
            auto windows = context.state<platform::AuxiliaryWindows>();
            auto policy = context.state<WindowPolicy>();
            bool existed = false;
            // This error stands if the main thread never runs the step, so a skipped step is
            // reported as a failure. The lambda may capture locals by reference because the call
            // waits for it.
            Result<> built = std::unexpected(std::string("channel closed"));
            app.run_on_main_and_wait([&] {
                // Read in the same main-thread step as the build, before it, since afterwards the
                // window exists either way.
                existed = windows->exists(kImagePreviewWindow);
                built = build_image_preview_window(*windows);
            });
            if (!built)
                return fail(built.error());
            // The privacy lock may have engaged while the window was being made.
            if (!existed && src == nullptr)
                if (auto allowed = access_for(context, id); !allowed)
                    return fail(allowed.error());
            Result<> shown = std::unexpected(std::string("channel closed"));
            // The payload is moved out here, so it can't be used after this call.
            app.run_on_main_and_wait([&] { shown = present_preview(app, *windows, *policy, std::move(payload)); });
            return reply(shown);
        });
}

commands::Command note_image_preview_ready_command() {
    return commands::command_for("note_image_preview_ready")
        .state<platform::AuxiliaryWindows>("auxiliaryWindows")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            // Only the preview's own page may report ready; a call from another window would
            // otherwise show a picture that hasn't loaded.
            if (context.caller_label() != kImagePreviewWindow)
                return fail(std::string(kPreviewWrongWindow));
            auto windows = context.state<platform::AuxiliaryWindows>();
            auto policy = context.state<WindowPolicy>();
            // The preview was closed while its page was loading. This counts as success, and the
            // window stays hidden.
            if (!policy->preview_open)
                return Json(nullptr);
            Result<> shown = std::unexpected(std::string("channel closed"));
            context.app().run_on_main_and_wait([&] {
                shown = windows->show(kImagePreviewWindow);
                // Ready is set only after both show and focus succeed, which is what makes the
                // watchdog do nothing. If either fails, the state is closed and the error goes
                // back to the page.
                if (shown)
                    shown = windows->focus(kImagePreviewWindow);
                if (!shown)
                    close_after_failure(context.app(), *policy);
                else
                    policy->preview_ready = true;
            });
            return reply(shown);
        });
}

commands::Command get_note_image_preview_payload_command() {
    return commands::command_for("get_note_image_preview_payload")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto policy = context.state<WindowPolicy>();
            // Held until the text is built, so a new request can't replace the payload halfway
            // through. After a close there is no payload and the answer is null.
            std::lock_guard lock(policy->preview_mutex);
            if (!policy->preview_payload)
                return Json(nullptr);
            return commands::Reply::ready(preview_payload_text(*policy->preview_payload));
        });
}

commands::Command note_image_preview_status_command() {
    return commands::command_for("note_image_preview_status")
        .state<WindowPolicy>("policy")
        .run([](commands::CommandContext& context) -> CommandResult {
            // The same object that the "note-image-preview-state" event carries, for a page that
            // asks instead of listening.
            return preview_status_json(*context.state<WindowPolicy>());
        });
}

}  // namespace quorvelle::windows
