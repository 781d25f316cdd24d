#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/release.h"
#include "util/result.h"

namespace quorvelle::updates {

inline constexpr std::size_t kMaxReleaseTokenBytes = 32768;

// Whether 32 bytes are the compressed form of a point of the Ed25519 curve: y below p, and
// (y² − 1)/(d·y² + 1) a square whose root is not 0 when the sign bit asks for a negative x. OpenSSL
// takes any 32 bytes as a key, so this is checked on its own. Small-order points pass, as they are
// points of the curve.
[[nodiscard]] bool is_ed25519_point(std::string_view key);

// The release of a token "payload.signature" signed with the key (43 base64url characters); the
// signature covers the payload's text as it stands. Every failure is the fixed text of its step.
[[nodiscard]] Result<Release> verify_release_token(std::string_view token, std::string_view public_key);

// What this installation is, for the release rules.
struct ReleaseTarget {
    std::string platform;  // "linux"
    std::string arch;      // the machine's Debian architecture
    std::string program_version;
    // The maker's domain, its www host and its API host: the only hosts a download may come from.
    std::vector<std::string> download_hosts;
    // Seconds since the epoch; none reads the clock.
    std::optional<std::uint64_t> now;
};

// Whether a verified release may be offered here; `accept_expired` lets one past its `expiresAt` pass.
[[nodiscard]] Result<> check_release_applicability(const Release& release, bool accept_expired,
                                                   const ReleaseTarget& target);

}  // namespace quorvelle::updates
