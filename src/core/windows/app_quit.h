#pragma once

#include <functional>

#include "commands/app_handle.h"

namespace quorvelle::windows {

// The lifecycle's quit request, registered by whoever owns the quit conversation.
struct AppQuitRequest {
    std::function<void(commands::AppHandle&)> request;
};

// The one road from the window code to the quit conversation: the registered request when there is
// one, else "request-app-quit" to "main" once until the page answers.
void request_app_quit(commands::AppHandle& app);

}  // namespace quorvelle::windows
