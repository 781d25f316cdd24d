/*
 * Builds the function that runs the uninstall clean-up with the Linux implementations of its
 * services. Environment, paths and stores are set up inside the lambda, so each run sees the
 * values of that moment, and they live just as long as the run.
 */
#include "app/uninstall_cleanup_linux.h"

#include "platform/linux/credential_store_linux.h"
#include "platform/linux/startup_entries_linux.h"
#include "platform/linux/toast_identity_entries_linux.h"
#include "shell/uninstall_cleanup.h"
#include "store/data_home_paths.h"

namespace quorvelle::app {

std::function<int(std::span<const std::string>)> linux_uninstall_cleanup(platform::Console& console,
                                                                         platform::Processes& processes) {
    // Both are captured by reference: the console and the processes must outlive the returned
    // function.
    return [&console, &processes](std::span<const std::string> options) {
        const store::EnvironmentLookup environment = store::process_environment();
        const auto config_home = store::xdg_config_home(environment);
        platform::XdgStartupEntries startup(config_home);
        platform::XdgToastIdentityEntries identity(store::xdg_data_home(environment), config_home);
        platform::SecretServiceCredentialStore credentials;
        shell::UninstallServices services{processes, startup, identity, credentials, console, environment};
        return shell::run_uninstall_cleanup(options, services);
    };
}

}  // namespace quorvelle::app
