/*
 * Gives core code its auxiliary windows through Qt: builds them hidden from a specification, then
 * finds, measures, moves and shows them by label. Each operation looks the window up anew and
 * returns an error when it is gone. Positions and sizes are exchanged in physical pixels, while
 * specifications and size limits are in logical ones. Installing registers the services and routes
 * window events to core; releasing must happen while the window manager still exists, because it
 * clears that route first.
 */
#include "app/auxiliary_windows.h"

#include <cmath>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QScreen>
#include <QWindow>

#include <fmt/core.h>

#include "app/overlay_windows.h"
#include "app/x11_window_owner.h"
#include "platform/linux/fontconfig_fonts.h"
#include "shell/app_lifecycle.h"
#include "windows/app_tooltip.h"
#include "windows/rail_width_preview.h"
#include "windows/window_events.h"

namespace quorvelle::app {

namespace {

// Converts edges, not sizes: right and bottom are scaled and rounded from the sum, so they are
// exclusive bounds. `QRect::right()` would be one less. At ratio 1.5 an available area of 1280x690
// at 0,30 becomes left 0, top 45, right 1920, bottom 1080.
platform::ScaledMonitor monitor_of(const QScreen& screen) {
    const double ratio = screen.devicePixelRatio();
    auto physical = [ratio](const QRect& r) {
        return platform::PixelRect{int(std::lround(r.x() * ratio)), int(std::lround(r.y() * ratio)),
                                   int(std::lround((r.x() + r.width()) * ratio)),
                                   int(std::lround((r.y() + r.height()) * ratio))};
    };
    return {physical(screen.geometry()), physical(screen.availableGeometry()), ratio};
}

int logical(double value) {
    return int(std::lround(std::clamp(value, 0.0, double(QWIDGETSIZE_MAX))));
}

// Notes the application's own quit: Qt closes every window first, and a window kept open would
// cancel the quit, so those closes are not the user's and are not routed. A quit that is cancelled
// all the same ends the note once the event loop goes on.
class QuitWatch final : public QObject {
  public:
    bool quitting = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object sees the events of other objects as well, hence the
        // test of `watched`.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            quitting = true;
            QTimer::singleShot(0, this, [this] { quitting = false; });
        }
        // The event is only observed; Qt goes on to handle it.
        return false;
    }
};

QuitWatch* g_quit_watch = nullptr;

// `winId()` is called for its effect: it makes Qt create the native window, without which
// `windowHandle()` may be null. The transient link needs both native windows.
void set_owner(WebWindow& window, WebWindow& owner) {
    (void)window.winId();
    (void)owner.winId();
    if (window.windowHandle() != nullptr && owner.windowHandle() != nullptr)
        set_transient_owner(*window.windowHandle(), *owner.windowHandle());
}

}  // namespace

// The pointer is for immediate use. Callers ask again at each call, so a window destroyed in
// between shows up as an error.
Result<WebWindow*> QtAuxiliaryWindows::find(std::string_view label) const {
    WebWindow* window = windows_.find(label);
    if (window == nullptr)
        return std::unexpected(std::string(kWindowNotFound));
    return window;
}

bool QtAuxiliaryWindows::exists(std::string_view label) const {
    return windows_.find(label) != nullptr;
}

Result<> QtAuxiliaryWindows::build(const platform::AuxiliaryWindowSpec& spec) {
    app_config::WindowConfig config;
    config.label = spec.label;
    config.url = spec.url;
    config.title = spec.title;
    config.width = logical(spec.width);
    config.height = logical(spec.height);
    config.min_width = logical(spec.min_width);
    config.min_height = logical(spec.min_height);
    config.center = spec.centred;
    // Always hidden at first, so that size limits, shape and placement can be set before it
    // appears; `show` is a separate call, which also links the owner.
    config.visible = false;
    config.decorations = spec.frame;
    config.transparent = spec.transparent;
    config.shadow = spec.shadow;
    config.resizable = spec.resizable;
    config.maximizable = spec.maximisable;
    config.minimizable = spec.minimisable;
    config.always_on_top = spec.always_on_top;
    // The specification says whether to appear in the taskbar, the configuration whether to stay
    // out of it.
    config.skip_taskbar = !spec.taskbar;
    auto made = windows_.create(config);
    if (!made)
        return std::unexpected(made.error());
    // A maximum is applied only when both sides are given; a specification with just one gets no
    // limit.
    if (spec.max_width && spec.max_height)
        (*made)->setMaximumSize(logical(*spec.max_width), logical(*spec.max_height));
    (*made)->setAttribute(Qt::WA_ShowWithoutActivating, spec.show_without_activating);
    if (spec.card_inset)
        (*made)->set_card_shape(*spec.card_inset, spec.card_radius);
    // The owner is remembered by label, for `show` to use. `destroy` leaves the entry, so a new
    // window that reuses a label must overwrite or erase it, or it would inherit the owner of its
    // predecessor.
    if (spec.owner)
        owners_.insert_or_assign(spec.label, *spec.owner);
    else
        owners_.erase(spec.label);
    return {};
}

Result<> QtAuxiliaryWindows::destroy(std::string_view label) {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    (*window)->destroy_window();
    return {};
}

Result<std::optional<platform::ScaledMonitor>> QtAuxiliaryWindows::current_monitor(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    // The centre of the frame decides, so a window across two screens counts for the one that
    // holds its middle. A centre off every screen gives a successful but empty answer, distinct
    // from the error for an unknown label.
    const QScreen* screen = QGuiApplication::screenAt((*window)->frameGeometry().center());
    if (screen == nullptr)
        return std::optional<platform::ScaledMonitor>{};
    return std::optional<platform::ScaledMonitor>{monitor_of(*screen)};
}

Result<std::vector<platform::ScaledMonitor>> QtAuxiliaryWindows::monitors() const {
    std::vector<platform::ScaledMonitor> all;
    for (const QScreen* screen : QGuiApplication::screens())
        all.push_back(monitor_of(*screen));
    return all;
}

Result<platform::PixelPoint> QtAuxiliaryWindows::outer_position(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    // Already in physical pixels, so no ratio is applied here; `set_position` is the one that
    // converts.
    const PhysicalPosition at = (*window)->control().outer_position();
    return platform::PixelPoint{at.x, at.y};
}

Result<platform::PixelPoint> QtAuxiliaryWindows::inner_position(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    const PhysicalPosition at = (*window)->control().inner_position();
    return platform::PixelPoint{at.x, at.y};
}

Result<platform::PixelSize> QtAuxiliaryWindows::outer_size(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    const PhysicalSize size = (*window)->control().outer_size();
    return platform::PixelSize{size.width, size.height};
}

Result<platform::PixelSize> QtAuxiliaryWindows::inner_size(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    const PhysicalSize size = (*window)->control().inner_size();
    return platform::PixelSize{size.width, size.height};
}

Result<double> QtAuxiliaryWindows::scale_factor(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    return (*window)->control().scale_factor();
}

Result<> QtAuxiliaryWindows::set_size_constraints(std::string_view label, double min_width, double min_height,
                                                  double max_width, double max_height) {
    // The limits are logical pixels and go in without the ratio, unlike the size taken by
    // `set_inner_size`.
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    (*window)->setMinimumSize(logical(min_width), logical(min_height));
    (*window)->setMaximumSize(logical(max_width), logical(max_height));
    return {};
}

Result<> QtAuxiliaryWindows::set_position(std::string_view label, long long x, long long y) {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    // Qt places widgets in logical pixels: at ratio 1.5, x 300 becomes 200. The result is not
    // clamped as sizes are, because a position left of or above the origin is valid: -150 becomes
    // -100.
    const double ratio = (*window)->devicePixelRatioF();
    (*window)->move(int(std::lround(double(x) / ratio)), int(std::lround(double(y) / ratio)));
    return {};
}

Result<> QtAuxiliaryWindows::set_inner_size(std::string_view label, long long width, long long height) {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    // At ratio 1.5 a width of 450 becomes 300. Sizes pass through `logical`, so a negative one
    // ends as 0.
    const double ratio = (*window)->devicePixelRatioF();
    (*window)->resize(logical(double(width) / ratio), logical(double(height) / ratio));
    return {};
}

Result<bool> QtAuxiliaryWindows::visible(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    return (*window)->control().is_visible();
}

Result<bool> QtAuxiliaryWindows::maximized(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    return (*window)->control().is_maximized();
}

Result<bool> QtAuxiliaryWindows::minimized(std::string_view label) const {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    return (*window)->control().is_minimized();
}

// Defines one method that looks the window up and forwards to its control. `name` is the method
// here and `call` the function on the control; they differ only for `focus`.
#define QUORVELLE_CONTROL(name, call)                         \
    Result<> QtAuxiliaryWindows::name(std::string_view label) { \
        auto window = find(label);                            \
        if (!window)                                          \
            return std::unexpected(window.error());           \
        (*window)->control().call();                          \
        return {};                                            \
    }
QUORVELLE_CONTROL(hide, hide)
QUORVELLE_CONTROL(focus, set_focus)
QUORVELLE_CONTROL(minimize, minimize)
QUORVELLE_CONTROL(unminimize, unminimize)
#undef QUORVELLE_CONTROL

Result<> QtAuxiliaryWindows::show(std::string_view label) {
    // The owner is looked up at each show. If it has been destroyed or was never made, the window
    // is still shown, just without the link, and the call succeeds.
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    (*window)->control().show();
    // After the show: Qt clears the property of an ordinary window when it maps it.
    if (auto owner = owners_.find(label); owner != owners_.end())
        if (WebWindow* owning = windows_.find(owner->second))
            set_owner(**window, *owning);
    return {};
}

Result<> QtAuxiliaryWindows::set_always_on_top(std::string_view label, bool on_top) {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    (*window)->control().set_always_on_top(on_top);
    return {};
}

Result<> QtAuxiliaryWindows::set_skip_taskbar(std::string_view label, bool skip) {
    auto window = find(label);
    if (!window)
        return std::unexpected(window.error());
    (*window)->control().set_skip_taskbar(skip);
    return {};
}

// Also sets the event router, whose callback keeps a reference to `app`.
// `release_auxiliary_windows` has to clear it before the handle goes.
void install_auxiliary_windows(commands::AppHandle& app, WindowManager& windows) {
    app.states().manage(std::shared_ptr<platform::AuxiliaryWindows>(std::make_shared<QtAuxiliaryWindows>(windows)));
    app.states().manage(std::shared_ptr<platform::OverlayWindows>(std::make_shared<QtOverlayWindows>(windows)));
    app.states().manage(std::shared_ptr<platform::SystemFonts>(std::make_shared<platform::FontconfigFonts>()));
    // One watch serves the whole process: a second install finds it and adds no other filter. The
    // application object owns it as its parent.
    if (g_quit_watch == nullptr && QCoreApplication::instance() != nullptr) {
        g_quit_watch = new QuitWatch();
        g_quit_watch->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g_quit_watch);
    }
    windows.set_event_router([&app](std::string_view label, windows::WindowEventKind event) {
        // Only close requests are held back from core during a quit, whether Qt's own or the
        // shell's; other events are still routed. Returning false leaves the close to take its
        // normal course.
        if (event == windows::WindowEventKind::CloseRequested &&
            ((g_quit_watch != nullptr && g_quit_watch->quitting) || shell::is_quitting(app)))
            return false;
        return windows::route_window_event(app, label, event);
    });
}

void release_auxiliary_windows(commands::AppHandle& app, WindowManager& windows) {
    // Cleared first, so that events from windows that close during the shutdown no longer reach
    // core code whose states are being released.
    windows.set_event_router({});
    app.states().release<windows::RailWidthPreviewer>();
    app.states().release<windows::AppTooltips>();
    app.states().release<platform::AuxiliaryWindows>();
    app.states().release<platform::OverlayWindows>();
}

}  // namespace quorvelle::app
