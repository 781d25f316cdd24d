/*
 * Keeps the overlays of the program's windows as Qt widgets, for callers that know them just by
 * name. QtOverlayWindows finds the owner through the window manager and hands each picture to the
 * OverlayWidget that paints it.
 */
#pragma once

#include <map>
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/window_manager.h"
#include "platform/overlay_windows.h"

namespace quorvelle::app {

// One overlay: a frameless Qt tool window transient for its owner, click-through and never focused,
// painting its picture.
class OverlayWidget final : public QWidget {
  public:
    explicit OverlayWidget(QWidget* owner);
    void set_picture(std::vector<platform::OverlayPaint> picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Replaced as a whole, and replayed from the start at each paint event.
    std::vector<platform::OverlayPaint> picture_;
};

class QtOverlayWindows final : public platform::OverlayWindows {
  public:
    explicit QtOverlayWindows(WindowManager& windows) : windows_(windows) {}

    [[nodiscard]] bool exists(std::string_view name) const override;
    Result<> create(std::string_view name, std::string_view owner, std::optional<std::uint8_t> opacity) override;
    Result<> set_region(std::string_view name, const platform::Region& region) override;
    Result<> show(std::string_view name, const platform::PixelRect& rect,
                  std::vector<platform::OverlayPaint> picture) override;
    void hide(std::string_view name) override;
    [[nodiscard]] bool visible(std::string_view name) const override;
    [[nodiscard]] Result<platform::PixelSize> measure_text(std::string_view family, int pixels, int weight,
                                                          std::string_view text, int wrap_width) const override;

  private:
    [[nodiscard]] OverlayWidget* find(std::string_view name) const;

    WindowManager& windows_;
    // An owner window deletes its overlays as its children, so the pointers are guarded and turn
    // null by themselves. The transparent comparison lets a string_view search without making a
    // string.
    std::map<std::string, QPointer<OverlayWidget>, std::less<>> overlays_;
};

}  // namespace quorvelle::app
