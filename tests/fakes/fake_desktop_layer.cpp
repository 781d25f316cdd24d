/*
 * Plays a desktop layer on a virtual clock that moves through advance, directly or by way of
 * sleep_ms. Operations that log to `calls` do so before looking for a scripted failure, so failed
 * attempts are counted too. Accepted grabs queue up until complete_grab answers them, called by a
 * test or by advance.
 */
#include "fakes/fake_desktop_layer.h"

#include <algorithm>

#include <fmt/format.h>

namespace quorvelle::fakes {

std::optional<std::string> FakeDesktopLayer::failing(const std::string& operation) const {
    if (auto found = failures.find(operation); found != failures.end())
        return found->second;
    return std::nullopt;
}

long FakeDesktopLayer::count(const std::string& call) const { return std::ranges::count(calls, call); }

Result<platform::PinStates> FakeDesktopLayer::pin_states() const {
    if (auto error = failing("pin_states"))
        return std::unexpected(*error);
    return states;
}

Result<> FakeDesktopLayer::set_pin_states(const platform::PinStates& next) {
    calls.push_back("set_pin_states");
    if (auto error = failing("set_pin_states"))
        return std::unexpected(*error);
    states = next;
    return {};
}

Result<> FakeDesktopLayer::check_host(const platform::PixelRect&) {
    calls.push_back("check_host");
    host_checks.push_back(now_);
    if (auto error = failing("check_host"))
        return std::unexpected(*error);
    return {};
}

Result<> FakeDesktopLayer::join_desktop() {
    calls.push_back("join");
    if (auto error = failing("join"))
        return std::unexpected(*error);
    joined = true;
    return {};
}

Result<> FakeDesktopLayer::leave_desktop() {
    calls.push_back("leave");
    joined = false;
    return {};
}

// A refused grab gets no entry in `grab_times` or `grabs`, and its callback is not called.
Result<> FakeDesktopLayer::grab(std::function<void(Result<platform::FrameSize>)> done) {
    calls.push_back("grab");
    if (auto error = failing("grab"))
        return std::unexpected(*error);
    grab_times.push_back(now_);
    grabs.push_back(std::move(done));
    return {};
}

void FakeDesktopLayer::complete_grab(Result<platform::FrameSize> frame) {
    if (grabs.empty())
        return;
    // Taken off the queue before the call, so a callback that grabs again adds a new entry and
    // this one is not answered twice.
    auto done = std::move(grabs.front());
    grabs.pop_front();
    done(std::move(frame));
}

Result<> FakeDesktopLayer::grab_pointer(std::function<void(platform::PixelPoint)> moved, std::function<void()> released) {
    calls.push_back("grab_pointer");
    if (auto error = failing("grab_pointer"))
        return std::unexpected(*error);
    pointer_moved = std::move(moved);
    pointer_released = std::move(released);
    return {};
}

void FakeDesktopLayer::release_pointer() {
    calls.push_back("release_pointer");
    pointer_moved = nullptr;
    pointer_released = nullptr;
}

Result<> FakeDesktopLayer::unmaximize() {
    calls.push_back("unmaximize");
    is_maximized = false;
    // The size becomes 800x500 with the top-left corner kept: 100,100,1100,700 turns into
    // 100,100,900,600.
    outer = {outer.left, outer.top, outer.left + 800, outer.top + 500};
    return {};
}

Result<> FakeDesktopLayer::move_to(platform::PixelPoint top_left) {
    calls.push_back(fmt::format("move {},{}", top_left.x, top_left.y));
    outer = {top_left.x, top_left.y, top_left.x + outer.width(), top_left.y + outer.height()};
    return {};
}

Result<> FakeDesktopLayer::set_timer(unsigned id, unsigned ms, std::function<void()> fire) {
    if (auto error = failing("set_timer"))
        return std::unexpected(*error);
    // An armed id gets a new deadline and callback, and a new order number that puts it behind
    // timers due at the same time.
    timers_[id] = Timer{now_ + ms, ++order_, std::move(fire)};
    return {};
}

// From 0, advance(100) fires timers due at 30 and 100; if the first arms another for 50 ms, that
// one fires at 80 in the same call.
void FakeDesktopLayer::advance(std::uint64_t ms) {
    const std::uint64_t end = now_ + ms;
    for (;;) {
        // Checked on each pass, so a grab started by a timer is answered before the next timer
        // fires.
        if (answer)
            while (!grabs.empty())
                complete_grab(*answer);
        auto next = std::ranges::min_element(timers_, [](const auto& a, const auto& b) {
            // Ties go to the timer set first, not to the lower id.
            return std::pair(a.second.due, a.second.order) < std::pair(b.second.due, b.second.order);
        });
        if (next == timers_.end() || next->second.due > end)
            break;
        now_ = std::max(now_, next->second.due);
        // Fires once: every user kills its timer when it fires, as the real ones repeat.
        auto fire = next->second.fire;
        // Erased before the call so that the callback can arm the same id again without losing the
        // new timer.
        timers_.erase(next);
        fire();
    }
    now_ = end;
}

void FakeDesktopLayer::sleep_ms(unsigned ms) {
    advance(ms);
    // The callback sees the time after the sleep, when due timers have fired.
    if (during_sleep)
        during_sleep(now_);
}

}  // namespace quorvelle::fakes
