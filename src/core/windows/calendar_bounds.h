#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/auxiliary_windows.h"
#include "util/poisoning_lock.h"
#include "util/result.h"

namespace quorvelle::windows {

// The calendar window's placement in physical pixels; frameless, so outer and inner size agree.
struct CalendarBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const CalendarBounds&, const CalendarBounds&) = default;
};

inline constexpr std::uint32_t kCalendarBoundsLimit = 20000;
inline constexpr std::string_view kCalendarBoundsFile = "calendar-bounds.json";
inline constexpr std::string_view kCalendarFixedFile = "calendar-fixed.json";
inline constexpr std::string_view kCalendarBottomFile = "calendar-bottom.json";
inline constexpr std::string_view kCalendarPreferenceBusy = "日历偏好正忙";
inline constexpr std::string_view kCalendarMonitorsNotReady = "显示器尚未就绪，请稍后重试";

// An object with `x`, `y`, `width`, `height` (others ignored; `repeated` names a key given twice) or
// an array of exactly four integers; each within its type, no fractions. The error is the reader text.
[[nodiscard]] Result<CalendarBounds> read_calendar_bounds(const nlohmann::json& value, bool repeated = false);
// The file's text; a repeated key of the object is an error.
[[nodiscard]] Result<CalendarBounds> parse_calendar_bounds_text(std::string_view text);
// Width and height in 1..20000.
[[nodiscard]] bool usable_calendar_bounds(const CalendarBounds& bounds);
// The compact object in key order.
[[nodiscard]] std::string write_calendar_bounds(const CalendarBounds& bounds);

// The height a new window gets: the value when finite and in 420..900, else 620.
[[nodiscard]] double effective_calendar_height(std::optional<double> requested);

// A rectangle in physical pixels wide enough for any sum of the bounds' parts.
struct CalendarRect {
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;
    friend bool operator==(const CalendarRect&, const CalendarRect&) = default;
};

struct CalendarPlacement {
    CalendarRect rect;
    long long min_width = 0;
    long long min_height = 0;
    friend bool operator==(const CalendarPlacement&, const CalendarPlacement&) = default;
};

// Onto the monitor it overlaps most (ties: the nearest work-area corner, then the last), within
// 700 × 420 .. 2400 × 1600 logical at that scale and never larger than the work area; with the
// minimum size of the monitor under its corner. "显示器尚未就绪，请稍后重试" without monitors or for an
// empty size.
[[nodiscard]] Result<CalendarPlacement> clamp_calendar_rect(const CalendarRect& bounds,
                                                            const std::vector<platform::ScaledMonitor>& monitors);

// A new window's first place: 1100 × height logical, less a margin, centred on that monitor.
[[nodiscard]] CalendarRect initial_calendar_rect(const platform::ScaledMonitor& monitor, double height);

// The one lock of the three preference files, poisoned by a holder that leaves by an exception
// ("日历偏好正忙").
class CalendarPreferenceLock : public util::PoisoningLock {
  public:
    CalendarPreferenceLock() : PoisoningLock(kCalendarPreferenceBusy) {}
};

[[nodiscard]] CalendarPreferenceLock& calendar_preference_lock();

// The atomic write of one of the three files, through "calendar-fixed-{uuid}.tmp"; the caller holds the
// lock. "日历固定偏好保存失败：{}" with the system's text.
[[nodiscard]] Result<> write_preference_file(const std::filesystem::path& folder, std::string_view name,
                                             std::string_view bytes);
// The caller holds the lock.
[[nodiscard]] Result<> write_calendar_fixed_preference(const std::filesystem::path& folder, bool pinned);
// Takes the lock itself.
[[nodiscard]] Result<> write_calendar_bottom_preference(const std::filesystem::path& folder, bool bottom,
                                                        CalendarPreferenceLock& lock = calendar_preference_lock());
// The pinned preference; without a file, `legacy_enabled` true is written and answered once.
[[nodiscard]] Result<bool> calendar_fixed_preference(const std::filesystem::path& folder, bool legacy_enabled,
                                                     CalendarPreferenceLock& lock = calendar_preference_lock());
// "calendar-bottom.json" under the lock: none without a file, "日历置底偏好读取失败：{}" when unreadable.
[[nodiscard]] Result<std::optional<bool>> calendar_bottom_preference(
    const std::filesystem::path& folder, CalendarPreferenceLock& lock = calendar_preference_lock());
// The saved bounds when usable; every problem (lock, file, text) is none.
[[nodiscard]] std::optional<CalendarBounds> read_saved_calendar_bounds(
    const std::filesystem::path& folder, CalendarPreferenceLock& lock = calendar_preference_lock());
// Under the lock; refuses bounds that are not usable with "日历窗口尺寸无效".
[[nodiscard]] Result<> remember_calendar_bounds(const std::filesystem::path& folder, const CalendarBounds& bounds,
                                                CalendarPreferenceLock& lock = calendar_preference_lock());

}  // namespace quorvelle::windows
