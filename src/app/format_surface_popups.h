#pragma once

#include "app/window_manager.h"
#include "commands/app_handle.h"

namespace quorvelle::app {

// The one pop-up a page may open: a registered note window's format surface (its surface page with a
// valid token, from the note window's own origin) becomes the hidden window "format-surface-{label}-
// {token}", owned by the note window and destroyed with it. Every other pop-up opens nothing.
void install_format_surface_popups(commands::AppHandle& app, WindowManager& windows);

}  // namespace quorvelle::app
