#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/lifecycle_host.h"
#include "shell/prewarm.h"
#include "windows/presentation.h"

namespace quorvelle::app {

// The web engine's command-line flags: those `given` (QTWEBENGINE_CHROMIUM_FLAGS), with every page of
// the one scheme in one renderer process, so that a prewarmed window costs a page and not a process of
// its own, and, `as_root`, without the sandbox, which Chromium refuses to run as root. A flag already
// given is not repeated. `host_rules` (account/web_engine_access.h) become the engine's host resolver
// rules, quoted as one argument, unless rules of its own are given.
[[nodiscard]] std::string engine_flags(std::string_view given, bool as_root, std::string_view host_rules = {});

// The prewarm thread of this program: the quick-add, to-do editor and image preview windows are
// loaded ahead with their own builders, in that order.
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
