#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvelle::app {

// Event names the pages may use: letters, digits, "-", "/", ":" and "_".
[[nodiscard]] bool is_valid_event_name(std::string_view event);

// Events that only the native side sends: the window events ("window:moved", "window:close-requested",
// …). Pages listen to them and may not send them.
inline constexpr std::string_view kNativeEventPrefix = "window:";
[[nodiscard]] inline bool is_native_event(std::string_view event) {
    return event.starts_with(kNativeEventPrefix);
}

// The events of the note-window relay. Requests, replies and closings travel only as the native side
// relays them; the panel's pushes go from "main" to one note window.
inline constexpr std::string_view kNoteWindowRequestEvent = "note-window-request";
inline constexpr std::string_view kNoteWindowReplyEvent = "note-window-reply";
inline constexpr std::string_view kNoteWindowClosedEvent = "note-window-closed";
inline constexpr std::string_view kNoteWindowStateEvent = "note-window-state";
inline constexpr std::string_view kNoteWindowUnavailableEvent = "note-window-unavailable";
inline constexpr std::string_view kNoteWindowFlushEvent = "note-window-flush";
inline constexpr std::string_view kRelayEventRefused = "便签窗口消息只能由程序转发";
inline constexpr std::string_view kNotePushRefused = "仅主面板可向独立便签推送便签状态";

// Why a page may not send `event` to `target` (none: to every window that listens), or none. A pushed
// event needs `is_note_window(target)`.
[[nodiscard]] std::optional<std::string> page_event_refusal(std::string_view event, std::string_view sender,
                                                            std::optional<std::string_view> target,
                                                            const std::function<bool(std::string_view)>& is_note_window);

// The sender of an event the native side sends itself.
inline constexpr std::string_view kNativeSender = "";

// The longest event name a page may use; our own names stay below 40 characters.
inline constexpr std::size_t kMaxEventNameLength = 256;
// Listeners one window may hold at a time; a page of ours needs a few dozen.
inline constexpr std::size_t kMaxListenersPerWindow = 1000;

// The listeners of every window, by label and event. An event reaches a window only while its page
// listens to it. Used on the main thread only.
class EventHub {
  public:
    // Hands one event to the page of the window with that label, naming the window that sent it
    // (kNativeSender for the native side).
    using Deliver = std::function<void(std::string_view label, std::string_view event,
                                       const std::string& payload_json, std::string_view sender)>;

    explicit EventHub(Deliver deliver);

    // A fresh listener id, unique for the whole run; refused when the window holds
    // kMaxListenersPerWindow listeners already.
    [[nodiscard]] Result<std::uint32_t> listen(std::string_view label, std::string_view event);
    // Ends one listener; unknown ids are ignored.
    void unlisten(std::string_view label, std::string_view event, std::uint32_t id);
    [[nodiscard]] bool listens(std::string_view label, std::string_view event) const;

    // To every window that listens.
    void emit(std::string_view event, const nlohmann::json& payload, std::string_view sender = kNativeSender);
    // To the window `label` when it listens.
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload,
                 std::string_view sender = kNativeSender);

    // A window went away: its listeners go with it.
    void forget_window(std::string_view label);

  private:
    Deliver deliver_;
    std::uint32_t next_id_ = 1;
    std::map<std::string, std::map<std::string, std::set<std::uint32_t>, std::less<>>, std::less<>>
        listeners_;
};

// The JSON text of a value; text that is not UTF-8 is replaced rather than refused.
[[nodiscard]] std::string json_text(const nlohmann::json& value);

}  // namespace quorvelle::app
