#include "app/x11_window_directory.h"

#include <cmath>

#include "app/application_handle.h"
#include "app/framework_commands.h"
#include "app/web_window.h"
#include "app/window_manager.h"

namespace quorvelle::app {

std::optional<std::uint32_t> AppWindowDirectory::window_id(std::string_view label) const {
    std::optional<std::uint32_t> id;
    handle_.run_on_main_and_wait([&] {
        if (WebWindow* window = windows_.find(label))
            id = static_cast<std::uint32_t>(window->winId());
    });
    return id;
}

std::string AppWindowDirectory::label_of(std::uint32_t id) const {
    std::string found;
    handle_.run_on_main_and_wait([&] {
        for (const std::string& label : windows_.labels())
            if (WebWindow* window = windows_.find(label); window && window->winId() == id)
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
            window->control().show();
            window->setAttribute(Qt::WA_ShowWithoutActivating, false);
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

}  // namespace quorvelle::app
