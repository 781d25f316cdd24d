#include "snapshot/load_snapshot.h"

#include "commands/command_catalogue.h"
#include "privacy/privacy_layer.h"
#include "store/row_loading.h"
#include "util/result.h"

namespace quorvelle::snapshot {

namespace {

privacy::PrivacyMode mode_for(std::string_view caller_label) {
    return caller_label == "export" ? privacy::PrivacyMode::Export : privacy::PrivacyMode::Normal;
}

// Only the main panel edits private notes and only the export window exports them; every other window
// gets them masked even while they are unlocked.
void mask_for_caller(model::AppSnapshot& snapshot, std::string_view caller_label) {
    if (caller_label == "main" || caller_label == "export")
        return;
    for (model::CategoryRecord& category : snapshot.categories) {
        if (!category.privacy_protected)
            continue;
        category.content.clear();
        category.privacy_locked = true;
        category.privacy_edit_token.reset();
        category.tag_ids.clear();
    }
}

}  // namespace

Result<std::string> snapshot_text_of(store::Store& store, const privacy::PrivacyLayer& privacy,
                                     std::string_view caller_label) {
    auto loaded = privacy.load_data_with_privacy(store, mode_for(caller_label), privacy::TodoRows::left_out);
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    mask_for_caller(*loaded, caller_label);
    auto room = store::todo_text_room(store);
    if (!room)
        return std::unexpected(store::store_error_text(room.error()));
    // Each to-do is written as it is read, in one record reused from row to row.
    return model::snapshot_to_json(*loaded, *room, [&](json::TextWriter& out) { return store::write_todos(store, out); });
}

Result<std::string> load_snapshot_text_for(commands::AppState& state, std::string_view caller_label) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    return snapshot_text_of(guard->store(), state.privacy(), caller_label);
}

commands::Command load_snapshot_command() {
    return commands::command_for("load_snapshot")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto text = load_snapshot_text_for(*context.state<commands::AppState>(), context.caller_label());
            if (!text)
                return std::unexpected(commands::Json(std::move(text.error())));
            // Written once, straight into the reply body: the page receives the snapshot object itself.
            return commands::Reply::ready(std::move(*text));
        });
}

}  // namespace quorvelle::snapshot
