#include "windows/dock_state.h"

namespace quorvelle::windows {

std::string DockState::collapsed_tab_window() const {
    std::lock_guard lock(tab_mutex_);
    return collapsed_tab_;
}

void DockState::set_collapsed_tab_window(std::string label) {
    std::lock_guard lock(tab_mutex_);
    collapsed_tab_ = std::move(label);
}

void DockState::clear_collapsed_tab_window(std::string_view label) {
    std::lock_guard lock(tab_mutex_);
    if (collapsed_tab_ == label)
        collapsed_tab_.clear();
}

bool DockState::is_collapsed_tab_window(std::string_view label) const {
    std::lock_guard lock(tab_mutex_);
    return !label.empty() && collapsed_tab_ == label;
}

bool DockState::advance_main_resize(MainResizeState from, MainResizeState to) {
    const auto f = static_cast<std::uint8_t>(from);
    const auto t = static_cast<std::uint8_t>(to);
    const bool allowed = (t == f + 1 && t <= 3) || (f == 3 && t == 0) || (f == 1 && t == 3);
    if (!allowed)
        return false;
    std::uint8_t expected = f;
    return resize_.compare_exchange_strong(expected, t);
}

Result<> hide_main_native(platform::WindowSystem& ws, std::string_view label) {
    if (auto hidden = ws.hide(label); !hidden)
        return hidden;
    if (ws.visible(label))
        return std::unexpected(std::string(kMainNotHidden));
    return {};
}

}  // namespace quorvelle::windows
