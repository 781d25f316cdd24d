/*
 * Turns close requests, destructions and focus changes into state updates, messages to other
 * windows and hides. route_window_event looks up the shared states by type on each call and copes
 * with one that is not registered. Steps that concern more than one label come first, then the
 * label branches, each of which ends in its own return. True comes back only for a close request,
 * which the branch has then answered itself; a destruction or focus change yields false.
 */
#include "commands/command_catalogue.h"
#include "windows/window_events.h"

#include "platform/auxiliary_windows.h"
#include "platform/tray_control.h"
#include "platform/window_system.h"
#include "windows/app_quit.h"
#include "windows/calendar_desktop.h"
#include "windows/dock_geometry.h"
#include "windows/edge_docking.h"
#include "windows/export_window.h"
#include "windows/image_preview.h"
#include "windows/image_preview_focus.h"
#include "windows/note_windows.h"
#include "windows/presentation.h"
#include "windows/quick_add_window.h"
#include "windows/settings_window.h"
#include "windows/shared_window_states.h"
#include "windows/todo_editor_window.h"

namespace quorvelle::windows {

namespace {

constexpr std::string_view kCalendarLabel = "calendar";
constexpr std::string_view kImagePreviewLabel = kImagePreviewWindow;

bool closing(WindowEventKind e) {
    return e == WindowEventKind::CloseRequested || e == WindowEventKind::Destroyed;
}

// The exchange lets one caller through per opening: a close request that finds the popup open
// sends both messages, and the Destroyed that follows finds false and sends nothing. The
// generation moves with the dismissal, so a value read earlier no longer matches.
void dismiss_calendar_popup(commands::AppHandle& app) {
    auto popup = app.states().get<CalendarPopupFocus>();
    if (!popup || !popup->open.exchange(false))
        return;
    ++popup->generation;
    app.emit_to(kCalendarLabel, "calendar-dismiss-overlays", nullptr);
    app.emit_to(kMainLabel, "calendar-command", commands::Json{{"kind", "dismiss-editor"}});
}

void release_pending_hold(commands::AppHandle& app, WindowPolicy& policy) {
    auto desktop = app.states().get<platform::WindowSystem>();
    auto dock = app.states().get<DockState>();
    if (!desktop || !dock)
        return;
    check_pending_panel_request(Docking{*desktop, policy, *dock}, app);
}

}  // namespace

bool route_window_event(commands::AppHandle& app, std::string_view label, WindowEventKind event) {
    auto policy = app.states().get<WindowPolicy>();
    if (label == kCalendarLabel && closing(event))
        dismiss_calendar_popup(app);
    // Must stay above the label branches: they return early, and focus has to be followed across
    // all windows, not just the preview.
    if (policy)
        track_preview_focus(app, *policy, event);
    if (policy && label == kImagePreviewLabel && closing(event)) {
        // Destroyed clears the state before emitting it, and returns false because no window is
        // left to keep. A close request is refused instead, and close_image_preview decides what
        // happens.
        if (event == WindowEventKind::Destroyed) {
            clear_image_preview_state(*policy);
            emit_image_preview_state(app, *policy);
            return false;
        }
        if (auto windows = app.states().get<platform::AuxiliaryWindows>())
            close_image_preview(app, *windows, *policy);
        return true;
    }
    if (policy) {
        if (label == kSettingsLabel && event == WindowEventKind::Destroyed) {
            // A close request for this window is let through further down, so the flag falls only
            // at Destroyed, once the window is really gone.
            policy->settings_window_open = false;
            app.emit_to(kMainLabel, "settings-window-closed", nullptr);
        } else if (event == WindowEventKind::FocusLost) {
            release_pending_hold(app, *policy);
        }
    }
    if (label == kMainLabel) {
        if (event == WindowEventKind::CloseRequested) {
            request_app_quit(app);
            return true;
        }
        if (event == WindowEventKind::FocusGained) {
            if (auto tray = app.states().get<platform::TrayControl>())
                tray->set_tray_blinking(false);
        } else if (event == WindowEventKind::FocusLost && policy && policy->editor_close_grace &&
                   !policy->editor_open) {
            // auto_collapse_held counts this grace as a hold, so it ends when the main window
            // loses focus with the editor closed. While editor_open is set, the grace stays.
            policy->editor_close_grace = false;
        }
        return false;
    }
    if (label == kSettingsLabel)
        return false;
    // Without a WindowPolicy the preview's Destroyed gets past its own branch above; the second
    // test keeps it from being forgotten as a note here.
    if (label.starts_with("note-") && label != kImagePreviewLabel) {
        if (event == WindowEventKind::Destroyed)
            forget_note_window(app, label);
        return false;
    }
    if (label == kCalendarLabel) {
        // A close request only leaves the desktop layer; the false below lets the close go on, and
        // "main" is told at Destroyed.
        if (auto desktop = app.states().get<CalendarDesktop>()) {
            if (event == WindowEventKind::Destroyed)
                desktop->window_destroyed();
            else if (event == WindowEventKind::CloseRequested)
                desktop->exit_desktop_layer();
        }
        if (event == WindowEventKind::Destroyed)
            app.emit_to(kMainLabel, "calendar-window-destroyed", nullptr);
        return false;
    }
    if (label == kExportLabel && event == WindowEventKind::CloseRequested) {
        auto windows = app.states().get<platform::AuxiliaryWindows>();
        // hide_export needs the policy; without one the window is still hidden. A failed hide is
        // ignored, as the close is refused either way.
        if (windows && policy)
            (void)hide_export(*windows, *policy, window_clock_ms(app));
        else if (windows)
            (void)windows->hide(kExportLabel);
        return true;
    }
    // Neither is ever destroyed by the user: a close only hides (the editor may step back instead).
    if (label == kQuickAddLabel && event == WindowEventKind::CloseRequested) {
        if (auto windows = app.states().get<platform::AuxiliaryWindows>())
            (void)windows->hide(kQuickAddLabel);
        return true;
    }
    if (label == kTodoEditorLabel && event == WindowEventKind::CloseRequested) {
        auto windows = app.states().get<platform::AuxiliaryWindows>();
        if (windows && policy)
            close_todo_editor(app, *windows, *policy);
        return true;
    }
    return false;
}

commands::Command set_calendar_popup_open_command() {
    return commands::command_for("set_calendar_popup_open")
        .state<CalendarPopupFocus>("popup")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto popup = context.state<CalendarPopupFocus>();
            popup->open = context.get<bool>("open");
            // Rises on every call, even when `open` keeps its value, so two openings in a row can
            // be told apart.
            ++popup->generation;
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::windows
