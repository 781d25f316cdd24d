#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvelle::windows {

// What the image preview shows: an inline picture (a data URL) or a stored one by id, and the ids one
// can step through.
struct NoteImagePreviewPayload {
    std::optional<std::string> image_src;
    std::string attachment_id;
    std::vector<std::string> attachment_ids;
    friend bool operator==(const NoteImagePreviewPayload&, const NoteImagePreviewPayload&) = default;
};

// Where the main panel is docked. The order is fixed: other code and the tests use the index.
enum class RailPlacement : std::uint8_t {
    Rail = 0,         // right edge, collapses to a tab strip
    RightHidden = 1,  // right edge, hides
    TopHidden = 2,
    LeftRail = 3,
    LeftHidden = 4,
    TopRail = 5,
};

// The main panel's window policy: how it may be docked, collapsed, hidden and shown, and what holds
// it open. Flags are read and written without a lock (each test reads them afresh); deadlines and
// counters are read-modify-written atomically. Times are milliseconds since the Unix epoch. `mutex`
// guards only the presentation fields below it.
struct WindowPolicy {
    std::atomic<std::uint64_t> rail_placement{0};
    std::atomic<bool> collapsed{false};
    std::atomic<bool> enabled{true};
    std::atomic<bool> auto_collapse_preference{true};
    std::atomic<bool> webview_side_rail_collapse{false};
    std::atomic<bool> suspended{false};
    std::atomic<bool> pause_edge_fullscreen{false};
    std::atomic<double> expanded_width{500};  // logical pixels, at least 360
    std::atomic<std::uint64_t> expand_hold_until_ms{0};
    std::atomic<std::uint64_t> transition_until_ms{0};
    std::atomic<std::uint32_t> open_dialogs{0};
    std::atomic<bool> avatar_picker_hold{false};
    std::atomic<bool> settings_panel_hold{false};
    std::atomic<bool> dialog_hold{false};
    std::atomic<bool> settings_window_open{false};
    std::atomic<bool> export_active{false};
    std::atomic<bool> export_window_open{false};
    std::atomic<bool> editor_open{false};
    std::atomic<bool> editor_close_grace{false};
    // The to-do editor's latest payload, any JSON value; its own lock, held only to copy or replace it.
    std::mutex editor_payload_mutex;
    nlohmann::json editor_payload;
    std::atomic<bool> preview_open{false};
    std::atomic<bool> preview_keeps_panel_open{false};
    std::atomic<bool> preview_ready{false};
    std::atomic<std::uint64_t> preview_generation{0};  // every request counts, so late checks see they are stale
    std::mutex preview_mutex;                          // guards only `preview_payload`
    std::optional<NoteImagePreviewPayload> preview_payload;
    std::atomic<bool> main_hidden{false};
    std::atomic<bool> always_on_top{true};
    std::atomic<bool> surface_configured{false};
    std::atomic<bool> surface_acknowledged{false};
    std::atomic<bool> login_required{true};
    std::atomic<bool> activation_pending{false};
    std::atomic<std::uint64_t> surface_generation{0};
    std::atomic<std::uint64_t> privacy_surface_token{0};
    std::atomic<std::uint8_t> skip_taskbar_state{0};  // 0 never set, 1 false, 2 true
    // The rail's two settings: the interface scale (100 to 200) and the side rail's width (0 automatic,
    // else 42 to 144 logical pixels).
    std::atomic<std::uint32_t> ui_scale_percent{100};
    std::atomic<std::uint32_t> side_rail_width_setting{0};

    std::mutex mutex;
    bool hidden_at_start = false;
    bool hidden_by_panel = false;  // the panel's own hide, cleared by the login presentation
    std::optional<std::string> saved_tab_state;
    bool surface_shown = false;
    std::uint64_t presentations = 0;
};

// The open note windows: note id by window label. The lock is held only to read or change the map,
// never across a window operation or an emit.
struct NoteWindows {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> note_by_label;
    // The one format-surface token the native side issued to each registered window.
    std::map<std::string, std::string, std::less<>> surface_token_by_label;
};

// The calendar page's popup: whether one is open, a counter of every change of that, and which window
// had the focus when it opened, so that closing it can give it back.
struct CalendarPopupFocus {
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> open{false};
    std::mutex mutex;
    std::optional<std::string> previous_label;
};

}  // namespace quorvelle::windows
