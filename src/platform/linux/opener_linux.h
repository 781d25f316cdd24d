#pragma once

#include <chrono>
#include <string>

#include "platform/opener.h"

namespace quorvelle::platform {

// Files and addresses through xdg-utils: "xdg-mime query filetype" and "query default" tell whether the
// desktop has an application for a file's type, then "xdg-open" gets the path or address as its single
// argument, started without a shell.
class XdgOpener final : public Opener {
  public:
    // `tools` is the folder holding xdg-open and xdg-mime; empty looks them up on PATH. An opener that is
    // still running after `wait` counts as opened.
    explicit XdgOpener(std::string tools = {}, std::chrono::milliseconds wait = std::chrono::milliseconds(3000))
        : tools_(std::move(tools)), wait_(wait) {}

    [[nodiscard]] std::expected<void, OpenFailure> open_file(const std::filesystem::path& file) override;
    [[nodiscard]] Result<> open_url(std::string_view url) override;

  private:
    [[nodiscard]] std::string tool(std::string_view name) const;

    std::string tools_;
    std::chrono::milliseconds wait_;
};

}  // namespace quorvelle::platform
