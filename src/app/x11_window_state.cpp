#include "app/x11_window_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <QGuiApplication>

namespace quorvelle::app {
namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t root_of(xcb_connection_t* connection, xcb_window_t window) {
    const auto cookie = xcb_get_geometry(connection, window);
    std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> reply(
        xcb_get_geometry_reply(connection, cookie, nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

std::vector<xcb_atom_t> current_states(xcb_connection_t* connection, xcb_window_t window,
                                       xcb_atom_t property) {
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(
        xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

}  // namespace

namespace {

// Adds or removes up to two _NET_WM_STATE atoms: by a message to the window manager when the window
// is mapped, otherwise in the property the manager reads when it maps it.
void set_states(QWindow& window, std::array<const char*, 2> names, bool on, bool mapped) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = intern(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    for (const char* name : names)
        if (name != nullptr)
            atoms.push_back(intern(connection, name));
    if (state == XCB_ATOM_NONE || std::ranges::find(atoms, xcb_atom_t{XCB_ATOM_NONE}) != atoms.end())
        return;

    if (mapped) {
        const xcb_window_t root = root_of(connection, id);
        if (root == XCB_WINDOW_NONE)
            return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
        event.data.data32[1] = atoms[0];
        event.data.data32[2] = atoms.size() > 1 ? atoms[1] : 0;
        event.data.data32[3] = 1;  // a normal application
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        std::vector<xcb_atom_t> states = current_states(connection, id, state);
        std::erase_if(states, [&](xcb_atom_t atom) { return std::ranges::find(atoms, atom) != atoms.end(); });
        if (on)
            states.insert(states.end(), atoms.begin(), atoms.end());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
    }
    xcb_flush(connection);
}

}  // namespace

void set_skip_taskbar_state(QWindow& window, bool skip, bool mapped) {
    set_states(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, skip, mapped);
}

void set_above_state(QWindow& window, bool above, bool mapped) {
    set_states(window, {"_NET_WM_STATE_ABOVE", nullptr}, above, mapped);
}

bool compositing_manager_running(QWindow& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr)
        return true;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = root_of(connection, static_cast<xcb_window_t>(window.winId()));
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it), ++number)
        if (it.data->root == root)
            break;
    const std::string name = "_NET_WM_CM_S" + std::to_string(number);
    const xcb_atom_t selection = intern(connection, name.c_str());
    if (selection == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

}  // namespace quorvelle::app
