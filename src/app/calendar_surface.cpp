/*
 * Answers questions about the calendar window by looking it up by label in the window manager on
 * each call, so no pointer is kept between calls and a closed window is simply not found. The
 * plain queries then fall back to neutral values, while a grab reports an error. Releasing the
 * pointer needs no window and talks to the X server directly.
 */
#include "app/calendar_surface.h"

#include <cmath>

#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>

#include "app/web_window.h"
#include "app/window_manager.h"

namespace quorvelle::app {

namespace {
constexpr std::string_view kCalendar = "calendar";
}

std::optional<std::uint32_t> QtCalendarSurface::window_id() const {
    WebWindow* window = windows_.find(kCalendar);
    // The handle is tested first because winId() would otherwise create the native window as a
    // side effect.
    if (window == nullptr || window->windowHandle() == nullptr || window->windowHandle()->handle() == nullptr)
        return std::nullopt;
    return static_cast<std::uint32_t>(window->windowHandle()->winId());
}

unsigned QtCalendarSurface::dpi() const {
    WebWindow* window = windows_.find(kCalendar);
    // Rounded to the nearest integer: a ratio of 1.25 gives 120.
    return window ? static_cast<unsigned>(std::lround(96 * window->devicePixelRatioF())) : 96;
}

double QtCalendarSurface::scale() const {
    WebWindow* window = windows_.find(kCalendar);
    return window ? window->devicePixelRatioF() : 1.0;
}

bool QtCalendarSurface::visible() const {
    WebWindow* window = windows_.find(kCalendar);
    return window != nullptr && window->isVisible() && !window->isMinimized();
}

// An error returned here means `done` is never called; success only means the grab is queued.
Result<> QtCalendarSurface::grab(std::function<void(Result<platform::FrameSize>)> done) {
    WebWindow* window = windows_.find(kCalendar);
    if (window == nullptr)
        return std::unexpected(std::string("日历窗口已关闭"));
    // After the event loop's turn, as a picture arrives from the page, so that a resize meanwhile is seen.
    QTimer::singleShot(0, window, [target = QPointer<WebWindow>(window), done = std::move(done)] {
        if (!target)
            return done(std::unexpected(std::string("日历窗口已关闭")));
        const QPixmap picture = target->grab();
        // The pixmap's size is in device pixels: 400 logical pixels at ratio 1.5 give 600.
        if (picture.isNull())
            return done(std::unexpected(std::string("[QWidget::grab] 日历页面没有画面")));
        done(platform::FrameSize{picture.width(), picture.height()});
    });
    return {};
}

void QtCalendarSurface::release_framework_pointer() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr)
        return;
    xcb_ungrab_pointer(x11->connection(), XCB_CURRENT_TIME);
    // xcb buffers requests, so without the flush the ungrab could wait unsent.
    xcb_flush(x11->connection());
}

}  // namespace quorvelle::app
