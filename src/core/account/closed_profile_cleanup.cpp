#include "account/closed_profile_cleanup.h"

#include <filesystem>
#include <optional>
#include <string>

#include "account/auth_commands.h"
#include "commands/command_catalogue.h"
#include "store/data_folder_cleanup.h"

namespace quorvelle::account {

Result<> clear_closed_account_profile(commands::AppState& state, const commands::AccountDataServices& services,
                                      const SteadyClock& now) {
    auto recording = services.recording.lock_recording_operations();
    if (!recording)
        return std::unexpected(std::move(recording.error()));
    auto account = services.account.signed_in_account_id();
    if (!account)
        return std::unexpected(std::move(account.error()));
    if (!take_closed_account_marker(*account, now()))
        return std::unexpected(std::string(kClosureNotConfirmedText));
    std::filesystem::path profile;
    std::optional<std::string> space;
    {
        auto guard = commands::lock_store_for_command(state);
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        profile = guard->slot().folder;
        space = guard->slot().space_id;
    }
    if (space != commands::profile_space_id(*account))
        return std::unexpected(std::string(kSpaceChangedText));
    services.windows.close_account_windows();
    if (auto reopened = commands::reopen_store(state, services.journal); !reopened)
        return reopened;
    if (auto cleared = store::clear_closed_profile(state.current_data_dir(), profile, *space); !cleared)
        return std::unexpected(cleared.error().text());
    return {};
}

commands::Command clear_closed_account_profile_command(commands::AccountDataServices services, SteadyClock now) {
    return commands::command_for("clear_closed_account_profile")
        .state<commands::AppState>("state")
        .run([services, now](commands::CommandContext& context) -> commands::CommandResult {
            if (auto cleared = clear_closed_account_profile(*context.state<commands::AppState>(), services, now);
                !cleared)
                return std::unexpected(commands::Json(std::move(cleared.error())));
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::account
