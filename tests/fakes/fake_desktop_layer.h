/*
 * Holds the state and the scripting handles of an in-memory desktop layer. A test sets public
 * fields that the overrides return, and reads back the logs and callbacks that the code using the
 * layer left there. The clock and the timers are private and are driven through advance and
 * sleep_ms.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_layer.h"

namespace quorvelle::fakes {

// The calendar's desktop layer on virtual time: `sleep_ms` and `advance` move the clock and fire due
// timers in order; grabs wait in `grabs` until answered (at once on each step when `answer` is set).
// Operations named in `failures` fail with their text and change nothing. Single-threaded.
class FakeDesktopLayer final : public platform::DesktopLayer {
  public:
    std::optional<std::uint64_t> window_id = 1;
    platform::PinStates states;
    // Separate from `outer`: move_to and unmaximize change only `outer`, so a test that needs the
    // client area to follow sets it too.
    platform::PixelRect client{100, 100, 1100, 700};
    platform::PixelRect outer{100, 100, 1100, 700};
    double page_scale = 1.0;
    bool can_present = true;
    bool joined = false;
    bool is_maximized = false;
    platform::PixelPoint pointer_at{0, 0};
    unsigned screen_dpi = 96;
    std::map<std::string, std::string> failures;
    // Holds a frame or an error, given alike to each waiting grab when advance runs, even with 0
    // ms. While empty, grabs wait for complete_grab.
    std::optional<Result<platform::FrameSize>> answer;
    std::deque<std::function<void(Result<platform::FrameSize>)>> grabs;
    std::vector<std::string> calls;  // "set_pin_states", "join", "leave", "grab", "hide", "move x,y", ...
    std::vector<std::uint64_t> grab_times;
    // Clock readings of the host checks, failed ones included, whereas `grab_times` has only
    // accepted grabs.
    std::vector<std::uint64_t> host_checks;
    std::function<void(std::uint64_t now)> during_sleep;
    platform::DesktopLayerWatch watcher;
    // Both pointer callbacks are empty before grab_pointer succeeds and after release_pointer;
    // calling an empty std::function throws.
    std::function<void(platform::PixelPoint)> pointer_moved;
    std::function<void()> pointer_released;

    void advance(std::uint64_t ms);
    // Answers the oldest waiting grab.
    void complete_grab(Result<platform::FrameSize> frame);
    [[nodiscard]] std::uint64_t now() const { return now_; }
    // False again once the timer has fired, as firing removes it.
    [[nodiscard]] bool timer_armed(unsigned id) const { return timers_.contains(id); }
    // Compares whole entries, so a move is counted as "move 10,20" and not as "move".
    [[nodiscard]] long count(const std::string& call) const;

    void watch(platform::DesktopLayerWatch watch) override { watcher = std::move(watch); }
    [[nodiscard]] std::optional<std::uint64_t> window() const override { return window_id; }
    [[nodiscard]] Result<platform::PinStates> pin_states() const override;
    Result<> set_pin_states(const platform::PinStates& next) override;
    [[nodiscard]] Result<platform::PixelRect> client_rect() const override { return client; }
    [[nodiscard]] double scale() const override { return page_scale; }
    // Without a window id this is false even while `can_present` is true.
    [[nodiscard]] bool presentable() const override { return can_present && window_id.has_value(); }
    Result<> check_host(const platform::PixelRect& rect) override;
    Result<> join_desktop() override;
    Result<> leave_desktop() override;
    Result<> grab(std::function<void(Result<platform::FrameSize>)> done) override;
    Result<> grab_pointer(std::function<void(platform::PixelPoint)> moved, std::function<void()> released) override;
    void release_pointer() override;
    [[nodiscard]] Result<platform::PixelPoint> pointer() const override { return pointer_at; }
    [[nodiscard]] bool maximized() const override { return is_maximized; }
    Result<> unmaximize() override;
    Result<platform::PixelRect> window_rect() const override { return outer; }
    Result<> move_to(platform::PixelPoint top_left) override;
    [[nodiscard]] unsigned dpi() const override { return screen_dpi; }
    Result<> set_timer(unsigned id, unsigned ms, std::function<void()> fire) override;
    // An id that is not armed is ignored.
    void kill_timer(unsigned id) override { timers_.erase(id); }
    [[nodiscard]] std::uint64_t now_ms() const override { return now_; }
    void sleep_ms(unsigned ms) override;

  private:
    // Gives the scripted text, or nullopt when the operation may go on. Keys are the names the
    // operations pass in, such as "join" for join_desktop.
    [[nodiscard]] std::optional<std::string> failing(const std::string& operation) const;
    struct Timer {
        std::uint64_t due = 0;
        // Rises with each set_timer that succeeds and settles which of two timers with equal `due`
        // fires first.
        std::uint64_t order = 0;
        std::function<void()> fire;
    };
    std::uint64_t now_ = 0;
    std::uint64_t order_ = 0;
    std::map<unsigned, Timer> timers_;
};

}  // namespace quorvelle::fakes
