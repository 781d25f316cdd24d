#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "planning/application_context.h"
#include "shell/embedded_assets.h"

namespace quorvelle::app {

inline constexpr std::string_view kDefaultApiOrigin = "https://api.quorvelle.invalid";

// What the framework receives once at start-up and only reads afterwards.
struct ApplicationContext {
    planning::Identity identity;
    planning::WindowConfig main_window;
    // The policy of every served page: the configured policy with the script hashes of the front end.
    std::string page_policy;
    std::shared_ptr<const shell::AssetProvider> assets;
};

// True for an origin that may stand in the policy: "http" or "https", "://", a host and an optional port,
// nothing else (no path, no blank, no ";" or quote that could end the source).
[[nodiscard]] bool is_plain_origin(std::string_view origin);

// The maker's API origin: QUORVELLE_API_ORIGIN when it is a plain origin, else the default (a text that
// is not one is reported on standard error).
[[nodiscard]] std::string api_origin_setting();

// Builds the context; fails when the front end has no "/index.html" to serve.
[[nodiscard]] std::expected<ApplicationContext, std::string> make_application_context(
    shell::EmbeddedFrontEnd front_end, std::string_view api_origin);

}  // namespace quorvelle::app
