#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace quorvelle::platform {

// The desktop's file manager.
class FileManager {
  public:
    virtual ~FileManager() = default;

    // Starts the file manager on `folder` and does not wait for it; the error is the system's text
    // when it cannot be started.
    [[nodiscard]] virtual Result<> open_folder(const std::filesystem::path& folder) = 0;

    // Shows `file` selected in its folder; false when no file manager offers that or the one asked
    // failed, and the caller opens the folder instead.
    [[nodiscard]] virtual bool show_item(const std::filesystem::path& file) {
        (void)file;
        return false;
    }
};

}  // namespace quorvelle::platform
