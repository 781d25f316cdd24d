#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/auxiliary_windows.h"

namespace quorvelle::fakes {

struct FakeAuxWindow {
    platform::PixelPoint position{0, 0};  // outer
    platform::PixelSize inner{400, 600};
    platform::PixelSize frame{0, 0};  // outer less inner
    platform::PixelPoint client_offset{0, 0};  // of the client area from the outer top-left
    double scale = 1.0;
    std::optional<int> monitor;  // index into the monitors; none: on no monitor
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    double min_width = 0, min_height = 0, max_width = 0, max_height = 0;
    std::optional<platform::AuxiliaryWindowSpec> spec;  // set for a built window
};

// A scripted desktop of auxiliary windows. Operations named in `fail` fail with their text and change
// nothing ("build", "show", "hide", "focus", "minimize", "destroy", "outer_size", "set_position", ...).
// Changes are logged as "{label} {operation} {values}". `during_build` runs in the middle of a build,
// as other main-thread work does while the real builder yields.
class FakeAuxiliaryWindows : public platform::AuxiliaryWindows {
  public:
    FakeAuxWindow& add(const std::string& label, FakeAuxWindow window = {});
    FakeAuxWindow& window(const std::string& label) { return windows_.at(label); }
    void set_monitors(std::vector<platform::ScaledMonitor> monitors) { monitors_ = std::move(monitors); }
    void fail(const std::string& operation, std::string text) { failures_[operation] = std::move(text); }
    void heal(const std::string& operation) { failures_.erase(operation); }
    [[nodiscard]] const std::vector<std::string>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    // New windows are made on this monitor, at this scale.
    int build_monitor = 0;
    std::function<void()> during_build;
    // Changes the outer size the system reports after an inner size was set.
    std::function<platform::PixelSize(platform::PixelSize outer)> adjust_outer;
    int builds = 0;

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
    [[nodiscard]] Result<const FakeAuxWindow*> find(std::string_view label, const std::string& operation) const;
    Result<> change(std::string_view label, const std::string& operation, const std::string& values,
                    const std::function<void(FakeAuxWindow&)>& apply);

    std::map<std::string, FakeAuxWindow, std::less<>> windows_;
    std::vector<platform::ScaledMonitor> monitors_{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
    std::map<std::string, std::string> failures_;
    std::vector<std::string> log_;
};

}  // namespace quorvelle::fakes
