#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "app/lifecycle_host.h"
#include "shell/prewarm.h"
#include "windows/presentation.h"

namespace quorvelle::app {

// The prewarm thread of this program: the quick-add, to-do editor and image preview windows, in that
// order, each by its builder (the first two join the list with theirs).
class QtWebviewPrewarm final : public windows::WebviewPrewarm {
  public:
    QtWebviewPrewarm(commands::AppHandle& app, QtLifecycleHost& host);
    ~QtWebviewPrewarm() override { stop(); }

    void start_webview_prewarm_once() override;
    // Ends the thread; its main-thread steps are not waited for any more.
    void stop();

  private:
    commands::AppHandle& app_;
    QtLifecycleHost& host_;
    std::vector<shell::PrewarmEntry> entries_;
    std::once_flag started_;
    std::jthread thread_;
};

}  // namespace quorvelle::app
