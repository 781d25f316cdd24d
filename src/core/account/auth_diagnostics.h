#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/auth_network.h"
#include "util/result.h"

namespace quorvelle::account {

// The eight outcome classes the web side records for an account request.
inline constexpr std::string_view kAuthOutcomes[] = {
    "success",         "http_error",      "invalid_json",     "invalid_envelope",
    "aborted",         "webview_started", "webview_success",  "webview_network_error",
};
[[nodiscard]] bool is_auth_outcome(std::string_view outcome);

// Exactly 32 hexadecimal digits, either case.
[[nodiscard]] bool is_trace_id(std::string_view text);
// 8 or 32 hexadecimal digits, either case.
[[nodiscard]] bool is_trace_prefix(std::string_view text);

// What the main panel's docking controller reports for one auto-collapse decision.
struct FrontendState {
    std::string mode;
    std::string state;
    bool auto_collapse = false;
    bool pinned = false;
    bool collapsed = false;
    bool side_docked = false;
    bool visible = false;
    bool document_focused = false;
    bool should_stay_expanded = false;
    bool interaction = false;
    bool resize_edge = false;
    bool editing = false;
    bool ui = false;
    bool activation = false;
    bool geometry = false;
    bool reveal_guard = false;
    std::uint16_t sources = 0;
    std::vector<std::string> surfaces;  // empty when the key is missing
};
// Every key but `surfaces` is required; unknown keys are ignored. The error is the JSON reader's text.
[[nodiscard]] Result<FrontendState> read_frontend_state(const nlohmann::json& value);

// The machine as reported: "linux" and the processor architecture the kernel names ("x86_64", ...);
// `debian_arch` is the same machine as Debian names it ("amd64", "arm64"), the kernel's name when
// Debian has no other.
struct RuntimeFacts {
    std::string version;
    std::string os;
    std::string arch;
    std::string debian_arch;
};
[[nodiscard]] std::string debian_architecture(std::string_view kernel_machine);
[[nodiscard]] RuntimeFacts runtime_facts(std::string_view version);

// The current UTC time in RFC 3339 with "+00:00".
[[nodiscard]] std::string utc_now_text();

// The parsed entries of the last `limit` lines of the folder's current log, oldest first.
[[nodiscard]] std::vector<nlohmann::json> read_auth_log_events(const std::filesystem::path& data_folder,
                                                               std::size_t limit);

// The newest 24 account events (of one trace when a prefix is given, byte-exact), oldest first, each
// reduced to its allowed context keys; with the version, the machine and the time.
[[nodiscard]] nlohmann::ordered_json build_verification_report(const std::filesystem::path& data_folder,
                                                               const std::optional<std::string>& trace_prefix,
                                                               const RuntimeFacts& facts);

// Two-space indented JSON without a final line break.
[[nodiscard]] std::string to_pretty_json(const nlohmann::ordered_json& value);

// The connectivity report: live probes of "/healthz" and "/readyz" over the primary route (each within
// `probe_timeout`) and every account event among the log's last 1000 lines, unchanged.
[[nodiscard]] nlohmann::ordered_json build_connectivity_report(const AuthTransportSettings& settings,
                                                               const std::filesystem::path& data_folder,
                                                               const RuntimeFacts& facts,
                                                               std::chrono::milliseconds probe_timeout);

// Checks the export path (absolute, not a folder, extension "txt" in any case) and writes the report
// there; the error is the user text.
[[nodiscard]] Result<> export_verification_report(const std::filesystem::path& data_folder,
                                                  std::string_view path, const RuntimeFacts& facts);

}  // namespace quorvelle::account
