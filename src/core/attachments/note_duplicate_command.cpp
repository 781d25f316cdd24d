/*
 * Defines the command that copies one note, running the copy under the store lock, announcing the
 * resulting privacy status and turning exceptions into ordinary error replies.
 */
#include "attachments/note_duplicate_command.h"

#include <exception>

#include <fmt/format.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "notes/duplicate_library_note.h"
#include "privacy/privacy_state.h"

namespace quorvelle::attachments {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

CommandResult duplicate(CommandContext& context, const notes::AttachmentProtection& protection) {
    auto state = context.state<commands::AppState>();
    auto guard = commands::lock_store_for_command(*state);
    if (!guard)
        return std::unexpected(Json(std::move(guard.error())));
    auto copied = notes::duplicate_library_note(guard->store(), state->privacy(), protection,
                                                context.get<std::string>("sourceId"));
    if (!copied)
        return std::unexpected(Json(std::move(copied.error())));
    // One value serves both the reply and the event, so the caller and the listeners get the same
    // status.
    const Json privacy = privacy::privacy_status_to_value(copied->privacy);
    const Json reply{{"note", model::category_to_json_value(copied->note)}, {"privacy", privacy}};
    // Reached only after a successful copy; the guard is still held, so the event is sent before
    // the store can be taken again.
    context.app().emit("privacy-changed", privacy);
    return reply;
}

}  // namespace

commands::Command duplicate_library_note_command(const notes::AttachmentProtection& protection) {
    return commands::command_for("duplicate_library_note")
        .state<commands::AppState>("state")
        .run([&protection](CommandContext& context) -> CommandResult {
            try {
                return duplicate(context, protection);
            } catch (const std::exception& error) {
                return std::unexpected(Json(fmt::format(fmt::runtime(notes::kDuplicateTaskFailed), error.what())));
            }
        });
}

}  // namespace quorvelle::attachments
