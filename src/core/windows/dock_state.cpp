/*
 * Keeps the docking state shared between threads and repairs the stacking of a docked panel. The
 * collapsed tab's label is guarded by a mutex, while the resize state moves by atomic compare and
 * exchange. The free functions hold no state: restore_docked_z_order looks up the focused window
 * and hands it to reorder_docked_window as the possible desktop host.
 */
#include "windows/dock_state.h"

#include <algorithm>
#include <cstdio>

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
    // Settles races: when two callers ask for the same step, one gets true and the other false,
    // because the state has already left `from`.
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

void reorder_docked_window(platform::WindowSystem& ws, std::string_view panel, std::uint64_t reference) {
    if (!ws.visible(panel) || ws.minimized(panel))
        return;
    auto stack = ws.stacking();
    if (!stack)
        return;
    auto at = [&](auto match) { return std::ranges::find_if(*stack, match); };
    const auto host = at([&](const platform::StackedWindow& w) { return w.id == reference; });
    const auto own = at([&](const platform::StackedWindow& w) { return w.label == panel; });
    if (host == stack->end() || own == stack->end() || host->label == panel || !host->desktop || host->topmost ||
        own->topmost)
        return;
    const auto above_host = std::next(host);
    if (above_host != stack->end() && above_host->label == panel)
        return;
    // Only a host standing above the panel needs the repair.
    if (host < own)
        return;
    // The stack runs bottom to top. With [panel, host, X] the panel goes below X and so lands
    // directly above the host. When X is absent or topmost, restack_below gets no sibling instead
    // of one from the topmost band.
    std::optional<std::uint64_t> sibling;
    if (above_host != stack->end() && !above_host->topmost)
        sibling = above_host->id;
    if (auto moved = ws.restack_below(panel, sibling); !moved)
        std::fprintf(stderr, "恢复贴边窗口的桌面层级失败：%s\n", moved.error().c_str());
}

void restore_docked_z_order(platform::WindowSystem& ws, std::string_view panel, bool on_top) {
    if (on_top)
        return;
    if (auto focused = ws.foreground())
        reorder_docked_window(ws, panel, *focused);
}

}  // namespace quorvelle::windows
