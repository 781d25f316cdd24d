#pragma once

#include <functional>

#include "commands/account_data_commands.h"
#include "platform/window_host.h"

namespace quorvelle::windows {

// The windows that show one account's data, gone when the data space changes: "settings", "quick-add",
// "todo-editor", "note-image-preview", "export" and "calendar" destroyed, every note window ("note-…")
// asked to close.
class HostAccountWindows final : public commands::AccountWindows {
  public:
    // `leave_desktop_layer` takes the calendar out of the desktop before it goes (main thread).
    explicit HostAccountWindows(platform::WindowHost& host, std::function<void()> leave_desktop_layer = {})
        : host_(host), leave_desktop_layer_(std::move(leave_desktop_layer)) {}
    void close_account_windows() override;

  private:
    platform::WindowHost& host_;
    std::function<void()> leave_desktop_layer_;
};

}  // namespace quorvelle::windows
