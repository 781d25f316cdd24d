/*
 * Reads the API origin settings from the process environment and the local data folder, and
 * assembles the start-up context around the embedded front end. The page policy is computed from
 * the same assets the context goes on to hold.
 */
#include "app/context.h"

#include <cstdio>

#include <fmt/core.h>

#include "util/result.h"

namespace quorvelle::app {

account::ApiOriginConfig api_origin_setting() {
    const store::EnvironmentLookup env = store::process_environment();
    account::ApiOriginConfig config = account::read_api_origin_config(env, store::local_app_data_folder(env));
    for (const std::string& warning : config.warnings)
        std::fputs(fmt::format("Quorvelle: {}\n", warning).c_str(), stderr);
    return config;
}

Result<ApplicationContext> make_application_context(shell::EmbeddedFrontEnd front_end,
                                                    std::string_view api_origin) {
    auto assets = std::make_shared<const shell::AssetProvider>(front_end);
    if (assets->find("/index.html") == nullptr) {
        return std::unexpected(std::string("the embedded front end has no /index.html"));
    }
    // Initializers run in the order written, so the script hashes are read before `assets` is
    // moved from. `reply_bodies` is not named and gets a new store from its default.
    ApplicationContext context{
        .identity = app_config::identity(),
        .main_window = app_config::main_window_config(),
        .page_policy =
            app_config::page_policy(app_config::content_security_policy(api_origin), assets->script_hashes(), {}),
        .assets = std::move(assets),
    };
    return context;
}

}  // namespace quorvelle::app
