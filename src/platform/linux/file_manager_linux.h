#pragma once

#include <string>

#include "platform/file_manager.h"
#include "util/result.h"

namespace quorvelle::platform {

// The desktop's file manager through "xdg-open", started detached with the folder as its only argument;
// a file is shown selected through "org.freedesktop.FileManager1" on the session bus when a file manager
// there offers it.
class XdgFileManager final : public FileManager {
  public:
    // `opener` is the program to start, looked up on PATH when it has no slash.
    explicit XdgFileManager(std::string opener = "xdg-open") : opener_(std::move(opener)) {}

    [[nodiscard]] Result<> open_folder(const std::filesystem::path& folder) override;
    [[nodiscard]] bool show_item(const std::filesystem::path& file) override;

  private:
    std::string opener_;
};

}  // namespace quorvelle::platform
