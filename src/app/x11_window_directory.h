#pragma once

#include "platform/linux/x11_window_system.h"

namespace quorvelle::app {

class ApplicationHandle;
class WindowManager;

// The framework's windows for the X11 window system: labels to X windows, the scale Qt gives each,
// and showing and hiding through Qt so that its idea of visibility stays in step. Every call runs on
// the main thread.
class AppWindowDirectory final : public platform::linux_x11::WindowDirectory {
  public:
    AppWindowDirectory(ApplicationHandle& handle, WindowManager& windows) : handle_(handle), windows_(windows) {}

    [[nodiscard]] std::optional<std::uint32_t> window_id(std::string_view label) const override;
    [[nodiscard]] std::string label_of(std::uint32_t id) const override;
    [[nodiscard]] unsigned dpi(std::string_view label) const override;
    Result<> show_without_activating(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    [[nodiscard]] bool ever_shown(std::string_view label) const override;
    void admit_size(std::string_view label, int width, int height) override;

  private:
    ApplicationHandle& handle_;
    WindowManager& windows_;
};

}  // namespace quorvelle::app
