#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/webview_runtime.h"

namespace quorvelle::shell {

struct EntryServices {
    platform::WebviewRuntime& runtime;
    platform::Console& console;
    // The uninstall clean-up: the arguments behind its switch; answers the exit code. May be empty
    // while the clean-up is not part of the build.
    std::function<int(std::span<const std::string>)> uninstall_cleanup;
    // The application run; answers the exit code when it returns.
    std::function<int()> app_run;
};

// The program entry: the one-shot command-line modes, else the runtime presence loop and the
// application. `args` are the arguments after the program path. Answers the process exit code.
int run_entry(std::span<const std::string> args, EntryServices& services);

}  // namespace quorvelle::shell
