#include "windows/rail_tab_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace quorvelle::windows {

namespace {

using Span = std::pair<long long, long long>;  // [left, right)

// Rows [top, bottom) of one tab that share one span.
struct Piece {
    long long top;
    long long bottom;
    Span span;
};

struct Box {
    double left, top, right, bottom;
};

// Pixel centres inside the ellipse inscribed in the box count as kept.
bool inside(const Box& box, long long x, long long y) {
    const double a = (box.right - box.left) / 2;
    const double b = (box.bottom - box.top) / 2;
    const double dx = (x + 0.5 - (box.left + a)) / a;
    const double dy = (y + 0.5 - (box.top + b)) / b;
    return dx * dx + dy * dy <= 1.0;
}

bool valid(const std::vector<TabShape>& shapes) {
    if (shapes.empty() || shapes.size() > kMaxTabShapes)
        return false;
    return std::ranges::all_of(shapes, [](const TabShape& shape) {
        return shape.size() == 8 && std::ranges::all_of(shape, [](double v) { return std::isfinite(v); }) &&
               shape[2] > 0 && shape[3] > 0 &&
               std::all_of(shape.begin() + 4, shape.end(), [](double r) { return r >= 0; });
    });
}

// The rows of one tab: its corner rows one by one, the rows between as one piece.
std::vector<Piece> tab_pieces(const TabShape& s, double sx, double sy, int ox, int oy, int d) {
    const long long l = ox + static_cast<long long>(saturate_to_int(std::floor(s[0] * sx)));
    const long long t = oy + static_cast<long long>(saturate_to_int(std::floor(s[1] * sy)));
    const long long r = ox + static_cast<long long>(saturate_to_int(std::ceil((s[0] + s[2]) * sx)));
    const long long b = oy + static_cast<long long>(saturate_to_int(std::ceil((s[1] + s[3]) * sy)));
    if (r <= l || b <= t)
        return {};
    // Per corner (top-left, top-right, bottom-right, bottom-left): its size in device pixels.
    long long rx[4];
    long long ry[4];
    for (int i = 0; i < 4; ++i) {
        rx[i] = saturate_to_int(std::round(std::min(s[4 + i], s[2] / 2) * sx));
        ry[i] = saturate_to_int(std::round(std::min(s[4 + i], s[3] / 2) * sy));
        if (rx[i] < 1 || ry[i] < 1)
            rx[i] = ry[i] = 0;
    }
    auto ellipse = [&](int i) {
        const bool right = i == 1 || i == 2;
        const bool bottom = i == 2 || i == 3;
        Box box{right ? double(r - 2 * rx[i]) : double(l), bottom ? double(b - 2 * ry[i]) : double(t),
                right ? double(r) : double(l + 2 * rx[i]), bottom ? double(b) : double(t + 2 * ry[i])};
        if (d != 0) {
            box.left -= d;
            box.top -= d;
            box.right += d + 1;
            box.bottom += d + 1;
        }
        return box;
    };
    // How many pixels a corner cuts from its side of row y (0 outside the corner's rows).
    auto cut = [&](int i, long long y) -> long long {
        if (rx[i] == 0)
            return 0;
        const bool bottom = i == 2 || i == 3;
        if (bottom ? y < b - ry[i] : y >= t + ry[i])
            return 0;
        const Box box = ellipse(i);
        const bool right = i == 1 || i == 2;
        long long removed = 0;
        while (removed < rx[i] && !inside(box, right ? r - 1 - removed : l + removed, y))
            ++removed;
        return removed;
    };
    const long long top_rows = std::min(b - t, std::max(ry[0], ry[1]));
    const long long bottom_rows = std::min(b - t - top_rows, std::max(ry[2], ry[3]));
    std::vector<Piece> pieces;
    auto row = [&](long long y) {
        const long long left = l + std::max(cut(0, y), cut(3, y));
        const long long right = r - std::max(cut(1, y), cut(2, y));
        if (left < right)
            pieces.push_back({y, y + 1, {left, right}});
    };
    for (long long y = t; y < t + top_rows; ++y)
        row(y);
    if (t + top_rows < b - bottom_rows)
        pieces.push_back({t + top_rows, b - bottom_rows, {l, r}});
    for (long long y = std::max(t + top_rows, b - bottom_rows); y < b; ++y)
        row(y);
    return pieces;
}

std::vector<Span> merged(std::vector<Span> spans) {
    std::ranges::sort(spans);
    std::vector<Span> out;
    for (const Span& span : spans) {
        if (!out.empty() && span.first <= out.back().second)
            out.back().second = std::max(out.back().second, span.second);
        else
            out.push_back(span);
    }
    return out;
}

int clamp_int(long long v) {
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

int saturate_to_int(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

Result<platform::Region> build_rail_tab_shapes(const std::vector<TabShape>& shapes, double sx, double sy, int ox,
                                               int oy, int corner_mode) {
    if (!valid(shapes))
        return std::unexpected(std::string(kTabShapesInvalid));
    std::vector<Piece> pieces;
    for (const TabShape& shape : shapes) {
        auto more = tab_pieces(shape, sx, sy, ox, oy, corner_mode);
        pieces.insert(pieces.end(), more.begin(), more.end());
    }
    std::vector<long long> cuts;
    for (const Piece& p : pieces) {
        cuts.push_back(p.top);
        cuts.push_back(p.bottom);
    }
    std::ranges::sort(cuts);
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    platform::Region region;
    std::vector<Span> band;
    long long band_top = 0;
    long long band_bottom = 0;
    auto flush = [&] {
        for (const Span& span : band)
            region.push_back({clamp_int(span.first), clamp_int(band_top), clamp_int(span.second), clamp_int(band_bottom)});
        band.clear();
    };
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::vector<Span> spans;
        for (const Piece& p : pieces)
            if (p.top <= cuts[i] && cuts[i + 1] <= p.bottom)
                spans.push_back(p.span);
        spans = merged(std::move(spans));
        if (!band.empty() && spans == band && band_bottom == cuts[i]) {
            band_bottom = cuts[i + 1];
            continue;
        }
        flush();
        band = std::move(spans);
        band_top = cuts[i];
        band_bottom = cuts[i + 1];
    }
    flush();
    return region;
}

}  // namespace quorvelle::windows
