#pragma once

#include <map>
#include <string>

#include "app/window_manager.h"
#include "commands/app_handle.h"
#include "platform/auxiliary_windows.h"

namespace quorvelle::app {

// The auxiliary windows over the window manager's web windows. Main thread only.
class QtAuxiliaryWindows final : public platform::AuxiliaryWindows {
  public:
    explicit QtAuxiliaryWindows(WindowManager& windows) : windows_(windows) {}

    [[nodiscard]] bool exists(std::string_view label) const override;
    Result<> build(const platform::AuxiliaryWindowSpec& spec) override;
    Result<> destroy(std::string_view label) override;
    [[nodiscard]] Result<std::optional<platform::ScaledMonitor>> current_monitor(std::string_view label) const override;
    [[nodiscard]] Result<std::vector<platform::ScaledMonitor>> monitors() const override;
    [[nodiscard]] Result<platform::PixelPoint> outer_position(std::string_view label) const override;
    [[nodiscard]] Result<platform::PixelPoint> inner_position(std::string_view label) const override;
    [[nodiscard]] Result<platform::PixelSize> outer_size(std::string_view label) const override;
    [[nodiscard]] Result<platform::PixelSize> inner_size(std::string_view label) const override;
    [[nodiscard]] Result<double> scale_factor(std::string_view label) const override;
    Result<> set_size_constraints(std::string_view label, double min_width, double min_height, double max_width,
                                  double max_height) override;
    Result<> set_position(std::string_view label, long long x, long long y) override;
    Result<> set_inner_size(std::string_view label, long long width, long long height) override;
    [[nodiscard]] Result<bool> visible(std::string_view label) const override;
    [[nodiscard]] Result<bool> minimized(std::string_view label) const override;
    [[nodiscard]] Result<bool> maximized(std::string_view label) const override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    Result<> minimize(std::string_view label) override;
    Result<> unminimize(std::string_view label) override;
    Result<> set_always_on_top(std::string_view label, bool on_top) override;
    Result<> set_skip_taskbar(std::string_view label, bool skip) override;

  private:
    [[nodiscard]] Result<WebWindow*> find(std::string_view label) const;

    WindowManager& windows_;
    // Owner by label, applied again at every show: the owner's native window may have been made anew.
    std::map<std::string, std::string, std::less<>> owners_;
};

// Registers the auxiliary windows and routes every window event of the manager through
// `route_window_event`. The state goes with `release_auxiliary_windows`, before the manager.
void install_auxiliary_windows(commands::AppHandle& app, WindowManager& windows);
void release_auxiliary_windows(commands::AppHandle& app, WindowManager& windows);

}  // namespace quorvelle::app
