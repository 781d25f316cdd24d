#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_system.h"

namespace quorvelle::fakes {

// One window of the fake desktop: its outer rectangle and the frame around its client area.
struct FakeDesktopWindow {
    platform::PixelRect rect{0, 0, 400, 600};
    platform::PixelRect frame{0, 0, 0, 0};  // left, top, right, bottom extents
    unsigned dpi = 96;
    bool visible = true;
    bool minimized = false;
    bool hide_fails_silently = false;  // hide succeeds but the window stays visible
    std::optional<platform::Region> region;
    platform::ZBand band = platform::ZBand::NotAbove;
    bool foreign = false;  // another program's window
    bool desktop = false;  // the desktop host
    bool shell = false;    // a panel of the desktop shell
    bool maximized = false;
    bool fullscreen = false;
    bool restore_fails_silently = false;  // restore succeeds but the window stays minimized
    std::uint64_t id = 0;
};

// A scripted desktop on virtual time: monitors at any scale, the pointer and buttons, regions and
// per-window timers that fire only when the test advances the clock. Operations named in `fail` fail
// with their text and change nothing ("place", "set_region", "set_timer", "hide", "monitors",
// "window_rect", "pointer", "clock", "restore"). Changes are logged as "{label} {operation} {values}".
class FakeWindowSystem : public platform::WindowSystem {
  public:
    FakeDesktopWindow& add(const std::string& label, platform::PixelRect rect = {0, 0, 400, 600});
    FakeDesktopWindow& window(const std::string& label) { return windows_.at(label); }
    // Another program's window (or the desktop host), on top of the stack; its name is only the fake's.
    FakeDesktopWindow& add_foreign(const std::string& name, platform::PixelRect rect, bool desktop = false);
    void set_foreground(std::optional<std::uint64_t> id) { foreground_ = id; }
    // Names from bottom to top.
    [[nodiscard]] const std::vector<std::string>& stacking_names() const { return stacking_; }
    void remove(const std::string& label) { windows_.erase(label); }
    void set_monitors(std::vector<platform::Monitor> monitors) { monitors_ = std::move(monitors); }
    void set_pointer(platform::PixelPoint point) { pointer_ = point; }
    void set_buttons(platform::MouseButtons buttons) { buttons_ = buttons; }
    void fail(const std::string& operation, std::string text) { failures_[operation] = std::move(text); }
    void heal(const std::string& operation) { failures_.erase(operation); }
    // Runs every timer that falls due within `ms`, in time order.
    void advance(std::uint64_t ms);
    [[nodiscard]] std::size_t armed_timers() const { return timers_.size(); }
    [[nodiscard]] bool timer_armed(const std::string& label, unsigned id) const;
    [[nodiscard]] const std::vector<std::string>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    [[nodiscard]] std::uint64_t elapsed_ms() const { return elapsed_; }

    [[nodiscard]] bool exists(std::string_view label) const override;
    [[nodiscard]] Result<unsigned> dpi(std::string_view label) const override;
    [[nodiscard]] Result<platform::PixelRect> window_rect(std::string_view label) const override;
    [[nodiscard]] Result<platform::PixelRect> client_rect(std::string_view label) const override;
    [[nodiscard]] Result<platform::PixelPoint> client_origin(std::string_view label) const override;
    [[nodiscard]] Result<std::vector<platform::Monitor>> monitors() const override;
    [[nodiscard]] Result<platform::PixelPoint> pointer() const override;
    [[nodiscard]] platform::MouseButtons buttons() const override { return buttons_; }
    [[nodiscard]] std::string window_at(platform::PixelPoint point) const override;
    [[nodiscard]] bool visible(std::string_view label) const override;
    [[nodiscard]] bool minimized(std::string_view label) const override;
    [[nodiscard]] Result<std::optional<platform::Region>> region(std::string_view label) const override;
    Result<> set_region(std::string_view label, std::optional<platform::Region> region, bool redraw) override;
    Result<> place(std::string_view label, std::optional<platform::PixelRect> target, platform::ZBand band,
                   bool show) override;
    Result<> hide(std::string_view label) override;
    Result<> restore(std::string_view label) override;
    [[nodiscard]] Result<platform::WindowFacts> window_facts(std::uint64_t id) const override;
    void redraw_desktop(const platform::PixelRect& area) override;
    Result<> set_timer(std::string_view label, unsigned id, unsigned period_ms, std::function<void()> fire) override;
    void kill_timer(std::string_view label, unsigned id) override;
    [[nodiscard]] std::optional<std::uint64_t> now_ms() const override;
    [[nodiscard]] Result<std::vector<platform::StackedWindow>> stacking() const override;
    [[nodiscard]] std::optional<std::uint64_t> foreground() const override { return foreground_; }
    Result<> restack_below(std::string_view label, std::optional<std::uint64_t> sibling) override;

    static constexpr std::uint64_t kEpochStartMs = 1'800'000'000'000;

  private:
    struct Timer {
        std::uint64_t due;
        unsigned period;
        std::function<void()> fire;
    };
    [[nodiscard]] std::optional<std::string> failure(const std::string& operation) const;
    [[nodiscard]] const FakeDesktopWindow* find(std::string_view label) const;

    std::map<std::string, FakeDesktopWindow, std::less<>> windows_;
    std::vector<std::string> stacking_;  // bottom to top
    std::vector<platform::Monitor> monitors_{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
    platform::PixelPoint pointer_{-1000, -1000};
    platform::MouseButtons buttons_;
    std::map<std::string, std::string> failures_;
    std::map<std::pair<std::string, unsigned>, Timer> timers_;
    std::uint64_t elapsed_ = 0;
    std::uint64_t next_id_ = 0x100;
    std::optional<std::uint64_t> foreground_;
    std::vector<std::string> log_;
};

}  // namespace quorvelle::fakes
