/*
 * Loads auxiliary windows one after another once a first delay has passed, handing each build to
 * the main thread and waiting for its answer. The pause between entries leaves the main thread
 * free for other work before the next build is posted.
 */
#include "shell/prewarm.h"

#include <fmt/core.h>

namespace quorvelle::shell {

void webview_prewarm(std::span<const PrewarmEntry> entries, const PrewarmServices& services) {
    services.sleep(kPrewarmDelay);
    for (const PrewarmEntry& entry : entries) {
        const bool answered = services.on_main(
            [&] {
                // No reply without "main": the closed channel ends the prewarm.
                if (!services.main_exists())
                    return false;
                if (auto built = entry.build(); !built)
                    services.error_out(fmt::format("{} WebView prewarm: {}\n", entry.label, built.error()));
                return true;
            },
            kPrewarmStepLimit);
        if (!answered)
            return;
        services.sleep(kPrewarmGap);
    }
}

}  // namespace quorvelle::shell
