/*
 * Wraps one web view in a top-level widget, keeps its page on the application's own origin and
 * reports window changes through the callbacks handed in at construction. Requests enter through
 * WebWindowControl, which converts units and forwards them to WebWindow; Qt's events travel the
 * other way, from the event overrides through send_event to the callbacks. Taskbar and stacking
 * states are remembered in the window, because they are written again at every show, once before
 * mapping and once after the first expose. destroying_ is the shared end mark: once it is set, no
 * event is sent and no second destruction starts.
 */
#include "app/web_window.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include "app/url_schemes.h"
#include "app/web_profile.h"
#include "app/x11_window_state.h"
#include "util/result.h"

namespace quorvelle::app {
namespace {

constexpr char kChannelObject[] = "quorvelle";

// Sizes beyond what a window can have are cut to the largest size Qt takes.
int logical_pixels(double value) {
    // The clamp has to come before the conversion, as a double beyond the range of int has no
    // defined result there. Halves round away from zero: 99.5 gives 100 and -2.5 gives -3.
    return static_cast<int>(
        std::lround(std::clamp(value, -double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX))));
}

// Each value is rounded by itself, so a position plus a size can miss the rounded far edge by a
// pixel: at ratio 1.5, x 1 and width 1 give 2 + 2 = 4, while the edge at 2 gives 3.
int physical(int logical, double ratio) {
    return static_cast<int>(std::lround(logical * ratio));
}

Qt::Edges edges_of(ResizeDirection direction) {
    switch (direction) {
        case ResizeDirection::East:
            return Qt::RightEdge;
        case ResizeDirection::North:
            return Qt::TopEdge;
        case ResizeDirection::NorthEast:
            return Qt::TopEdge | Qt::RightEdge;
        case ResizeDirection::NorthWest:
            return Qt::TopEdge | Qt::LeftEdge;
        case ResizeDirection::South:
            return Qt::BottomEdge;
        case ResizeDirection::SouthEast:
            return Qt::BottomEdge | Qt::RightEdge;
        case ResizeDirection::SouthWest:
            return Qt::BottomEdge | Qt::LeftEdge;
        case ResizeDirection::West:
            return Qt::LeftEdge;
    }
    // Reached by a value that no case names. As the switch has no default label, a compiler with
    // switch warnings can still report a direction added later.
    return Qt::RightEdge;
}

Qt::WindowFlags flags_of(const app_config::WindowConfig& config) {
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    // A missing decoration is expressed by adding the frameless flag, not by dropping the title
    // flag; is_decorated() reads exactly this flag back.
    if (!config.decorations)
        flags |= Qt::FramelessWindowHint;
    if (!config.shadow)
        flags |= Qt::NoDropShadowWindowHint;
    if (config.always_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    if (config.minimizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (config.maximizable)
        flags |= Qt::WindowMaximizeButtonHint;
    if (config.closable)
        flags |= Qt::WindowCloseButtonHint;
    return flags;
}

}  // namespace

bool navigation_allowed(const QUrl& url, bool main_frame) {
    if (is_own_origin(url))
        return true;
    if (main_frame)
        return false;
    // Only the scheme is compared. QUrl keeps schemes in lower case, so the exact comparison is
    // enough.
    return url.scheme() == QLatin1String("blob") || url.scheme() == QLatin1String("about");
}

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // Done in the constructor, so the handler is in place before any load can meet a certificate
    // error.
    judge_certificate_errors(*this);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    // A restricted page is judged by this rule alone, and the own-origin rule no longer counts.
    // The whole URL is compared, so the same address with another query is refused.
    if (only_url_)
        return url == QUrl(QStringLiteral("about:blank")) || url == *only_url_;
    return navigation_allowed(url, is_main_frame);
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    // Null makes no window: a pop-up request that no receiver of newWindowRequested took up ends
    // here.
    return nullptr;
}

// The steps are ordered around the load at the end: page settings, channel and signal connections
// come first, so that the first document already finds them. The window stays hidden until its
// creator shows it.
WebWindow::WebWindow(const app_config::WindowConfig& config, QWebEngineProfile& profile,
                     BridgeServices services, Callbacks callbacks)
    : QWidget(nullptr, flags_of(config)),
      label_(config.label),
      callbacks_(std::move(callbacks)),
      control_(*this),
      resizable_(config.resizable),
      skip_taskbar_(config.skip_taskbar) {
    setObjectName(QString::fromStdString(label_));
    setWindowTitle(QString::fromStdString(config.title));
    if (config.transparent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new QWebEngineView(this);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    // Ownership runs down the tree: the window owns the view, the view owns the page and the page
    // owns the channel. Deleting the window therefore removes the page too, which must happen
    // while the profile still exists.
    page_ = new WebPage(&profile, view_);
    page_->setUrlRequestInterceptor(new WindowLabelInterceptor(label_, page_));
    // A page's pop-ups reach the popup handler, which refuses all but the format surface; the engine's
    // own blocker would drop those not opened by a click before the handler could decide.
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // The page paints an opaque background by default, which would cover the translucent widget
    // behind it.
    if (config.transparent)
        page_->setBackgroundColor(Qt::transparent);
    view_->setPage(page_);
    view_->setAcceptDrops(config.drag_drop_enabled);
    layout->addWidget(view_);
    setFocusProxy(view_);

    // The origin test is a function and not a value, so it reads the page's current URL whenever
    // it is called and follows each navigation.
    bridge_ = new Bridge(
        label_, services, [this] { return is_own_origin(page_->url()); }, this);
    channel_ = new QWebChannel(page_);
    channel_->registerObject(QString::fromLatin1(kChannelObject), bridge_);
    // The page has no URL yet, so the origin test would say nothing useful here; from the first
    // navigation on, urlChanged decides.
    install_channel(true);
    // Only the own origin gets the channel; navigation elsewhere is refused anyway.
    connect(page_, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { install_channel(is_own_origin(url)); });
    connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] { close(); });
    connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (callbacks_.popup)
            callbacks_.popup(*this, request);
    });

    // Sizes of zero or less become 1. The minimum set next can enlarge the window again: width 300
    // with a minimum of 400 ends at 400. Centring comes after both, since it needs the final size.
    resize(std::max(config.width, 1), std::max(config.height, 1));
    setMinimumSize(config.min_width, config.min_height);
    if (config.center)
        center_on_screen();
    // A pop-up's window starts empty: the page that opened it fills it.
    if (config.url != "about:blank")
        page_->load(app_url(config.url));
}

void WebWindow::withhold_channel() {
    install_channel(false);
    // The mark outlasts navigation: urlChanged goes on asking for the channel on the own origin,
    // and install_channel turns that into a no.
    channel_withheld_ = true;
}

void WebWindow::install_channel(bool own_origin) {
    own_origin = own_origin && !channel_withheld_;
    // URL changes within the own origin come here as well; without this test each would set the
    // channel anew under a running page.
    if (own_origin == channel_installed_)
        return;
    page_->setWebChannel(own_origin ? channel_ : nullptr);
    channel_installed_ = own_origin;
}

void WebWindow::send_event(std::string_view event, const nlohmann::json& payload) {
    // Hiding a window that is being destroyed can still raise Qt events; they must not reach the
    // owner as news of a live window.
    if (callbacks_.event && !destroying_)
        callbacks_.event(label_, event, payload);
}

// Before the first show the frame is unknown, so the plain size is used. In a work area at (0, 30)
// of 1920 by 1050, an 800 by 600 window goes to x 560 and y 30 + 225 = 255. Without a screen the
// position stays as it is.
void WebWindow::center_on_screen() {
    QScreen* target = isVisible() ? screen() : QGuiApplication::primaryScreen();
    if (target == nullptr)
        return;
    const QRect area = target->availableGeometry();
    const QSize frame = isVisible() ? frameGeometry().size() : size();
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void WebWindow::set_skip_taskbar(bool skip) {
    skip_taskbar_ = skip;
    // Without a native window the stored value is enough: prepare_native_window writes it during
    // the show.
    if (QWindow* handle = windowHandle())
        set_skip_taskbar_state(*handle, skip, isVisible());
}

void WebWindow::set_always_on_top(bool on_top) {
    // is_always_on_top() reads the widget's flags, so each branch below stores the new value
    // there, by a means that suits how far the native window has been made.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on_top);
    if (QWindow* handle = windowHandle(); handle != nullptr && handle->handle() != nullptr) {
        // Neither the widget's nor the window's flag changes: either makes Qt create the native
        // window anew (hidden, without its shape); the window manager's state says it instead.
        overrideWindowFlags(flags);
        // Kept for later shows, as the state on the native window is lost when it is withdrawn.
        above_ = on_top;
        set_above_state(*handle, on_top, isVisible());
    } else if (QWindow* unmade = windowHandle()) {
        // The QWindow exists but has no platform window yet, so its flags can still change and
        // count when that is created. above_ stays empty here.
        overrideWindowFlags(flags);
        unmade->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void WebWindow::destroy_window() {
    if (destroying_)
        return;
    // Set before the dependents are visited, so that windows depending on each other, or a
    // callback that closes this one, cannot start the destruction again.
    destroying_ = true;
    for (const QPointer<WebWindow>& dependent : dependents_)
        if (dependent)
            dependent->destroy_window();
    hide();
    // The owner drops the label here, while the object still lives; the label can thus be free
    // before the deletion happens.
    if (callbacks_.destroyed)
        callbacks_.destroyed(label_);
    // The call may come from this window's own close event or a signal of its page, so deleting at
    // once would free objects still in use further up the stack.
    deleteLater();
}

void WebWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move reports the corner of the frame, a resize the size without the frame, both in device
    // pixels.
    const PhysicalPosition position = control_.outer_position();
    send_event("window:moved", {{"x", position.x}, {"y", position.y}});
}

void WebWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask is a fixed region and does not grow with the window, so it is computed again for
    // every size.
    apply_card_shape();
    const PhysicalSize size = control_.inner_size();
    send_event("window:resized", {{"width", size.width}, {"height", size.height}});
}

void WebWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool focused = isActiveWindow();
    // Only a difference from the last reported value is sent, so two equal reports never follow
    // each other. As focused_ starts false, the first report is a gain.
    if (focused == focused_)
        return;
    focused_ = focused;
    send_event("window:focus-changed", {{"focused", focused}});
}

void WebWindow::closeEvent(QCloseEvent* event) {
    // The widget is never just hidden by a close: it is kept, or it goes away for good.
    event->ignore();
    if (destroying_)
        return;
    // Without a callback, or when it answers false, the window is destroyed.
    if (callbacks_.close_requested && callbacks_.close_requested(label_))
        return;
    destroy_window();
}

void WebWindow::prepare_native_window() {
    if (windowHandle() == nullptr)
        return;
    if (skip_taskbar_)
        set_skip_taskbar_state(*windowHandle(), true, false);
    // This asks whether a value is stored, not whether it is true. A window configured on top and
    // later taken down stores false, which must be written too, because Qt's native window still
    // carries the old flag.
    if (above_)
        set_above_state(*windowHandle(), *above_, false);
}

void WebWindow::set_card_shape(double inset, double radius) {
    // Stored first, because before the native window exists the call below does nothing; show and
    // resize then apply the shape.
    card_shape_ = std::pair(inset, radius);
    apply_card_shape();
}

void WebWindow::apply_card_shape() {
    if (!card_shape_ || windowHandle() == nullptr)
        return;
    if (compositing_manager_running(*windowHandle())) {
        // Removes a mask left from a time without a compositor, which would go on cutting the
        // corners hard.
        clearMask();
        return;
    }
    const auto [inset, radius] = *card_shape_;
    QPainterPath card;
    // At 400 by 300 with inset 10, the card spans (10, 10) to (390, 290), 380 by 280. The mask
    // below has whole pixels only, so its corners are not smoothed.
    card.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    setMask(QRegion(card.toFillPolygon().toPolygon()));
}

void WebWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ever_shown_ = true;
    apply_card_shape();
    // The window manager drops the state when a window is withdrawn; write it again before mapping.
    prepare_native_window();
    // Qt re-creates the native window inside its show when the stays-on-top flag changed, after this
    // event: once the window is on screen, the state is asked of the window manager as well.
    if (QWindow* handle = windowHandle(); handle != nullptr && !watching_handle_) {
        handle->installEventFilter(this);
        watching_handle_ = true;
    }
    // Armed at every show, so the first expose after each one asks for the states again.
    state_after_map_ = true;
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
    // An expose event also arrives when a window stops being exposed, hence the isExposed() test.
    // The event itself is always passed on.
    if (event->type() == QEvent::Expose && state_after_map_ && watched == windowHandle() &&
        windowHandle()->isExposed()) {
        state_after_map_ = false;
        if (skip_taskbar_)
            set_skip_taskbar_state(*windowHandle(), true, true);
        // Qt writes the state of its own flag when it maps the window: ours is asked for again.
        if (above_)
            set_above_state(*windowHandle(), *above_, true);
    }
    return QWidget::eventFilter(watched, event);
}

void WebWindowControl::show() {
    window_.show();
}

void WebWindowControl::hide() {
    window_.hide();
}

void WebWindowControl::set_focus() {
    window_.raise();
    window_.activateWindow();
}

void WebWindowControl::center() {
    window_.center_on_screen();
}

void WebWindowControl::request_close() {
    // Goes through closeEvent, where the callback may keep the window; destroy_window() skips that
    // question.
    window_.close();
}

void WebWindowControl::destroy_window() {
    window_.destroy_window();
}

void WebWindowControl::minimize() {
    if (window_.isVisible()) {
        window_.showMinimized();
    } else {
        // showMinimized() would make a hidden window visible; the bare state waits for the next
        // show.
        window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
    }
}

void WebWindowControl::unminimize() {
    // Only the minimized bit is removed, so a window that was maximized comes back maximized.
    window_.setWindowState((window_.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

void WebWindowControl::toggle_maximize() {
    if (window_.isMaximized()) {
        window_.showNormal();
    } else {
        window_.showMaximized();
    }
}

void WebWindowControl::set_size(LogicalSize size) {
    window_.resize(logical_pixels(size.width), logical_pixels(size.height));
}

void WebWindowControl::set_min_size(std::optional<LogicalSize> size) {
    if (size) {
        window_.setMinimumSize(logical_pixels(size->width), logical_pixels(size->height));
    } else {
        window_.setMinimumSize(0, 0);
    }
}

void WebWindowControl::set_position(LogicalPosition position) {
    // Qt's move() places the frame's corner, the point that outer_position() reports.
    window_.move(logical_pixels(position.x), logical_pixels(position.y));
}

void WebWindowControl::set_always_on_top(bool on_top) {
    window_.set_always_on_top(on_top);
}

void WebWindowControl::set_skip_taskbar(bool skip) {
    window_.set_skip_taskbar(skip);
}

void WebWindowControl::set_title(const std::string& title) {
    window_.setWindowTitle(QString::fromStdString(title));
}

Result<> WebWindowControl::start_dragging() {
    QWindow* handle = window_.windowHandle();
    // Fails before the native window exists as well as when the platform declines. Success means
    // only that the move has begun; the window system carries it on after the return.
    if (handle == nullptr || !handle->startSystemMove()) {
        return std::unexpected(std::string("the window system did not start moving the window"));
    }
    if (window_.system_drag_started)
        window_.system_drag_started();
    return {};
}

Result<> WebWindowControl::start_resize_dragging(ResizeDirection direction) {
    QWindow* handle = window_.windowHandle();
    if (handle == nullptr || !handle->startSystemResize(edges_of(direction))) {
        return std::unexpected(std::string("the window system did not start resizing the window"));
    }
    if (window_.system_drag_started)
        window_.system_drag_started();
    return {};
}

PhysicalPosition WebWindowControl::inner_position() const {
    const double ratio = window_.devicePixelRatioF();
    // This is the corner of the content, inside any frame; outer_position() takes the frame's
    // corner.
    const QPoint origin = window_.mapToGlobal(QPoint(0, 0));
    return {physical(origin.x(), ratio), physical(origin.y(), ratio)};
}

PhysicalPosition WebWindowControl::outer_position() const {
    const double ratio = window_.devicePixelRatioF();
    const QPoint origin = window_.frameGeometry().topLeft();
    return {physical(origin.x(), ratio), physical(origin.y(), ratio)};
}

PhysicalSize WebWindowControl::inner_size() const {
    const double ratio = window_.devicePixelRatioF();
    return {physical(window_.width(), ratio), physical(window_.height(), ratio)};
}

PhysicalSize WebWindowControl::outer_size() const {
    const double ratio = window_.devicePixelRatioF();
    const QSize frame = window_.frameGeometry().size();
    return {physical(frame.width(), ratio), physical(frame.height(), ratio)};
}

double WebWindowControl::scale_factor() const {
    return window_.devicePixelRatioF();
}

bool WebWindowControl::is_visible() const {
    return window_.isVisible();
}

bool WebWindowControl::is_focused() const {
    return window_.isActiveWindow();
}

bool WebWindowControl::is_minimized() const {
    return window_.isMinimized();
}

bool WebWindowControl::is_maximized() const {
    return window_.isMaximized();
}

bool WebWindowControl::is_always_on_top() const {
    return window_.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool WebWindowControl::is_decorated() const {
    return !window_.windowFlags().testFlag(Qt::FramelessWindowHint);
}

bool WebWindowControl::is_resizable() const {
    return window_.resizable();
}

std::string WebWindowControl::title() const {
    return window_.windowTitle().toStdString();
}

}  // namespace quorvelle::app
