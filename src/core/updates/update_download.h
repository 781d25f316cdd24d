#pragma once

#include <mutex>

namespace quorvelle::updates {

// The installer download; idle at start, so a second download cannot start while one runs.
struct UpdateDownloadState {
    std::mutex mutex;
    bool downloading = false;
};

}  // namespace quorvelle::updates
