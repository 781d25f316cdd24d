#pragma once

#include "platform/linux/x11_desktop_layer.h"

namespace quorvelle::app {

class WindowManager;

// The calendar window for the desktop layer: its X window, scale, and pictures taken with QWidget::grab.
// Main thread.
class QtCalendarSurface final : public platform::linux_x11::CalendarSurface {
  public:
    explicit QtCalendarSurface(WindowManager& windows) : windows_(windows) {}

    [[nodiscard]] std::optional<std::uint32_t> window_id() const override;
    [[nodiscard]] unsigned dpi() const override;
    [[nodiscard]] double scale() const override;
    [[nodiscard]] bool visible() const override;
    Result<> grab(std::function<void(Result<platform::FrameSize>)> done) override;
    void release_framework_pointer() override;

  private:
    WindowManager& windows_;
};

}  // namespace quorvelle::app
