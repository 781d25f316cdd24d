#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quorvelle::windows {

// The main panel's window policy: docking, presentation and the hidden start. Read and changed under
// `mutex` by the presentation commands and the edge-docking thread.
struct WindowPolicy {
    std::mutex mutex;
    double expanded_width = 500;  // at least 360
    bool auto_collapse = true;
    bool always_on_top = true;
    bool hidden_at_start = false;
    bool hidden_by_panel = false;  // the panel's own hide, cleared by the login presentation
    std::optional<std::string> saved_tab_state;
    bool surface_configured = false;
    bool login_required = true;
    bool surface_shown = false;
    bool transitioning = false;
    bool activation_pending = false;
    std::uint64_t presentations = 0;
};

// The open note windows: window label by note id.
struct NoteWindows {
    std::mutex mutex;
    std::map<std::string, std::string> label_by_note;
};

// Which window had the focus when the calendar popup opened, so that closing it can give it back.
struct CalendarPopupFocus {
    std::mutex mutex;
    std::optional<std::string> previous_label;
};

}  // namespace quorvelle::windows
