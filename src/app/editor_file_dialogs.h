#pragma once

#include "app/framework_commands.h"
#include "commands/app_handle.h"
#include "platform/file_dialogs.h"

namespace quorvelle::app {

// The file dialogs of the command bodies: the framework's dialogs, shown on the main thread and modal to
// the calling window, while the calling worker waits.
class QtNativeFileDialogs final : public platform::NativeFileDialogs {
  public:
    QtNativeFileDialogs(commands::AppHandle& app, FileDialogs& dialogs) : app_(app), dialogs_(dialogs) {}

    std::vector<std::string> open_files(const platform::OpenFileRequest& request) override;
    std::optional<std::string> save_file(const platform::SaveFileRequest& request) override;

  private:
    commands::AppHandle& app_;
    FileDialogs& dialogs_;
};

// Registers the dialogs and the desktop opener as shared states for the command bodies.
void manage_editor_file_services(commands::AppHandle& app, FileDialogs& dialogs);

}  // namespace quorvelle::app
