#include "snapshot/load_snapshot.h"

#include "commands/command_catalogue.h"
#include "privacy/privacy_layer.h"
#include "util/result.h"

namespace quorvelle::snapshot {

Result<model::AppSnapshot> load_snapshot_for(commands::AppState& state, std::string_view caller_label) {
    Result<model::AppSnapshot> loaded;
    {
        auto guard = commands::lock_store_for_command(state);
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        const auto mode =
            caller_label == "export" ? privacy::PrivacyMode::Export : privacy::PrivacyMode::Normal;
        loaded = state.privacy().load_data_with_privacy(guard->store(), mode);
    }
    if (!loaded)
        return loaded;
    // Only the main panel edits private notes and only the export window exports them; every other
    // window gets them masked even while they are unlocked.
    if (caller_label != "main" && caller_label != "export") {
        for (model::CategoryRecord& category : loaded->categories) {
            if (!category.privacy_protected)
                continue;
            category.content.clear();
            category.privacy_locked = true;
            category.privacy_edit_token.reset();
            category.tag_ids.clear();
        }
    }
    return loaded;
}

commands::Command load_snapshot_command() {
    return commands::command_for("load_snapshot")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto snapshot = load_snapshot_for(*context.state<commands::AppState>(), context.caller_label());
            if (!snapshot)
                return std::unexpected(commands::Json(std::move(snapshot.error())));
            // Written once, straight into the reply body: the page receives the snapshot object itself.
            return commands::Reply::ready(model::snapshot_to_json(*snapshot));
        });
}

}  // namespace quorvelle::snapshot
