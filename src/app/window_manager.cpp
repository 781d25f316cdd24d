/*
 * Creates the windows, finds them by label and links them to the event hub, the router and the
 * handlers. A window's callbacks come back here with its label: events go to its own page if that
 * listens, and close requests pass through a chain that may keep the window. The map holds guarded
 * pointers, so an entry can outlast its object and reads as null then. A destroyed window leaves
 * both the hub and the map, and the main one also ends the program.
 */
#include "app/window_manager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <fmt/core.h>

#include "util/result.h"

namespace quorvelle::app {

namespace {
constexpr std::string_view kCloseRequested = "window:close-requested";
constexpr std::string_view kFocusChanged = "window:focus-changed";
}

WindowManager::WindowManager(QWebEngineProfile& profile, EventHub& events)
    : profile_(profile), events_(events) {}

WindowManager::~WindowManager() {
    // Pages must go before the profile that the owner destroys after us.
    for (auto& [label, window] : windows_)
        delete window.data();
}

Result<WebWindow*> WindowManager::create(const app_config::WindowConfig& config) {
    if (config.label.empty())
        return std::unexpected(std::string("a window needs a label"));
    if (find(config.label) != nullptr) {
        return std::unexpected(fmt::format("a window with label `{}` already exists", config.label));
    }
    WebWindow::Callbacks callbacks{
        .event =
            [this](const std::string& label, std::string_view event, const nlohmann::json& payload) {
                // Of the page events only the focus change is also told to the router; its answer
                // has no effect, and the page still gets the event.
                if (router_ && event == kFocusChanged)
                    (void)router_(label, payload.value("focused", false) ? windows::WindowEventKind::FocusGained
                                                                         : windows::WindowEventKind::FocusLost);
                deliver(label, event, json_text(payload));
            },
        .close_requested = [this](const std::string& label) { return on_close_requested(label); },
        .destroyed = [this](const std::string& label) { on_destroyed(label); },
        .popup =
            [this](WebWindow& opener, QWebEngineNewWindowRequest& request) {
                if (popup_handler_)
                    popup_handler_(opener, request);
            },
    };
    auto* window = new WebWindow(config, profile_, services_, std::move(callbacks));
    // Entered before the show, because showing already raises events whose delivery looks the
    // window up by label. A leftover entry whose window is gone is replaced.
    windows_.insert_or_assign(config.label, QPointer<WebWindow>(window));
    if (config.visible)
        window->show();
    return window;
}

WebWindow* WindowManager::find(std::string_view label) const {
    auto found = windows_.find(label);
    // Null stands both for an unknown label and for a window already deleted.
    return found == windows_.end() ? nullptr : found->second.data();
}

FrameworkWindow* WindowManager::find_window(std::string_view label) {
    WebWindow* window = find(label);
    return window == nullptr ? nullptr : &window->control();
}

LogicalRect WindowManager::virtual_desktop() const {
    QRect bounds;
    // Two 1920 by 1080 screens side by side give 3840 by 1080 at (0, 0); a screen to the left of
    // the origin makes x negative.
    for (const QScreen* screen : QGuiApplication::screens())
        bounds = bounds.united(screen->geometry());
    if (bounds.isEmpty())
        return {0, 0, kMaxWindowSide, kMaxWindowSide};
    return {double(bounds.x()), double(bounds.y()), double(bounds.width()), double(bounds.height())};
}

std::vector<std::string> WindowManager::labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) {
        if (window)
            labels.push_back(label);
    }
    return labels;
}

void WindowManager::deliver(std::string_view label, std::string_view event, const std::string& payload_json,
                            std::string_view sender) {
    if (!events_.listens(label, event))
        return;
    if (WebWindow* window = find(label))
        window->bridge().deliver(event, payload_json, sender);
}

bool WindowManager::on_close_requested(const std::string& label) {
    // The first taker wins: the router, then the close handler, then a listening page. If none
    // takes the request, false lets the window destroy itself.
    if (router_ && router_(label, windows::WindowEventKind::CloseRequested))
        return true;
    if (close_handler_ && close_handler_(label))
        return true;
    // A page that listens to the close request takes it over: the window stays until it is destroyed.
    if (!events_.listens(label, kCloseRequested))
        return false;
    deliver(label, kCloseRequested, "{}");
    return true;
}

void WindowManager::on_destroyed(const std::string& label) {
    // The router hears of it while the label can still be found; only then are the listeners and
    // the entry dropped.
    if (router_)
        (void)router_(label, windows::WindowEventKind::Destroyed);
    events_.forget_window(label);
    // The label is the window's own string and not the map's key, and the window is deleted later,
    // so it can still be compared after the erase.
    windows_.erase(label);
    // The panel gone ends the program, whatever other window would keep its close request.
    if (label == windows::kMainLabel)
        QCoreApplication::exit(0);
}

}  // namespace quorvelle::app
