#include "app/x11_window_owner.h"

#include <xcb/xcb.h>
#include <QGuiApplication>

namespace quorvelle::app {

void set_transient_owner(QWindow& window, QWindow& owner) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr)
        return;
    window.setTransientParent(&owner);
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const auto owner_id = static_cast<xcb_window_t>(owner.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &owner_id);
    xcb_flush(connection);
}

}  // namespace quorvelle::app
