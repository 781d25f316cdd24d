#pragma once

#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "updates/release.h"
#include "updates/release_token.h"
#include "util/result.h"

namespace quorvelle::updates {

// The saved token, in the data folder, exactly as it was received.
inline constexpr std::string_view kVerifiedReleaseFileName = "verified-release-token";
inline constexpr std::string_view kReleaseChannel = "stable";

// The release-signing public key this program was built with (43 base64url characters).
[[nodiscard]] std::string_view built_in_release_key();

// What the release commands check a token against: the built-in key and this installation.
struct ReleaseTrust {
    std::string public_key{built_in_release_key()};
    ReleaseTarget target;
};

// `verify_release` {token}: both checks, then the token saved; the release in key order.
[[nodiscard]] commands::Command verify_release_command(ReleaseTrust trust);
// `cached_release`: the saved token's release, expired ones too; null without a readable file.
[[nodiscard]] commands::Command cached_release_command(ReleaseTrust trust);
// `release_channel`: "stable".
[[nodiscard]] commands::Command release_channel_command();
// `qa_release_scenario` {scenario}: always refused, no test scenario exists in this build.
[[nodiscard]] commands::Command qa_release_scenario_command();

// The saved token checked again at the moment of use, on the caller's thread.
[[nodiscard]] Result<Release> load_verified_release(commands::AppHandle& app, bool accept_expired,
                                                    const ReleaseTrust& trust);

}  // namespace quorvelle::updates
