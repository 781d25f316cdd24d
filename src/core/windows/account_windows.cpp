#include "windows/account_windows.h"

#include <array>
#include <string_view>

namespace quorvelle::windows {

void HostAccountWindows::close_account_windows() {
    constexpr std::array<std::string_view, 6> kAccountLabels{"settings",           "quick-add", "todo-editor",
                                                             "note-image-preview", "export",    "calendar"};
    for (const std::string& label : host_.labels()) {
        // A note window's page saves what it holds when asked to close.
        const bool account_window = label.starts_with("note-") && label != "note-image-preview";
        if (account_window)
            host_.close(label);
    }
    if (leave_desktop_layer_ && host_.exists("calendar"))
        leave_desktop_layer_();
    // These only hide on a close request; the next account must get them built anew.
    for (std::string_view label : kAccountLabels) {
        if (host_.exists(label))
            host_.destroy(label);
    }
}

}  // namespace quorvelle::windows
