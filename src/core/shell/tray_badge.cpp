#include "shell/tray_badge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace quorvelle::shell {

namespace {

constexpr std::array<std::string_view, 9> kGlyph = {
    "...###...", "..#####..", "..#####..", ".######..", ".#.###.#.",
    ".#.....#.", "..#####..", "....#....", "...###...",
};

bool glyph_marked(float x, float y) {
    const int row = static_cast<int>(std::floor(y * 6.0f + 4.5f));
    const int column = static_cast<int>(std::floor(x * 6.0f + 4.5f));
    if (row < 0 || row > 8 || column < 0 || column > 8)
        return false;
    return kGlyph[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#';
}

}  // namespace

int tray_badge_diameter(int width, int height) {
    return std::max(std::min(width, height), 0) * 7 / 16;
}

void draw_tray_badge(std::span<std::uint8_t> rgba, int width, int height) {
    const int d = tray_badge_diameter(width, height);
    if (d == 0 || rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return;
    for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j) {
            const float y = (static_cast<float>(i) + 0.5f) / static_cast<float>(d) * 2.0f - 1.0f;
            const float x = (static_cast<float>(j) + 0.5f) / static_cast<float>(d) * 2.0f - 1.0f;
            if (x * x + y * y > 1.0f)
                continue;
            const std::size_t at =
                (static_cast<std::size_t>(height - d + i) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(width - d + j)) * 4;
            const bool white = glyph_marked(x, y);
            rgba[at] = white ? 255 : 176;
            rgba[at + 1] = white ? 255 : 42;
            rgba[at + 2] = white ? 255 : 49;
            rgba[at + 3] = 255;
        }
    }
}

}  // namespace quorvelle::shell
