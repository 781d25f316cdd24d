#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_home_paths.h"

namespace quorvelle::account {

// The maker's API host is a setting, never a literal of the code. It comes from "api-origin.json" in the
// app data folder ({"origin": …, "caFile": …, "address": …, "domainHost": …, "wwwHost": …}, every key
// optional); each environment variable below overrides its key.
inline constexpr std::string_view kApiOriginConfigName = "api-origin.json";
inline constexpr std::string_view kApiOriginVariable = "QUORVELLE_API_ORIGIN";
inline constexpr std::string_view kApiCaFileVariable = "QUORVELLE_API_CA_FILE";
inline constexpr std::string_view kApiAddressVariable = "QUORVELLE_API_ADDRESS";
// No real host answers under ".invalid": an unconfigured program reaches nobody.
inline constexpr std::string_view kDefaultApiOrigin = "https://api.quorvelle.invalid";

struct ApiOriginConfig {
    std::string origin{kDefaultApiOrigin};  // "scheme://host[:port]"
    std::string scheme = "https";
    std::string host = "api.quorvelle.invalid";
    std::uint16_t port = 443;
    // A PEM file of further trust roots for the API host (a test authority); the system's roots still
    // apply, and verification is never turned off.
    std::optional<std::filesystem::path> ca_file;
    // The API host's address when it is a local stand-in: only a loopback address may be named, so the
    // public-address filter of the name resolution stays on for everything else.
    std::optional<std::string> address;
    // The maker's domain and its www host, the other two hosts an installer may come from; each is the
    // origin's host unless the file names it.
    std::string domain_host = "api.quorvelle.invalid";
    std::string www_host = "api.quorvelle.invalid";
    // What was ignored and why, for standard error; never a secret.
    std::vector<std::string> warnings;
};

// True for an origin that may stand in the page policy: "http" or "https", "://", a host and an optional
// port, nothing else (no path, no blank, no ";" or quote that could end the source).
[[nodiscard]] bool is_plain_origin(std::string_view origin);

// True for an IPv4 address in 127.0.0.0/8 or the IPv6 address ::1, written as a literal.
[[nodiscard]] bool is_loopback_literal(std::string_view address);

// The setting from the app data folder's file (none: the defaults) and the environment. A value that is
// not acceptable is left out with a warning; an unreadable or malformed file counts as absent, also
// with a warning.
[[nodiscard]] ApiOriginConfig read_api_origin_config(const store::EnvironmentLookup& env,
                                                     const std::optional<std::filesystem::path>& app_data_folder);

}  // namespace quorvelle::account
