#pragma once

#include "commands/account_data_commands.h"
#include "platform/window_host.h"

namespace quorvelle::windows {

// The windows that show one account's data, gone when the data space changes: "settings", "quick-add",
// "todo-editor", "note-image-preview", "export" and "calendar" destroyed, every note window ("note-…")
// asked to close.
class HostAccountWindows final : public commands::AccountWindows {
  public:
    explicit HostAccountWindows(platform::WindowHost& host) : host_(host) {}
    void close_account_windows() override;

  private:
    platform::WindowHost& host_;
};

}  // namespace quorvelle::windows
