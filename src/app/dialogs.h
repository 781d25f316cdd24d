#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QStringList>

#include "app/framework_commands.h"
#include "platform/dialogs.h"

namespace quorvelle::app {

class LazyApplication;
class WindowManager;

// Error boxes over QMessageBox: the error icon, above other windows, activated.
class QtMessageDialogs final : public platform::MessageDialogs {
  public:
    explicit QtMessageDialogs(LazyApplication& application) : application_(application) {}
    void show_error(std::string_view caption, std::string_view text) override;

  private:
    LazyApplication& application_;
};

// Button numbers of the runtime failure dialog.
inline constexpr int kRuntimeRetry = 20;
inline constexpr int kRuntimeDownloadPage = 21;
inline constexpr int kRuntimeCopy = 22;
inline constexpr int kRuntimeQuit = 23;
// Esc or the close box.
inline constexpr int kRuntimeClosed = 2;
// Where the runtime can be fetched by hand.
inline constexpr const char* kRuntimeDownloadAddress = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The text that "复制错误信息" puts on the clipboard.
[[nodiscard]] std::string runtime_failure_copy_text(std::string_view detail);

// The web-view runtime's failure dialog; answers the button that closed it: 20 "重新检测并重试",
// 23 "退出", 2 for Esc or the close box, 23 when no screen can show it. 21 "打开微软下载页" and
// 22 "复制错误信息" keep it open and say in the footer how they went.
int show_runtime_failure(LazyApplication& application, std::string_view detail);

// Qt name filters ("图片 (*.png *.jpg)") of the pages' dialog filters.
[[nodiscard]] QStringList name_filters(const std::vector<DialogFilter>& filters);

// File dialogs modal to the calling window.
class QtFileDialogs final : public FileDialogs {
  public:
    explicit QtFileDialogs(WindowManager& windows) : windows_(windows) {}
    std::vector<std::string> open(std::string_view owner_label, const OpenDialogOptions& options) override;
    std::optional<std::string> save(std::string_view owner_label, const SaveDialogOptions& options) override;

  private:
    WindowManager& windows_;
};

}  // namespace quorvelle::app
