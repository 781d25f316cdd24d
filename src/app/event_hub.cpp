/*
 * Keeps a table from window label to event name to listener ids, and hands an event to a window
 * only when that table has an entry for it. Payloads become JSON text just before delivery,
 * through the callback given at construction. The free functions check event names and decide
 * which events a page may send; the hub itself calls neither check, so callers must do so first.
 */
#include "app/event_hub.h"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

#include "util/result.h"

namespace quorvelle::app {

bool is_valid_event_name(std::string_view event) {
    return !event.empty() && std::ranges::all_of(event, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

// Compact output without ASCII escaping; the replace handler matters because dump() throws on
// invalid UTF-8 by default.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A state push from "main" to a note window passes; the same push without a target, or from
// another sender, is refused before is_note_window is called.
std::optional<std::string> page_event_refusal(std::string_view event, std::string_view sender,
                                              std::optional<std::string_view> target,
                                              const std::function<bool(std::string_view)>& is_note_window) {
    if (event == kNoteWindowRequestEvent || event == kNoteWindowReplyEvent || event == kNoteWindowClosedEvent)
        return std::string(kRelayEventRefused);
    if (event == kNoteWindowStateEvent || event == kNoteWindowUnavailableEvent || event == kNoteWindowFlushEvent) {
        if (sender != "main" || !target || !is_note_window(*target))
            return std::string(kNotePushRefused);
    }
    return std::nullopt;
}

EventHub::EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

Result<std::uint32_t> EventHub::listen(std::string_view label, std::string_view event) {
    auto window = listeners_.try_emplace(std::string(label)).first;
    std::size_t held = 0;
    // The limit counts ids over all events of the window, so repeated listens to one event count
    // separately.
    for (const auto& [name, ids] : window->second)
        held += ids.size();
    if (held >= kMaxListenersPerWindow)
        return std::unexpected(
            fmt::format("a window may hold at most {} event listeners", kMaxListenersPerWindow));
    const std::uint32_t id = next_id_++;
    window->second[std::string(event)].insert(id);
    return id;
}

void EventHub::unlisten(std::string_view label, std::string_view event, std::uint32_t id) {
    auto window = listeners_.find(label);
    if (window == listeners_.end())
        return;
    auto ids = window->second.find(event);
    if (ids == window->second.end())
        return;
    ids->second.erase(id);
    // Emptied entries must go, since listens() and emit() test only whether the event key exists,
    // not whether its set holds ids.
    if (ids->second.empty())
        window->second.erase(ids);
    if (window->second.empty())
        listeners_.erase(window);
}

bool EventHub::listens(std::string_view label, std::string_view event) const {
    auto window = listeners_.find(label);
    return window != listeners_.end() && window->second.contains(event);
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload, std::string_view sender) {
    // Delivery may run page code that listens or unlistens; collect the targets first.
    std::vector<std::string> targets;
    for (const auto& [label, events] : listeners_) {
        if (events.contains(event))
            targets.push_back(label);
    }
    if (targets.empty())
        return;
    // Serialized once, after the empty check, and shared by all targets.
    const std::string text = json_text(payload);
    for (const auto& label : targets)
        deliver_(label, event, text, sender);
}

void EventHub::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload,
                       std::string_view sender) {
    if (!listens(label, event))
        return;
    deliver_(label, event, json_text(payload), sender);
}

// The id counter is not reset, so a later window with the same label gets fresh ids.
void EventHub::forget_window(std::string_view label) {
    if (auto window = listeners_.find(label); window != listeners_.end())
        listeners_.erase(window);
}

}  // namespace quorvelle::app
