#pragma once

#include <string_view>

namespace quorvelle::platform {

// Modal message boxes shown before or outside the windows of the application.
class MessageDialogs {
public:
    virtual ~MessageDialogs() = default;

    // A modal error box without owner window, brought to the foreground; returns when it is closed.
    virtual void show_error(std::string_view caption, std::string_view text) = 0;
};

}  // namespace quorvelle::platform
