#pragma once

#include <QWindow>

namespace quorvelle::app {

// Makes `owner` the window `window` belongs to (WM_TRANSIENT_FOR): the window manager keeps it above
// its owner and groups the two. Qt writes the property only for dialogs and tool windows, and clears it when it
// maps any other window, so ordinary framed windows get it here after each show. Does nothing outside X11.
void set_transient_owner(QWindow& window, QWindow& owner);

}  // namespace quorvelle::app
