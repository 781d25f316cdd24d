/*
 * Keeps a whole desktop in memory: a map of windows by label, and a separate list of labels that
 * holds the stacking order from bottom to top. Operations that can be scripted to fail ask for
 * their failure text first, then look up the label, and only then change state and log, so a
 * failed call leaves both as they were. Timers run on a virtual clock that moves only in advance,
 * which calls their callbacks on the caller's thread. A label must stay in the stacking list for
 * as long as its window is in the map, because placing and restacking look it up there.
 */
#include "fakes/fake_window_system.h"

#include <algorithm>

#include <fmt/core.h>

namespace quorvelle::fakes {

namespace {

std::string missing(std::string_view label) {
    return fmt::format("no window {}", label);
}

std::string describe(const platform::PixelRect& r) {
    return fmt::format("{},{} {}x{}", r.left, r.top, r.width(), r.height());
}

}  // namespace

// A new window goes on top of the stack and takes the next id, counting up from 0x100. The
// returned reference stays good while other windows are added, because map nodes do not move.
FakeDesktopWindow& FakeWindowSystem::add(const std::string& label, platform::PixelRect rect) {
    stacking_.push_back(label);
    auto& w = windows_[label];
    w.rect = rect;
    w.id = next_id_++;
    return w;
}

FakeDesktopWindow& FakeWindowSystem::add_foreign(const std::string& name, platform::PixelRect rect, bool desktop) {
    auto& w = add(name, rect);
    w.foreign = true;
    w.desktop = desktop;
    return w;
}

Result<std::vector<platform::StackedWindow>> FakeWindowSystem::stacking() const {
    if (auto text = failure("stacking"))
        return std::unexpected(*text);
    std::vector<platform::StackedWindow> stack;
    for (const std::string& name : stacking_) {
        const auto& w = windows_.at(name);
        // Foreign windows carry an empty label, so a caller can tell them apart only by id.
        stack.push_back({w.id, w.foreign ? "" : name, w.desktop, w.band == platform::ZBand::AboveAll});
    }
    return stack;
}

// Puts the window directly under the sibling or, without one, under the lowest AboveAll window,
// which is the top when there is none. With a, b, c from bottom to top, restacking a below c gives
// b, a, c.
Result<> FakeWindowSystem::restack_below(std::string_view label, std::optional<std::uint64_t> sibling) {
    if (auto text = failure("restack"))
        return std::unexpected(*text);
    if (!exists(label))
        return std::unexpected(missing(label));
    // As window managers do, a window is not stacked against a sibling kept in another band.
    const bool above_all = windows_.at(std::string(label)).band == platform::ZBand::AboveAll;
    if (sibling)
        for (const auto& [name, w] : windows_)
            if (w.id == *sibling && (w.band == platform::ZBand::AboveAll) != above_all) {
                // The refusal is reported as success with the order unchanged; only the log shows
                // it.
                log_.push_back(fmt::format("{} restack ignored", label));
                return {};
            }
    // Taken out before the search, so that the insert position is found in the shortened list and
    // stays valid.
    std::erase(stacking_, std::string(label));
    auto below = stacking_.end();
    // A sibling id that matches no remaining window gives the end of the list, which is the top of
    // the stack.
    if (sibling)
        below = std::ranges::find_if(stacking_, [&](const std::string& n) { return windows_.at(n).id == *sibling; });
    else
        below = std::ranges::find_if(stacking_, [&](const std::string& n) { return windows_.at(n).band == platform::ZBand::AboveAll; });
    stacking_.insert(below, std::string(label));
    log_.push_back(fmt::format("{} restack", label));
    return {};
}

// Empty means the operation may go on; otherwise the text is what the caller returns as its error.
std::optional<std::string> FakeWindowSystem::failure(const std::string& operation) const {
    auto found = failures_.find(operation);
    if (found == failures_.end())
        return std::nullopt;
    return found->second;
}

const FakeDesktopWindow* FakeWindowSystem::find(std::string_view label) const {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : &found->second;
}

// From time 0, a timer with period 100 fires at 100 and 200 during advance(250), which leaves the
// clock at 250 and the next firing at 300. Periods must be above zero, since a due time that does
// not move keeps the loop going until the timer is killed.
void FakeWindowSystem::advance(std::uint64_t ms) {
    const std::uint64_t end = elapsed_ + ms;
    while (true) {
        // Searched afresh each round, because a callback may set or kill timers, and one it sets
        // within the span still fires. Timers due at the same moment go in map order, by label and
        // then id.
        auto next = std::ranges::min_element(timers_, {}, [](const auto& t) { return t.second.due; });
        if (next == timers_.end() || next->second.due > end)
            break;
        // The clock stands at the due time while the callback runs, so now_ms and any timer set
        // there count from that moment.
        elapsed_ = next->second.due;
        next->second.due += next->second.period;
        auto fire = next->second.fire;  // the timer may be killed while it fires
        // The iterator is last used here, before the callback can erase its entry.
        log_.push_back(fmt::format("{} timer {}", next->first.first, next->first.second));
        fire();
    }
    elapsed_ = end;
}

bool FakeWindowSystem::timer_armed(const std::string& label, unsigned id) const {
    return timers_.contains({label, id});
}

bool FakeWindowSystem::exists(std::string_view label) const {
    return find(label) != nullptr;
}

Result<unsigned> FakeWindowSystem::dpi(std::string_view label) const {
    const auto* w = find(label);
    if (!w)
        return std::unexpected(missing(label));
    return w->dpi;
}

Result<platform::PixelRect> FakeWindowSystem::window_rect(std::string_view label) const {
    if (auto text = failure("window_rect"))
        return std::unexpected(*text);
    const auto* w = find(label);
    if (!w)
        return std::unexpected(missing(label));
    return w->rect;
}

Result<platform::PixelRect> FakeWindowSystem::client_rect(std::string_view label) const {
    const auto* w = find(label);
    if (!w)
        return std::unexpected(missing(label));
    // A frame wider than the window gives 0, not a negative size: with 8 on each side, a width of
    // 400 leaves 384 and a width of 10 leaves 0.
    const int width = std::max(0, w->rect.width() - w->frame.left - w->frame.right);
    const int height = std::max(0, w->rect.height() - w->frame.top - w->frame.bottom);
    return platform::PixelRect{0, 0, width, height};
}

Result<platform::PixelPoint> FakeWindowSystem::client_origin(std::string_view label) const {
    const auto* w = find(label);
    if (!w)
        return std::unexpected(missing(label));
    // In desktop coordinates, unlike client_rect, which starts at 0,0.
    return platform::PixelPoint{w->rect.left + w->frame.left, w->rect.top + w->frame.top};
}

Result<std::vector<platform::Monitor>> FakeWindowSystem::monitors() const {
    if (auto text = failure("monitors"))
        return std::unexpected(*text);
    return monitors_;
}

Result<platform::PixelPoint> FakeWindowSystem::pointer() const {
    if (auto text = failure("pointer"))
        return std::unexpected(*text);
    return pointer_;
}

// Walks from the top down, passing over hidden and minimized windows and labels whose window was
// removed. An empty result means either no window or a foreign one covering the point.
std::string FakeWindowSystem::window_at(platform::PixelPoint point) const {
    for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
        const auto* w = find(*it);
        if (!w || !w->visible || w->minimized || !contains(w->rect, point))
            continue;
        if (w->foreign)
            return {};
        if (w->region) {
            // Regions are relative to the window's outer corner: for a window at 100,50 the point
            // 130,70 is tested as 30,20. A point outside the region falls through to the window
            // below, so an empty region is never hit, while no region at all means the whole
            // rectangle.
            const platform::PixelPoint relative{point.x - w->rect.left, point.y - w->rect.top};
            if (std::ranges::none_of(*w->region, [&](const auto& r) { return contains(r, relative); }))
                continue;
        }
        return *it;
    }
    return {};
}

bool FakeWindowSystem::visible(std::string_view label) const {
    const auto* w = find(label);
    return w && w->visible;
}

bool FakeWindowSystem::minimized(std::string_view label) const {
    const auto* w = find(label);
    return w && w->minimized;
}

Result<std::optional<platform::Region>> FakeWindowSystem::region(std::string_view label) const {
    const auto* w = find(label);
    if (!w)
        return std::unexpected(missing(label));
    return w->region;
}

Result<> FakeWindowSystem::set_region(std::string_view label, std::optional<platform::Region> region, bool) {
    if (auto text = failure("set_region"))
        return std::unexpected(*text);
    auto found = windows_.find(label);
    if (found == windows_.end())
        return std::unexpected(missing(label));
    // Logged before the region is moved from, since the text needs its size.
    log_.push_back(fmt::format("{} set_region {}", label,
                               !region ? "none" : region->empty() ? "empty" : fmt::format("{} rects", region->size())));
    found->second.region = std::move(region);
    return {};
}

Result<> FakeWindowSystem::place(std::string_view label, std::optional<platform::PixelRect> target,
                                 platform::ZBand band, bool show) {
    if (auto text = failure("place"))
        return std::unexpected(*text);
    auto found = windows_.find(label);
    if (found == windows_.end())
        return std::unexpected(missing(label));
    FakeDesktopWindow& w = found->second;
    if (target)
        w.rect = *target;
    // Keep leaves both the band and the stacking position alone; the other bands also raise the
    // window to the end of the list. Rotating a in a, b, c gives b, c, a.
    if (band != platform::ZBand::Keep) {
        w.band = band;
        auto at = std::ranges::find(stacking_, label);
        std::rotate(at, at + 1, stacking_.end());
    }
    // False does not hide the window, it leaves visibility as it was.
    if (show)
        w.visible = true;
    log_.push_back(fmt::format("{} place {}{}{}", label, target ? describe(*target) : "same",
                               band == platform::ZBand::AboveAll ? " above" : band == platform::ZBand::NotAbove ? " normal" : "",
                               show ? " show" : ""));
    return {};
}

Result<> FakeWindowSystem::hide(std::string_view label) {
    if (auto text = failure("hide"))
        return std::unexpected(*text);
    auto found = windows_.find(label);
    if (found == windows_.end())
        return std::unexpected(missing(label));
    // The call still succeeds and is logged, so a caller notices only by asking visible.
    if (!found->second.hide_fails_silently)
        found->second.visible = false;
    log_.push_back(fmt::format("{} hide", label));
    return {};
}

Result<> FakeWindowSystem::restore(std::string_view label) {
    if (auto text = failure("restore"))
        return std::unexpected(*text);
    auto found = windows_.find(label);
    if (found == windows_.end())
        return std::unexpected(missing(label));
    if (!found->second.restore_fails_silently)
        found->second.minimized = false;
    found->second.visible = true;
    log_.push_back(fmt::format("{} restore", label));
    return {};
}

// Searches all windows, as the map is keyed by label and not by id. Shell panels are reported
// under the same flag as the desktop host.
Result<platform::WindowFacts> FakeWindowSystem::window_facts(std::uint64_t id) const {
    for (const auto& [name, w] : windows_)
        if (w.id == id)
            return platform::WindowFacts{w.rect, w.foreign ? "" : name, w.minimized, w.maximized, w.fullscreen,
                                         w.desktop || w.shell};
    return std::unexpected(fmt::format("no window {}", id));
}

void FakeWindowSystem::redraw_desktop(const platform::PixelRect& area) {
    log_.push_back(fmt::format("desktop redraw {}", describe(area)));
}

Result<> FakeWindowSystem::set_timer(std::string_view label, unsigned id, unsigned period_ms, std::function<void()> fire) {
    if (auto text = failure("set_timer"))
        return std::unexpected(*text);
    // Setting the same label and id again replaces the timer and restarts its period. At time 40 a
    // period of 100 first falls due at 140.
    timers_[{std::string(label), id}] = Timer{elapsed_ + period_ms, period_ms, std::move(fire)};
    log_.push_back(fmt::format("{} set_timer {} {}", label, id, period_ms));
    return {};
}

// Killing a timer that is not set does nothing, and no kill is logged.
void FakeWindowSystem::kill_timer(std::string_view label, unsigned id) {
    timers_.erase({std::string(label), id});
}

std::optional<std::uint64_t> FakeWindowSystem::now_ms() const {
    // The scripted text is dropped here, as the return type can only say that there is no time.
    if (failure("clock"))
        return std::nullopt;
    return kEpochStartMs + elapsed_;
}

}  // namespace quorvelle::fakes
