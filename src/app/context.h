#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "account/api_origin_config.h"
#include "app/reply_bodies.h"
#include "app_config/application_context.h"
#include "shell/embedded_assets.h"
#include "util/result.h"

namespace quorvelle::app {

using account::kDefaultApiOrigin;

// What the framework receives once at start-up and only reads afterwards.
struct ApplicationContext {
    app_config::Identity identity;
    app_config::WindowConfig main_window;
    // The policy of every served page: the configured policy with the script hashes of the front end.
    std::string page_policy;
    std::shared_ptr<const shell::AssetProvider> assets;
    // The long replies the bridges leave for their pages to read from the app scheme.
    std::shared_ptr<ReplyBodies> reply_bodies = std::make_shared<ReplyBodies>();
};

using account::is_plain_origin;

// The maker's API origin as configured (account/api_origin_config.h); what was ignored is reported on
// standard error.
[[nodiscard]] account::ApiOriginConfig api_origin_setting();

// Builds the context; fails when the front end has no "/index.html" to serve.
[[nodiscard]] Result<ApplicationContext> make_application_context(shell::EmbeddedFrontEnd front_end,
                                                                  std::string_view api_origin);

}  // namespace quorvelle::app
