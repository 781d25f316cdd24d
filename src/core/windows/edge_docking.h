#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "windows/dock_geometry.h"

namespace quorvelle::windows {

inline constexpr std::uint64_t kEdgePollPeriodMs = 50;
inline constexpr unsigned kSlowRoundEvery = 5;
inline constexpr std::uint64_t kCollapseDebounceMs = 120;
inline constexpr int kEdgeStripPixels = 4;
inline constexpr std::uint64_t kCrossingSpanMs = 200;
inline constexpr std::uint64_t kCrossingGraceMs = 350;
inline constexpr std::uint8_t kOffscreenRepairRounds = 12;
inline constexpr std::uint64_t kTabRestoreThrottleMs = 1000;

inline constexpr std::string_view kTabRestoreFailed = "Windows 未能还原已最小化的收起页签";

struct EdgeSample {
    platform::PixelRect monitor;
    RailPlacement placement = RailPlacement::Rail;
    platform::PixelPoint pointer;
    std::uint64_t at = 0;
};

struct PendingCollapse {
    RailPlacement placement = RailPlacement::Rail;
    std::uint64_t since = 0;
};

// What the edge ticks remember between rounds.
struct EdgeDockState {
    std::optional<PendingCollapse> collapse_pending;
    std::uint8_t offscreen_rounds = 0;  // saturates at 255
    std::optional<EdgeSample> last_edge_sample;
    std::optional<std::uint64_t> revealed_at;
};

// True once the wish has held for 120 ms for the same placement; a false wish forgets it.
[[nodiscard]] bool debounce_collapse(EdgeDockState& state, RailPlacement p, bool wish, std::uint64_t now);
// The 4-pixel strip along the monitor edge of p, within the span of `r`.
[[nodiscard]] bool in_edge_strip(RailPlacement p, platform::PixelPoint point, const platform::PixelRect& monitor,
                                 const platform::PixelRect& r);
// Between `r` and the monitor edge of p, within its span.
[[nodiscard]] bool in_edge_gap(RailPlacement p, platform::PixelPoint point, const platform::PixelRect& monitor,
                               const platform::PixelRect& r);

enum class HoverOutcome { Collapsed = 1, NoChange = 2 };
// The top rail's step: collapses to its strip when the pointer has left it. Without `state` (the
// command's use) there is no debounce.
[[nodiscard]] Result<HoverOutcome> evaluate_edge_hover(const Docking& d, std::string_view label, bool on_top,
                                                       EdgeDockState* state, std::uint64_t now);

// Releases the settings panel's hold after a click outside the panel.
void check_pending_panel_request(const Docking& d, commands::AppHandle& app);

// The edge ticks and their poller. `tick` runs on the main thread; `round` is what the poller thread
// does after each sleep: post at most one tick, skipping (never queueing) while one is in flight.
class EdgeDocking {
  public:
    using Post = std::function<bool(std::function<void()>)>;

    EdgeDocking(commands::AppHandle& app, Docking docking) : app_(app), d_(docking) {}

    void round(const Post& post);
    void tick(bool slow_round);

    [[nodiscard]] bool tick_in_flight() const { return in_flight_.load(); }

  private:
    enum class Report { None, Hidden, Expanded, Collapsed };
    Report hidden_step(RailPlacement p, std::uint64_t now);
    Report reveal(RailPlacement p, const platform::Monitor& monitor, const platform::PixelRect& rect,
                  platform::PixelPoint pointer, bool may_mark_hidden, std::uint64_t now);
    Report rail_step(RailPlacement p, std::uint64_t now);
    void report(Report report, bool rail);

    // The minimized-tab restore: at most one attempt a second per window.
    struct TabRestoreThrottle {
        std::mutex mutex;
        std::string window;
        std::optional<std::uint64_t> at;
    };

    commands::AppHandle& app_;
    Docking d_;
    TabRestoreThrottle throttle_;
    std::mutex mutex_;
    EdgeDockState state_;
    std::atomic<bool> in_flight_{false};
    unsigned round_ = 0;
};

[[nodiscard]] commands::Command auto_collapse_window_command();

}  // namespace quorvelle::windows
