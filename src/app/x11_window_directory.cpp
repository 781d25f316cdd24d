#include "app/x11_window_directory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include "app/application_handle.h"
#include "app/framework_commands.h"
#include "app/web_window.h"
#include "app/window_manager.h"

namespace quorvelle::app {

std::optional<std::uint32_t> AppWindowDirectory::window_id(std::string_view label) const {
    std::optional<std::uint32_t> id;
    handle_.run_on_main_and_wait([&] {
        // A window not shown yet gets its X window now (unmapped), so that it can be placed, shaped
        // and flagged before it first appears; the platform window is the one X shows, also after Qt
        // made it anew.
        if (WebWindow* window = windows_.find(label)) {
            if (window->windowHandle() == nullptr || window->windowHandle()->handle() == nullptr)
                (void)window->winId();
            if (QWindow* handle = window->windowHandle(); handle != nullptr && handle->handle() != nullptr)
                id = static_cast<std::uint32_t>(handle->winId());
        }
    });
    return id;
}

std::string AppWindowDirectory::label_of(std::uint32_t id) const {
    std::string found;
    handle_.run_on_main_and_wait([&] {
        for (const std::string& label : windows_.labels())
            if (WebWindow* window = windows_.find(label))
                if (QWindow* handle = window->windowHandle(); handle != nullptr && handle->handle() != nullptr &&
                                                              handle->winId() == id)
                    found = label;
    });
    return found;
}

unsigned AppWindowDirectory::dpi(std::string_view label) const {
    unsigned dpi = 96;
    handle_.run_on_main_and_wait([&] {
        if (WebWindow* window = windows_.find(label))
            dpi = static_cast<unsigned>(std::lround(96 * window->devicePixelRatioF()));
    });
    return dpi;
}

Result<> AppWindowDirectory::show_without_activating(std::string_view label) {
    Result<> result = std::unexpected(std::string(kWindowNotFound));
    handle_.run_on_main_and_wait([&] {
        if (WebWindow* window = windows_.find(label)) {
            window->setAttribute(Qt::WA_ShowWithoutActivating, true);
            // Qt copies the attribute to its window only when it creates one; the window's own
            // property makes the map carry _NET_WM_USER_TIME 0, so the manager does not focus it.
            QWindow* handle = window->windowHandle();
            if (handle != nullptr)
                handle->setProperty("_q_showWithoutActivating", true);
            // A minimized window would be mapped iconic again.
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->control().show();
            window->setAttribute(Qt::WA_ShowWithoutActivating, false);
            if (handle != nullptr)
                handle->setProperty("_q_showWithoutActivating", false);
            result = {};
        }
    });
    return result;
}

Result<> AppWindowDirectory::hide(std::string_view label) {
    Result<> result = std::unexpected(std::string(kWindowNotFound));
    handle_.run_on_main_and_wait([&] {
        if (WebWindow* window = windows_.find(label)) {
            window->control().hide();
            result = {};
        }
    });
    return result;
}

bool AppWindowDirectory::ever_shown(std::string_view label) const {
    bool shown = false;
    handle_.run_on_main_and_wait([&] {
        if (WebWindow* window = windows_.find(label))
            shown = window->ever_shown();
    });
    return shown;
}

void AppWindowDirectory::admit_size(std::string_view label, int width, int height) {
    handle_.run_on_main_and_wait([&] {
        WebWindow* window = windows_.find(label);
        if (window == nullptr)
            return;
        // Physical pixels to Qt's device-independent ones.
        const double ratio = window->devicePixelRatioF();
        const int w = static_cast<int>(std::floor(width / ratio));
        const int h = static_cast<int>(std::floor(height / ratio));
        if (window->minimumWidth() <= w && window->minimumHeight() <= h)
            return;
        window->setMinimumSize(std::min(window->minimumWidth(), w), std::min(window->minimumHeight(), h));
        // The new hints must reach the server before the move does, or the window manager keeps the old.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* c = x11->connection();
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
    });
}

}  // namespace quorvelle::app
