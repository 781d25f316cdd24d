#pragma once

#include <optional>
#include <string>

#include "platform/file_manager.h"
#include "util/result.h"

namespace quorvelle::platform {

// The desktop's file manager through "xdg-open", started detached with the folder as its only argument;
// a file is shown selected through "org.freedesktop.FileManager1" on the session bus when a file manager
// there offers it.
class XdgFileManager final : public FileManager {
  public:
    // `opener` is the program to start, looked up on PATH when it has no slash; `bus` the address of the
    // session bus to ask, none for the session's own.
    explicit XdgFileManager(std::string opener = "xdg-open", std::optional<std::string> bus = std::nullopt)
        : opener_(std::move(opener)), bus_(std::move(bus)) {}

    [[nodiscard]] Result<> open_folder(const std::filesystem::path& folder) override;
    [[nodiscard]] bool show_item(const std::filesystem::path& file) override;

  private:
    std::string opener_;
    std::optional<std::string> bus_;
};

}  // namespace quorvelle::platform
