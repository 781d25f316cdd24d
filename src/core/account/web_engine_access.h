#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/api_origin_config.h"

namespace quorvelle::account {

// The web view reaches the API host the way the native transport does: a host pinned to a loopback
// address resolves there in the engine too, and a further trust root vouches for that host's chain.
// Without either setting the engine keeps its own resolution and trust.

// Chromium's host resolver rules for the pinned address ("MAP host 127.0.0.1"), empty without one.
[[nodiscard]] std::string engine_host_rules(const ApiOriginConfig& config);

// Whether a certificate error of the page at `host`:`port` may be overridden: only for the API host
// over https with a further root configured, and only when `pem_chain` (leaf first) verifies against
// that root alone, for that name, as a TLS server. Everything else stays refused.
[[nodiscard]] bool accepts_api_certificate(const ApiOriginConfig& config, std::string_view host,
                                           std::uint16_t port, const std::vector<std::string>& pem_chain);

}  // namespace quorvelle::account
