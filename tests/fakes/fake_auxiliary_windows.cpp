/*
 * Keeps windows as records in a map keyed by label and answers queries from those records. Queries
 * that return a value of one window go through find, which looks at the scripted failures first
 * and at the label second. The setters go through change, which calls find, edits the record and
 * then logs. build and destroy do their own map and log work, as they add or remove a record. A
 * failed step returns before a record or the log is touched, so a logged line stands for a change
 * that took effect.
 */
#include "fakes/fake_auxiliary_windows.h"

#include <fmt/format.h>

namespace quorvelle::fakes {

using platform::PixelSize;

// A record already stored under the label is overwritten. The returned reference points into the
// map, whose nodes stay put when other labels come and go, so it holds until this label is
// destroyed.
FakeAuxWindow& FakeAuxiliaryWindows::add(const std::string& label, FakeAuxWindow window) {
    return windows_.insert_or_assign(label, window).first->second;
}

// A scripted failure wins over a missing label: with "show" failing, its text comes back even for
// a label that was not added. On success the pointer is not null and lasts as long as the record.
Result<const FakeAuxWindow*> FakeAuxiliaryWindows::find(std::string_view label, const std::string& operation) const {
    if (auto f = failures_.find(operation); f != failures_.end())
        return std::unexpected(f->second);
    // The map's transparent comparator lets a string_view be looked up without building a string.
    auto found = windows_.find(label);
    if (found == windows_.end())
        return std::unexpected(fmt::format("window not found: {}", label));
    return &found->second;
}

// `apply` runs before change returns, which is why callers' lambdas may capture their parameters
// by reference. Position 10,20 for "main" logs "main set_position 10,20"; show passes empty values
// and logs "main show" without a trailing space.
Result<> FakeAuxiliaryWindows::change(std::string_view label, const std::string& operation, const std::string& values,
                                      const std::function<void(FakeAuxWindow&)>& apply) {
    auto found = find(label, operation);
    if (!found)
        return std::unexpected(found.error());
    // find hands out a pointer to const, so the record is looked up again for writing. It exists
    // at this point, so the iterator can be dereferenced.
    apply(windows_.find(label)->second);
    log_.push_back(values.empty() ? fmt::format("{} {}", label, operation)
                                  : fmt::format("{} {} {}", label, operation, values));
    return {};
}

bool FakeAuxiliaryWindows::exists(std::string_view label) const {
    return windows_.contains(label);
}

// A missing label is normal here, so the failures are checked directly instead of through find. If
// the label exists, a fresh record with default position, frame and flags takes its place.
Result<> FakeAuxiliaryWindows::build(const platform::AuxiliaryWindowSpec& spec) {
    if (auto f = failures_.find("build"); f != failures_.end())
        return std::unexpected(f->second);
    ++builds;
    FakeAuxWindow window;
    window.inner = {static_cast<long long>(spec.width), static_cast<long long>(spec.height)};
    window.monitor = build_monitor;
    window.spec = spec;
    windows_.insert_or_assign(spec.label, window);
    log_.push_back(fmt::format("{} build {}", spec.label, spec.url));
    // Runs once the record and its log line are in place, so the callback can already query,
    // change or destroy the new window. build reports success whatever the callback did.
    if (during_build)
        during_build();
    return {};
}

Result<> FakeAuxiliaryWindows::destroy(std::string_view label) {
    auto found = find(label, "destroy");
    if (!found)
        return std::unexpected(found.error());
    windows_.erase(windows_.find(label));
    log_.push_back(fmt::format("{} destroy", label));
    return {};
}

// An empty optional is a successful answer, "on no monitor", and is distinct from an error.
Result<std::optional<platform::ScaledMonitor>> FakeAuxiliaryWindows::current_monitor(std::string_view label) const {
    auto found = find(label, "current_monitor");
    if (!found)
        return std::unexpected(found.error());
    const auto& index = (*found)->monitor;
    // The test for an empty index must come first, as the others dereference it. An index outside
    // the list counts as no monitor: with one monitor, 0 finds it and 1 gives the empty optional.
    if (!index || *index < 0 || std::size_t(*index) >= monitors_.size())
        return std::optional<platform::ScaledMonitor>{};
    return std::optional<platform::ScaledMonitor>{monitors_[std::size_t(*index)]};
}

Result<std::vector<platform::ScaledMonitor>> FakeAuxiliaryWindows::monitors() const {
    if (auto f = failures_.find("monitors"); f != failures_.end())
        return std::unexpected(f->second);
    return monitors_;
}

Result<platform::PixelPoint> FakeAuxiliaryWindows::outer_position(std::string_view label) const {
    auto found = find(label, "outer_position");
    if (!found)
        return std::unexpected(found.error());
    return (*found)->position;
}

// Position 100,50 with a client offset of 8,31 gives 108,81. The offset is not derived from
// `frame`, so a test that wants matching borders sets both.
Result<platform::PixelPoint> FakeAuxiliaryWindows::inner_position(std::string_view label) const {
    auto found = find(label, "inner_position");
    if (!found)
        return std::unexpected(found.error());
    return platform::PixelPoint{(*found)->position.x + (*found)->client_offset.x,
                                (*found)->position.y + (*found)->client_offset.y};
}

// The outer size is not stored but summed: inner 400x600 with a frame of 16x39 gives 416x639.
Result<PixelSize> FakeAuxiliaryWindows::outer_size(std::string_view label) const {
    auto found = find(label, "outer_size");
    if (!found)
        return std::unexpected(found.error());
    const FakeAuxWindow& w = **found;
    return PixelSize{w.inner.width + w.frame.width, w.inner.height + w.frame.height};
}

Result<PixelSize> FakeAuxiliaryWindows::inner_size(std::string_view label) const {
    auto found = find(label, "inner_size");
    if (!found)
        return std::unexpected(found.error());
    return (*found)->inner;
}

Result<double> FakeAuxiliaryWindows::scale_factor(std::string_view label) const {
    auto found = find(label, "scale_factor");
    if (!found)
        return std::unexpected(found.error());
    return (*found)->scale;
}

Result<> FakeAuxiliaryWindows::set_size_constraints(std::string_view label, double min_width, double min_height,
                                                    double max_width, double max_height) {
    // The limits are only recorded; set_inner_size does not clamp to them.
    return change(label, "set_size_constraints",
                  fmt::format("{}x{}..{}x{}", min_width, min_height, max_width, max_height), [&](FakeAuxWindow& w) {
                      w.min_width = min_width;
                      w.min_height = min_height;
                      w.max_width = max_width;
                      w.max_height = max_height;
                  });
}

Result<> FakeAuxiliaryWindows::set_position(std::string_view label, long long x, long long y) {
    return change(label, "set_position", fmt::format("{},{}", x, y),
                  [&](FakeAuxWindow& w) { w.position = {int(x), int(y)}; });
}

Result<> FakeAuxiliaryWindows::set_inner_size(std::string_view label, long long width, long long height) {
    return change(label, "set_inner_size", fmt::format("{}x{}", width, height), [&](FakeAuxWindow& w) {
        w.inner = {width, height};
        // Without the hook the frame stays as it is, so the outer size follows the inner one.
        if (adjust_outer) {
            const PixelSize outer = adjust_outer({width + w.frame.width, height + w.frame.height});
            // The hook's answer is kept as a new frame, since outer_size adds it back. Setting
            // 400x600 with a frame of 16x39 passes in 416x639; if 500x639 comes back, the frame
            // becomes 100x39 and the inner size stays 400x600.
            w.frame = {outer.width - width, outer.height - height};
        }
    });
}

Result<bool> FakeAuxiliaryWindows::visible(std::string_view label) const {
    auto found = find(label, "visible");
    if (!found)
        return std::unexpected(found.error());
    return (*found)->visible;
}

Result<bool> FakeAuxiliaryWindows::minimized(std::string_view label) const {
    auto found = find(label, "minimized");
    if (!found)
        return std::unexpected(found.error());
    return (*found)->minimized;
}

Result<bool> FakeAuxiliaryWindows::maximized(std::string_view label) const {
    auto found = find(label, "maximized");
    if (!found)
        return std::unexpected(found.error());
    return (*found)->maximized;
}

Result<> FakeAuxiliaryWindows::show(std::string_view label) {
    return change(label, "show", "", [](FakeAuxWindow& w) { w.visible = true; });
}

Result<> FakeAuxiliaryWindows::hide(std::string_view label) {
    return change(label, "hide", "", [](FakeAuxWindow& w) { w.visible = false; });
}

Result<> FakeAuxiliaryWindows::focus(std::string_view label) {
    return change(label, "focus", "", [this](FakeAuxWindow& w) {
        // One window at most keeps the focus. The target is set after the loop, which clears its
        // flag as well.
        for (auto& [name, other] : windows_)
            other.focused = false;
        w.focused = true;
    });
}

Result<> FakeAuxiliaryWindows::minimize(std::string_view label) {
    return change(label, "minimize", "", [](FakeAuxWindow& w) { w.minimized = true; });
}

Result<> FakeAuxiliaryWindows::unminimize(std::string_view label) {
    return change(label, "unminimize", "", [](FakeAuxWindow& w) { w.minimized = false; });
}

Result<> FakeAuxiliaryWindows::set_always_on_top(std::string_view label, bool on_top) {
    return change(label, "set_always_on_top", on_top ? "true" : "false",
                  [&](FakeAuxWindow& w) { w.always_on_top = on_top; });
}

Result<> FakeAuxiliaryWindows::set_skip_taskbar(std::string_view label, bool skip) {
    return change(label, "set_skip_taskbar", skip ? "true" : "false",
                  [&](FakeAuxWindow& w) { w.skip_taskbar = skip; });
}

}  // namespace quorvelle::fakes
