#pragma once

#include <QWindow>

namespace quorvelle::app {

// Keeps a window out of the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER),
// which Qt has no window flag for. `mapped`: the window is shown (the request then goes to the window
// manager); otherwise the state is written onto the window for the manager to read when it maps it.
// Does nothing outside X11.
void set_skip_taskbar_state(QWindow& window, bool skip, bool mapped);

}  // namespace quorvelle::app
