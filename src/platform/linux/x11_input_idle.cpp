#include "platform/linux/x11_input_idle.h"

#include <cstdlib>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace quorvelle::platform::linux_x11 {

std::unique_ptr<X11InputIdle> X11InputIdle::open() {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        if (connection != nullptr)
            xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (extension == nullptr || !extension->present || screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11InputIdle>(new X11InputIdle(connection, screens.data->root));
}

X11InputIdle::X11InputIdle(xcb_connection_t* connection, std::uint32_t root) : connection_(connection), root_(root) {}

X11InputIdle::~X11InputIdle() {
    xcb_disconnect(connection_);
}

std::optional<std::uint32_t> X11InputIdle::last_input_tick() {
    std::lock_guard lock(mutex_);
    xcb_screensaver_query_info_reply_t* info = xcb_screensaver_query_info_reply(
        connection_, xcb_screensaver_query_info(connection_, root_), nullptr);
    if (info == nullptr)
        return std::nullopt;
    const std::uint32_t idle_ms = info->ms_since_user_input;
    std::free(info);
    // The idle time only grows between inputs; any fall means the user did something.
    if (last_idle_ms_ && idle_ms < *last_idle_ms_)
        ++tick_;
    last_idle_ms_ = idle_ms;
    return tick_;
}

}  // namespace quorvelle::platform::linux_x11
