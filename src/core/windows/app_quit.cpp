/*
 * Routes a quit request to exactly one receiver; an AppQuitRequest holding an empty function
 * counts as unregistered.
 */
#include "windows/app_quit.h"

#include "windows/presentation.h"

namespace quorvelle::windows {

void request_app_quit(commands::AppHandle& app) {
    if (auto hook = app.states().get<AppQuitRequest>(); hook && hook->request) {
        hook->request(app);
        return;
    }
    app.emit_to(kMainLabel, "request-app-quit", nullptr);
}

}  // namespace quorvelle::windows
