/*
 * Wraps another fake of auxiliary windows and gives a test the chance to run code at the start of
 * each window operation. An operation first calls the hook with its own name, then forwards its
 * arguments unchanged and returns the inner fake's answer. The wrapper keeps no window state, so
 * changes made directly on the inner fake are visible here as well. The hook runs synchronously on
 * the calling thread, which is what exposes a lock or a borrowed reference that the caller still
 * holds.
 */
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_auxiliary_windows.h"

namespace quorvelle::fakes {

// The fake desktop of auxiliary windows with a hook that runs before every operation, as the real
// framework runs other main-thread work (window events, inline commands) inside its calls. A test's
// hook re-enters shared state there: whatever a caller holds across a window operation, the hook finds
// held.
class ReentrantAuxiliaryWindows final : public platform::AuxiliaryWindows {
  public:
    // Keeps only a reference, so the inner fake must outlive this wrapper.
    explicit ReentrantAuxiliaryWindows(FakeAuxiliaryWindows& inner) : inner_(inner) {}

    // Gets the operation's name ("build", "show", "monitors", ...).
    std::function<void(std::string_view operation)> before;

    // The hook comes before the question, so the answer reflects what it did: if it destroys the
    // window with this label on the inner fake, the result describes the desktop after that. The
    // same order holds for the other queries.
    [[nodiscard]] bool exists(std::string_view label) const override {
        enter("exists");
        return inner_.exists(label);
    }
    // The hook learns the operation's name but not the spec or the label; a test that needs those
    // has to look at the inner fake afterwards.
    Result<> build(const platform::AuxiliaryWindowSpec& spec) override {
        enter("build");
        return inner_.build(spec);
    }
    Result<> destroy(std::string_view label) override {
        enter("destroy");
        return inner_.destroy(label);
    }
    [[nodiscard]] Result<std::optional<platform::ScaledMonitor>> current_monitor(std::string_view label) const override {
        enter("current_monitor");
        return inner_.current_monitor(label);
    }
    [[nodiscard]] Result<std::vector<platform::ScaledMonitor>> monitors() const override {
        enter("monitors");
        return inner_.monitors();
    }
    [[nodiscard]] Result<platform::PixelPoint> outer_position(std::string_view label) const override {
        enter("outer_position");
        return inner_.outer_position(label);
    }
    [[nodiscard]] Result<platform::PixelPoint> inner_position(std::string_view label) const override {
        enter("inner_position");
        return inner_.inner_position(label);
    }
    [[nodiscard]] Result<platform::PixelSize> outer_size(std::string_view label) const override {
        enter("outer_size");
        return inner_.outer_size(label);
    }
    [[nodiscard]] Result<platform::PixelSize> inner_size(std::string_view label) const override {
        enter("inner_size");
        return inner_.inner_size(label);
    }
    [[nodiscard]] Result<double> scale_factor(std::string_view label) const override {
        enter("scale_factor");
        return inner_.scale_factor(label);
    }
    Result<> set_size_constraints(std::string_view label, double min_width, double min_height, double max_width,
                                  double max_height) override {
        enter("set_size_constraints");
        return inner_.set_size_constraints(label, min_width, min_height, max_width, max_height);
    }
    Result<> set_position(std::string_view label, long long x, long long y) override {
        enter("set_position");
        return inner_.set_position(label, x, y);
    }
    Result<> set_inner_size(std::string_view label, long long width, long long height) override {
        enter("set_inner_size");
        return inner_.set_inner_size(label, width, height);
    }
    [[nodiscard]] Result<bool> visible(std::string_view label) const override {
        enter("visible");
        return inner_.visible(label);
    }
    [[nodiscard]] Result<bool> minimized(std::string_view label) const override {
        enter("minimized");
        return inner_.minimized(label);
    }
    [[nodiscard]] Result<bool> maximized(std::string_view label) const override {
        enter("maximized");
        return inner_.maximized(label);
    }
    // An exception thrown by the hook leaves before the inner call, so the window stays as it was;
    // this holds for the other operations too.
    Result<> show(std::string_view label) override {
        enter("show");
        return inner_.show(label);
    }
    Result<> hide(std::string_view label) override {
        enter("hide");
        return inner_.hide(label);
    }
    Result<> focus(std::string_view label) override {
        enter("focus");
        return inner_.focus(label);
    }
    Result<> minimize(std::string_view label) override {
        enter("minimize");
        return inner_.minimize(label);
    }
    Result<> unminimize(std::string_view label) override {
        enter("unminimize");
        return inner_.unminimize(label);
    }
    Result<> set_always_on_top(std::string_view label, bool on_top) override {
        enter("set_always_on_top");
        return inner_.set_always_on_top(label, on_top);
    }
    Result<> set_skip_taskbar(std::string_view label, bool skip) override {
        enter("set_skip_taskbar");
        return inner_.set_skip_taskbar(label, skip);
    }

  private:
    // Const because queries call it too; the hook may still change outside state. There is no
    // guard against recursion: a hook that calls an operation on this wrapper is entered again, so
    // it must recognise its own nested call or use the inner fake directly. An unset hook is
    // skipped and the operation simply passes through.
    void enter(std::string_view operation) const {
        if (before)
            before(operation);
    }

    FakeAuxiliaryWindows& inner_;
};

}  // namespace quorvelle::fakes
