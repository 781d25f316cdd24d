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

// The text that "复制错误信息" puts on the clipboard.
[[nodiscard]] std::string runtime_failure_copy_text(std::string_view detail);

// The web-view runtime's failure dialog; answers the button chosen: 20 "重新检测并重试",
// 21 "打开微软下载页" (there is no download page for Qt WebEngine: it only answers), 23 "退出" (also Esc
// and the close box). 22 "复制错误信息" copies the text and keeps the dialog open.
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
