#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/webview_runtime.h"
#include "util/result.h"

namespace quorvelle::platform {

struct QtWebEngineRuntimeOptions {
    // Folder of the X server's sockets "X{n}".
    std::filesystem::path x11_socket_dir = "/tmp/.X11-unix";
};

// The web-view runtime on Linux: Qt WebEngine from the system's packages, usable when its helper
// process "QtWebEngineProcess" is installed. There is no installer to download or run.
class QtWebEngineRuntime final : public WebviewRuntime {
  public:
    // Shows the failure dialog and answers the button chosen; the desktop framework passes a Qt dialog.
    using FailureDialog =
        std::function<int(std::string_view text, std::optional<std::uint64_t> owner_window)>;

    using Options = QtWebEngineRuntimeOptions;

    explicit QtWebEngineRuntime(FailureDialog failure_dialog = {}, Options options = {});

    // Success without a local X display to compare with; a socket owned by root says nothing about the
    // session's account and counts as a match.
    Result<> check_setup_desktop_account() override;
    // The Chromium version of Qt WebEngine, checked as a runtime version, when the helper exists and is executable: $QTWEBENGINEPROCESS_PATH when set,
    // else Qt's library executables folder.
    Result<std::string> probe_runtime_version() override;
    Result<> download_verified_installer(const std::filesystem::path& destination) override;
    Preparation prepare_runtime(bool interactive,
                                         std::optional<std::uint64_t> owner_window) override;
    // Without a dialog the answer is 23 ("退出").
    int show_runtime_failure(std::string_view text, std::optional<std::uint64_t> owner_window) override;

    // Where the helper process is looked for.
    [[nodiscard]] static std::filesystem::path helper_process_path();

  private:
    FailureDialog failure_dialog_;
    Options options_;
};

}  // namespace quorvelle::platform
