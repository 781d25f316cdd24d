#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::platform {

// Why the desktop did not open a file.
struct OpenFailure {
    enum class Kind {
        NoApplication,  // no default application for the file's type
        Status,         // the opener ended with `status`
        System,         // the opener could not be started: `status` is the system's error number
    };
    Kind kind = Kind::System;
    int status = 0;
};

// Hands files and web addresses to the desktop's default applications.
class Opener {
  public:
    virtual ~Opener() = default;
    // Opens a file with its type's default application; an opener still running after a short wait
    // counts as opened.
    [[nodiscard]] virtual std::expected<void, OpenFailure> open_file(const std::filesystem::path& file) = 0;
    // Starts the default browser on `url` without waiting for it; the system's text when it cannot start.
    [[nodiscard]] virtual Result<> open_url(std::string_view url) = 0;
};

}  // namespace quorvelle::platform
