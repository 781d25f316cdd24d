#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "util/result.h"

namespace quorvelle::shell {

inline constexpr std::chrono::milliseconds kPrewarmDelay{900};
inline constexpr std::chrono::milliseconds kPrewarmStepLimit{10000};
inline constexpr std::chrono::milliseconds kPrewarmGap{150};

// One auxiliary window to load ahead: its label and its builder (which makes the window only when it
// does not exist yet).
struct PrewarmEntry {
    std::string label;
    std::function<Result<>()> build;
};

// What the prewarm thread needs of the program.
struct PrewarmServices {
    // Runs `step` on the main thread and waits at most `limit`; false when it could not be posted, did
    // not run in time or gave no reply.
    std::function<bool(std::function<bool()> step, std::chrono::milliseconds limit)> on_main;
    std::function<bool()> main_exists;  // on the main thread
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void(const std::string& line)> error_out;
};

// The thread body: 900 ms, then each entry in order on the main thread, 150 ms apart; stops at the first
// step that is not answered within 10 s (or when "main" is gone). A failed builder writes
// "{label} WebView prewarm: {error}\n" and the prewarm goes on.
void webview_prewarm(std::span<const PrewarmEntry> entries, const PrewarmServices& services);

}  // namespace quorvelle::shell
