#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace quorvelle::updates {

// The installer that passed every check in this run.
struct ReadyInstaller {
    std::string version;
    std::string sha256;
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// The installer download shared by the download commands and the hand-off.
struct UpdateDownloadState {
    // Taken by compare-and-set, so a second download cannot start while one runs.
    std::atomic<bool> busy{false};
    // Read before each attempt and after each piece of the body; cleared when a download starts.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::optional<ReadyInstaller> ready;  // behind `mutex`
};

}  // namespace quorvelle::updates
