/*
 * Keeps the flag that says whether the panel stays open in step with where the focus goes while a
 * preview is open. A gain sets it directly; a loss starts a short timer whose callback looks at
 * the foreground window.
 */
#include "windows/image_preview_focus.h"

#include "platform/window_system.h"
#include "windows/image_preview.h"

namespace quorvelle::windows {

namespace {

// `exchange` hands back the old value, so the state is emitted only on a real change.
void set_keeps_panel_open(commands::AppHandle& app, WindowPolicy& policy, bool value) {
    if (policy.preview_keeps_panel_open.exchange(value) != value)
        emit_image_preview_state(app, policy);
}

}  // namespace

void track_preview_focus(commands::AppHandle& app, WindowPolicy& policy, WindowEventKind event) {
    if (!policy.preview_open)
        return;
    if (event == WindowEventKind::FocusGained) {
        set_keeps_panel_open(app, policy, true);
        return;
    }
    if (event != WindowEventKind::FocusLost)
        return;
    auto desktop = app.states().get<platform::WindowSystem>();
    if (!desktop)
        return;
    // Copied into the callback, so a loss seen under one request can't decide the flag for the
    // next.
    const std::uint64_t generation = policy.preview_generation;
    (void)desktop->set_timer(kImagePreviewWindow, kPreviewFocusTimer, kPreviewFocusCheckMs, [&app, generation] {
        if (auto d = app.states().get<platform::WindowSystem>())
            d->kill_timer(kImagePreviewWindow, kPreviewFocusTimer);
        if (auto policy = app.states().get<WindowPolicy>())
            check_preview_focus(app, *policy, generation);
    });
}

void check_preview_focus(commands::AppHandle& app, WindowPolicy& policy, std::uint64_t generation) {
    if (!policy.preview_open || policy.preview_generation != generation)
        return;
    auto desktop = app.states().get<platform::WindowSystem>();
    if (!desktop)
        return;
    const auto foreground = desktop->foreground();
    // With no known foreground window, the flag keeps its last value.
    if (!foreground || *foreground == 0)
        return;
    // The window directory knows only this program's windows: a label means the window is ours.
    auto facts = desktop->window_facts(*foreground);
    if (!facts)
        return;
    set_keeps_panel_open(app, policy, !facts->label.empty());
}

}  // namespace quorvelle::windows
