/*
 * Declares overlay windows that exist as records in a map, for tests of code that draws overlays.
 * The code under test drives them through the platform interface, while the test reads the
 * records, scripts failures or drops an overlay behind the caller's back. Scripted failures stay
 * in force, since nothing here removes them.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/overlay_windows.h"

namespace quorvelle::fakes {

struct FakeOverlay {
    std::string owner;
    std::optional<std::uint8_t> opacity;
    platform::Region region;
    platform::PixelRect rect;
    std::vector<platform::OverlayPaint> picture;
    bool visible = false;
    // Running number across all overlays, not a count for this one: create A, create B, create A
    // again leaves A with 3 and B with 2.
    int creations = 0;
};

// Overlays kept in memory. Text measures 7 px a byte on one line, wrapped at the box width, 16 px a
// line. Operations named in `fail` fail with their text ("create", "set_region", "show").
class FakeOverlayWindows : public platform::OverlayWindows {
  public:
    // Throws std::out_of_range for a name without a record; the reference is valid until that
    // overlay is destroyed.
    [[nodiscard]] const FakeOverlay& overlay(const std::string& name) const { return overlays_.at(name); }
    [[nodiscard]] std::size_t count() const { return overlays_.size(); }
    void fail(const std::string& operation, std::string text) { failures_[operation] = std::move(text); }
    void destroy(const std::string& name) { overlays_.erase(name); }

    [[nodiscard]] bool exists(std::string_view name) const override { return overlays_.contains(name); }
    Result<> create(std::string_view name, std::string_view owner, std::optional<std::uint8_t> opacity) override;
    Result<> set_region(std::string_view name, const platform::Region& region) override;
    Result<> show(std::string_view name, const platform::PixelRect& rect,
                  std::vector<platform::OverlayPaint> picture) override;
    void hide(std::string_view name) override;
    [[nodiscard]] bool visible(std::string_view name) const override;
    [[nodiscard]] Result<platform::PixelSize> measure_text(std::string_view family, int pixels, int weight,
                                                          std::string_view text, int wrap_width) const override;

  private:
    [[nodiscard]] std::optional<std::string> failure(const std::string& operation) const;
    // The transparent comparator lets find and contains take a string_view without building a
    // string.
    std::map<std::string, FakeOverlay, std::less<>> overlays_;
    std::map<std::string, std::string> failures_;
    int made_ = 0;
};

}  // namespace quorvelle::fakes
