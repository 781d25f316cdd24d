#pragma once

#include <cstdint>
#include <span>

namespace quorvelle::shell {

// Draws the recording badge into an RGBA image (rows from the top, 4 bytes a pixel): a red disc of
// diameter ⌊min(w, h) × 7 / 16⌋ in the bottom-right corner with a white microphone glyph. Pixels
// outside the disc keep their colour; nothing is drawn when the diameter is 0.
void draw_tray_badge(std::span<std::uint8_t> rgba, int width, int height);

[[nodiscard]] int tray_badge_diameter(int width, int height);

}  // namespace quorvelle::shell
