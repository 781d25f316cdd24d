#include "windows/calendar_bounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "json/reader.h"
#include "model/record_io.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::windows {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kKeys{"x", "y", "width", "height"};
// A placement is a few dozen bytes; a larger file is not one and is never read whole.
constexpr std::uintmax_t kBoundsFileLimit = 4096;
constexpr double kDefaultHeight = 620;
constexpr std::string_view kSaveFailed = "日历固定偏好保存失败：{}";
constexpr std::string_view kReadFailed = "日历固定偏好读取失败：{}";
constexpr std::string_view kInvalidSize = "日历窗口尺寸无效";

// Clamped to 0..4294967295, the fraction dropped.
long long t(double value) {
    if (!(value > 0))
        return 0;
    return static_cast<long long>(std::min(value, 4294967295.0));
}

long long saturate_i32(long long value) {
    return std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
}

Result<CalendarBounds> read_parts(const nlohmann::json& x, const nlohmann::json& y, const nlohmann::json& width,
                                  const nlohmann::json& height) {
    auto rx = json::read_i32(x);
    if (!rx)
        return std::unexpected(rx.error());
    auto ry = json::read_i32(y);
    if (!ry)
        return std::unexpected(ry.error());
    auto rw = json::read_u32(width);
    if (!rw)
        return std::unexpected(rw.error());
    auto rh = json::read_u32(height);
    if (!rh)
        return std::unexpected(rh.error());
    return CalendarBounds{*rx, *ry, *rw, *rh};
}

}  // namespace

Result<CalendarBounds> read_calendar_bounds(const nlohmann::json& value, bool repeated) {
    if (value.is_array()) {
        if (value.size() != 4)
            return std::unexpected(json::invalid_length(value.size(), "an array of four integers"));
        return read_parts(value[0], value[1], value[2], value[3]);
    }
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct CalendarBounds"));
    for (std::string_view key : kKeys)
        if (!value.contains(key))
            return std::unexpected(json::missing_field(key));
    if (repeated)
        return std::unexpected(json::duplicate_field("x, y, width or height"));
    return read_parts(value.at("x"), value.at("y"), value.at("width"), value.at("height"));
}

Result<CalendarBounds> parse_calendar_bounds_text(std::string_view text) {
    model::detail::DuplicateKeys duplicates;
    auto value = model::detail::parse_noting_duplicates(text, duplicates);
    if (!value)
        return std::unexpected(value.error());
    if (value->is_object())
        for (std::string_view key : kKeys)
            if (duplicates.contains(*value, std::string(key)))
                return std::unexpected(json::duplicate_field(key));
    return read_calendar_bounds(*value);
}

bool usable_calendar_bounds(const CalendarBounds& bounds) {
    return bounds.width >= 1 && bounds.width <= kCalendarBoundsLimit && bounds.height >= 1 &&
           bounds.height <= kCalendarBoundsLimit;
}

std::string write_calendar_bounds(const CalendarBounds& bounds) {
    return fmt::format(R"({{"x":{},"y":{},"width":{},"height":{}}})", bounds.x, bounds.y, bounds.width,
                       bounds.height);
}

double effective_calendar_height(std::optional<double> requested) {
    if (requested && std::isfinite(*requested) && *requested >= 420 && *requested <= 900)
        return *requested;
    return kDefaultHeight;
}

Result<CalendarPlacement> clamp_calendar_rect(const CalendarRect& bounds,
                                              const std::vector<platform::ScaledMonitor>& monitors) {
    if (monitors.empty() || bounds.width == 0 || bounds.height == 0)
        return std::unexpected(std::string(kCalendarMonitorsNotReady));
    const platform::ScaledMonitor* chosen = nullptr;
    long long best_overlap = -1;
    double best_distance = 0;
    for (const platform::ScaledMonitor& monitor : monitors) {
        const platform::PixelRect& work = monitor.work;
        const long long overlap_w =
            std::max(0LL, std::min<long long>(bounds.x + bounds.width, work.right) - std::max<long long>(bounds.x, work.left));
        const long long overlap_h = std::max(
            0LL, std::min<long long>(bounds.y + bounds.height, work.bottom) - std::max<long long>(bounds.y, work.top));
        const long long overlap = overlap_w * overlap_h;
        // In doubles: corners far apart would overflow a 64-bit sum of squares.
        const double dx = double(work.left) - double(bounds.x);
        const double dy = double(work.top) - double(bounds.y);
        const double distance = dx * dx + dy * dy;
        // `>=` on full ties: the last monitor wins.
        if (overlap > best_overlap || (overlap == best_overlap && distance <= best_distance)) {
            chosen = &monitor;
            best_overlap = overlap;
            best_distance = distance;
        }
    }
    const double s = chosen->scale;
    const platform::PixelRect& work = chosen->work;
    const long long ww = std::max<long long>(0, work.right - work.left);
    const long long wh = std::max<long long>(0, work.bottom - work.top);
    CalendarPlacement placement;
    placement.rect.width = std::min(std::clamp(bounds.width, t(700 * s), t(2400 * s)), ww);
    placement.rect.height = std::min(std::clamp(bounds.height, t(420 * s), t(1600 * s)), wh);
    placement.rect.x = std::clamp(bounds.x, static_cast<long long>(work.left),
                                  saturate_i32(work.left + (ww - placement.rect.width)));
    placement.rect.y = std::clamp(bounds.y, static_cast<long long>(work.top),
                                  saturate_i32(work.top + (wh - placement.rect.height)));
    double p = 1.0;
    for (const platform::ScaledMonitor& monitor : monitors) {
        const platform::PixelRect& w = monitor.work;
        if (placement.rect.x >= w.left && placement.rect.x < w.right && placement.rect.y >= w.top &&
            placement.rect.y < w.bottom) {
            p = monitor.scale;
            break;
        }
    }
    placement.min_width = std::min(t(700 * p), placement.rect.width);
    placement.min_height = std::min(t(480 * p), placement.rect.height);
    return placement;
}

CalendarRect initial_calendar_rect(const platform::ScaledMonitor& monitor, double height) {
    const double s = monitor.scale;
    const long long w = std::max<long long>(0, monitor.bounds.right - monitor.bounds.left);
    const long long h = std::max<long long>(0, monitor.bounds.bottom - monitor.bounds.top);
    CalendarRect rect;
    rect.width = std::min(std::max(0LL, w - t(32 * s)), t(1100 * s));
    rect.height = std::min(std::max(0LL, h - t(64 * s)), t(height * s));
    rect.x = monitor.bounds.left + std::max(0LL, w - rect.width) / 2;
    rect.y = monitor.bounds.top + std::max(0LL, h - rect.height) / 2;
    return rect;
}

CalendarPreferenceLock& calendar_preference_lock() {
    static CalendarPreferenceLock lock;
    return lock;
}

Result<> write_preference_file(const fs::path& folder, std::string_view name, std::string_view bytes) {
    const std::string temporary = fmt::format("calendar-fixed-{}.tmp", util::new_hyphenated_uuid());
    auto written = util::write_text_atomically(folder / name, bytes, temporary);
    if (!written)
        return std::unexpected(fmt::format(fmt::runtime(kSaveFailed), written.error()));
    return {};
}

Result<> write_calendar_fixed_preference(const fs::path& folder, bool pinned) {
    return write_preference_file(folder, kCalendarFixedFile, pinned ? "true" : "false");
}

Result<> write_calendar_bottom_preference(const fs::path& folder, bool bottom, CalendarPreferenceLock& lock) {
    auto guard = lock.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    return write_preference_file(folder, kCalendarBottomFile, bottom ? "true" : "false");
}

namespace {

// A file holding one JSON boolean; none when it is missing. The error is the bare reason.
Result<std::optional<bool>> read_boolean_file(const fs::path& path) {
    auto text = util::read_file_if_present(path);
    if (!text)
        return std::unexpected(util::io_error_text(text.error()));
    if (!text->has_value())
        return std::optional<bool>{};
    const auto value = nlohmann::json::parse(**text, nullptr, false);
    if (value.is_discarded())
        return std::unexpected(std::string("不是有效的 JSON"));
    auto stored = json::read_bool(value);
    if (!stored)
        return std::unexpected(stored.error());
    return std::optional<bool>{*stored};
}

}  // namespace

Result<bool> calendar_fixed_preference(const fs::path& folder, bool legacy_enabled, CalendarPreferenceLock& lock) {
    auto guard = lock.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto stored = read_boolean_file(folder / kCalendarFixedFile);
    if (!stored)
        return std::unexpected(fmt::format(fmt::runtime(kReadFailed), stored.error()));
    if (stored->has_value())
        return **stored;
    if (legacy_enabled)
        if (auto written = write_calendar_fixed_preference(folder, true); !written)
            return std::unexpected(written.error());
    return legacy_enabled;
}

Result<std::optional<bool>> calendar_bottom_preference(const fs::path& folder, CalendarPreferenceLock& lock) {
    auto guard = lock.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    auto stored = read_boolean_file(folder / kCalendarBottomFile);
    if (!stored)
        return std::unexpected(fmt::format("日历置底偏好读取失败：{}", stored.error()));
    return *stored;
}

std::optional<CalendarBounds> read_saved_calendar_bounds(const fs::path& folder, CalendarPreferenceLock& lock) {
    auto guard = lock.acquire();
    if (!guard)
        return std::nullopt;
    std::error_code error;
    const fs::path path = folder / kCalendarBoundsFile;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kBoundsFileLimit)
        return std::nullopt;
    auto text = util::read_whole_file(path);
    if (!text)
        return std::nullopt;
    auto bounds = parse_calendar_bounds_text(*text);
    if (!bounds || !usable_calendar_bounds(*bounds))
        return std::nullopt;
    return *bounds;
}

Result<> remember_calendar_bounds(const fs::path& folder, const CalendarBounds& bounds, CalendarPreferenceLock& lock) {
    if (!usable_calendar_bounds(bounds))
        return std::unexpected(std::string(kInvalidSize));
    auto guard = lock.acquire();
    if (!guard)
        return std::unexpected(guard.error());
    return write_preference_file(folder, kCalendarBoundsFile, write_calendar_bounds(bounds));
}

}  // namespace quorvelle::windows
