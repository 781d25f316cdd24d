#pragma once

#include <QWindow>

namespace quorvelle::app {

// Keeps a window out of the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER),
// which Qt has no window flag for. `mapped`: the window is shown (the request then goes to the window
// manager); otherwise the state is written onto the window for the manager to read when it maps it.
// Does nothing outside X11.
void set_skip_taskbar_state(QWindow& window, bool skip, bool mapped);

// Keeps a window above the others (_NET_WM_STATE_ABOVE) without changing Qt's stays-on-top flag, whose
// change makes Qt create the window anew at its next show (losing its shape and states). Same
// `mapped` rule; does nothing outside X11.
void set_above_state(QWindow& window, bool above, bool mapped);

// Whether a compositing manager owns the window's screen (_NET_WM_CM_S{n}); false outside X11, where
// there is nothing to ask.
[[nodiscard]] bool compositing_manager_running(QWindow& window);

}  // namespace quorvelle::app
