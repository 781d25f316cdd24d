#include "fakes/fake_overlay_windows.h"

#include <algorithm>

namespace quorvelle::fakes {

std::optional<std::string> FakeOverlayWindows::failure(const std::string& operation) const {
    auto found = failures_.find(operation);
    if (found == failures_.end())
        return std::nullopt;
    return found->second;
}

Result<> FakeOverlayWindows::create(std::string_view name, std::string_view owner,
                                    std::optional<std::uint8_t> opacity) {
    if (auto text = failure("create"))
        return std::unexpected(*text);
    // A name that already exists keeps its region, rect, picture and visibility; only owner,
    // opacity and number are replaced.
    FakeOverlay& made = overlays_[std::string(name)];
    made.owner = owner;
    made.opacity = opacity;
    made.creations = ++made_;
    return {};
}

Result<> FakeOverlayWindows::set_region(std::string_view name, const platform::Region& region) {
    if (auto text = failure("set_region"))
        return std::unexpected(*text);
    // The lookup throws std::out_of_range for an unknown name, so create must come first; hide
    // ignores such a name.
    overlays_.at(std::string(name)).region = region;
    return {};
}

Result<> FakeOverlayWindows::show(std::string_view name, const platform::PixelRect& rect,
                                  std::vector<platform::OverlayPaint> picture) {
    if (auto text = failure("show"))
        return std::unexpected(*text);
    FakeOverlay& o = overlays_.at(std::string(name));
    o.rect = rect;
    o.picture = std::move(picture);
    o.visible = true;
    return {};
}

void FakeOverlayWindows::hide(std::string_view name) {
    if (auto found = overlays_.find(name); found != overlays_.end())
        found->second.visible = false;
}

bool FakeOverlayWindows::visible(std::string_view name) const {
    auto found = overlays_.find(name);
    return found != overlays_.end() && found->second.visible;
}

Result<platform::PixelSize> FakeOverlayWindows::measure_text(std::string_view, int, int, std::string_view text,
                                                             int wrap_width) const {
    const long long width = static_cast<long long>(text.size()) * 7;
    // Rounds up: 30 bytes wrapped at 100 give 210 px, (210 + 99) / 100 = 3 lines, so 100 by 48.
    // Empty text still takes one line.
    const long long lines = std::max(1LL, (width + wrap_width - 1) / std::max(1, wrap_width));
    return platform::PixelSize{std::min<long long>(width, wrap_width), lines * 16};
}

}  // namespace quorvelle::fakes
