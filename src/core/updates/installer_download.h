#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "net/http_client.h"
#include "updates/release.h"
#include "updates/release_commands.h"
#include "updates/release_token.h"
#include "updates/update_download.h"
#include "util/result.h"

namespace quorvelle::updates {

inline constexpr std::uint64_t kMaxInstallerDownloadBytes = 1073741824;

struct UpdateDownloadStatus {
    std::string state;  // "downloading", "ready" or "cancelled"
    std::string version;
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
    std::string message;
};

// The status as JSON text in its key order.
[[nodiscard]] std::string write_download_status(const UpdateDownloadStatus& status);

// The engine's waits; tests shorten them and record the pauses instead of sleeping.
struct DownloadTimings {
    std::chrono::milliseconds header_wait{8000};
    std::chrono::milliseconds chunk_wait{10000};
    std::chrono::milliseconds slow_window{10000};
    std::uint64_t slow_bytes_per_second = 16384;
    std::chrono::milliseconds probe_wait{3000};
    std::chrono::milliseconds pause_step{700};
    std::function<void(std::chrono::milliseconds)> pause;  // none: sleep
};

struct DownloadEnvironment {
    // The client's trust and lookup (roots, resolver, proxy); its time-outs are the engine's own.
    net::HttpClientOptions client;
    std::string user_agent;
    ReleaseTarget target;  // the program's version, the machine, the three download hosts
    std::filesystem::path updates_folder;
    DownloadTimings timings;
    std::function<void(const UpdateDownloadStatus&)> emit;  // "update-download" to "main"
};

// The file names of a version in the updates folder.
[[nodiscard]] std::filesystem::path installer_path(const std::filesystem::path& folder, const std::string& version);

// The routes tried in turn: the release's address, then the same with the other download hosts.
[[nodiscard]] std::vector<std::string> download_routes(const std::string& url, const std::vector<std::string>& hosts);

// Takes `busy` (or refuses), loads the release, and downloads, resumes and verifies its installer; the
// final status ("ready" or "cancelled") or the user's text.
[[nodiscard]] Result<UpdateDownloadStatus> run_update_download(UpdateDownloadState& state,
                                                               const std::function<Result<Release>()>& load_release,
                                                               const DownloadEnvironment& environment);

}  // namespace quorvelle::updates

namespace quorvelle::updates {

// What the download commands are built with.
struct DownloadSetup {
    ReleaseTrust trust;
    // The client's roots, proxy and lookup, made when a download starts.
    std::function<net::HttpClientOptions()> client;
    std::string user_agent;
};

// `download_update`: the download into "updates" of the data folder, progress to "main".
[[nodiscard]] commands::Command download_update_command(DownloadSetup setup);
// `cancel_update_download`: raises the cancel flag; null.
[[nodiscard]] commands::Command cancel_update_download_command();
// `downloaded_update_status`: the verified installer of this run as a "ready" status, or null.
[[nodiscard]] commands::Command downloaded_update_status_command();

}  // namespace quorvelle::updates
