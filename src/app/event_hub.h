#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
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

// The longest event name a page may use; our own names stay below 40 characters.
inline constexpr std::size_t kMaxEventNameLength = 256;
// Listeners one window may hold at a time; a page of ours needs a few dozen.
inline constexpr std::size_t kMaxListenersPerWindow = 1000;

// The listeners of every window, by label and event. An event reaches a window only while its page
// listens to it. Used on the main thread only.
class EventHub {
  public:
    // Hands one event to the page of the window with that label.
    using Deliver =
        std::function<void(std::string_view label, std::string_view event, const std::string& payload_json)>;

    explicit EventHub(Deliver deliver);

    // A fresh listener id, unique for the whole run; refused when the window holds
    // kMaxListenersPerWindow listeners already.
    [[nodiscard]] Result<std::uint32_t> listen(std::string_view label, std::string_view event);
    // Ends one listener; unknown ids are ignored.
    void unlisten(std::string_view label, std::string_view event, std::uint32_t id);
    [[nodiscard]] bool listens(std::string_view label, std::string_view event) const;

    // To every window that listens.
    void emit(std::string_view event, const nlohmann::json& payload);
    // To the window `label` when it listens.
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);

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
