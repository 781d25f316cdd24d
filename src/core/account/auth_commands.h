#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/api_origin_config.h"
#include "account/auth_network.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace quorvelle::account {

// The transport as the API setting configures it: its origin (else the default), for a test or
// development set-up the stand-in's loopback address the API host is pinned to, and a further trust
// root. A setting that is refused is reported on standard error and left out. The resolution state is
// made once per process.
[[nodiscard]] std::shared_ptr<const AuthTransportSettings> configured_auth_transport(
    std::string_view version, const ApiOriginConfig& config);

// The account whose closure the server confirmed last, and when (monotonic clock).
struct ClosedAccountMarker {
    std::optional<std::string> user_id;
    std::chrono::steady_clock::time_point at{};
};
// The process-wide marker behind its mutex; the guard owns the lock.
struct ClosedAccountMarkerGuard {
    std::unique_lock<std::mutex> lock;
    ClosedAccountMarker& marker;
};
[[nodiscard]] ClosedAccountMarkerGuard lock_closed_account_marker();
// Empties the marker when it names `user_id` and was set at most 90 seconds before `now` (one set later
// than `now` counts as just set); any other marker stays as it is. Says whether it was taken.
[[nodiscard]] bool take_closed_account_marker(std::string_view user_id, std::chrono::steady_clock::time_point now);

struct AuthServices {
    std::shared_ptr<const AuthTransportSettings> transport;
    // Who is signed in on the native side, for the closure rule; null: nobody can be.
    const commands::SignedInAccount* account = nullptr;
};

// `auth_http_request` (async, any window): replies {status, body, traceId} or fails with the object
// {code, traceId, safeToFallback}.
[[nodiscard]] commands::Command auth_http_request_command(AuthServices services);
// `get_auth_diagnostics` (async, any window): the connectivity report.
[[nodiscard]] commands::Command get_auth_diagnostics_command(std::shared_ptr<const AuthTransportSettings> transport);
// `record_auth_result` (any window): logs "auth.response_processed" for a well-formed trace id.
[[nodiscard]] commands::Command record_auth_result_command();
// `get_account_verification_diagnostics` ("main"): the verification report, optionally of one trace.
[[nodiscard]] commands::Command get_account_verification_diagnostics_command(std::string version);
// `export_auth_diagnostics` ("main"): writes the verification report to the chosen TXT file and replies
// the path.
[[nodiscard]] commands::Command export_auth_diagnostics_command(std::string version);
// `record_frontend_collapse_diagnostic` ("main"): reads the panel's `FrontendState` and always refuses
// it, since collapse diagnostics are switched off; nothing is stored or logged.
[[nodiscard]] commands::Command record_frontend_collapse_diagnostic_command();
// `client_runtime_info` (any window): {version, platform, arch} of this machine, `apiOrigin`, the
// API host's origin that the page's own requests go to, and for the page's release checks the machine's
// Debian architecture (`releaseArch`) and the hosts an installer may come from (`downloadHosts`).
[[nodiscard]] commands::Command client_runtime_info_command(std::string version, std::string api_origin,
                                                            std::vector<std::string> download_hosts = {});

}  // namespace quorvelle::account
