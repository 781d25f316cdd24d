/*
 * Builds two to-do commands with one shape: take the app state, lock the store, call into `notes`
 * with the store and the privacy state, and turn the outcome into a reply. The guard lives to the
 * end of each handler, so the checks and the write they allow happen within a single hold of the
 * lock. Failures travel back as plain JSON strings.
 */
#include "attachments/local_remark_commands.h"

#include <string>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "notes/todo_local_remarks.h"

namespace quorvelle::attachments {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

CommandResult fail(std::string text) { return std::unexpected(Json(std::move(text))); }

}  // namespace

std::vector<commands::Command> local_remark_commands() {
    std::vector<commands::Command> list;
    list.push_back(commands::command_for("save_todo_local_remark")
                       .state<commands::AppState>("state")
                       .run([](CommandContext& context) -> CommandResult {
                           const auto& content = context.get<std::string>("content");
                           // Refused content leaves here, so it never waits for the store lock.
                           if (auto checked = notes::check_remark_content(content); !checked)
                               return fail(checked.error());
                           // `stepId` is optional: when it is absent the pointer is null and an
                           // empty string is passed on below.
                           const auto* step = context.get_if<std::string>("stepId");
                           // Declared before the guard and so destroyed after it: the lock is
                           // released while the state is still held.
                           auto state = context.state<commands::AppState>();
                           auto guard = commands::lock_store_for_command(*state);
                           if (!guard)
                               return fail(guard.error());
                           if (auto saved = notes::save_todo_local_remark(guard->store(), state->privacy(),
                                                                          context.get<std::string>("todoId"),
                                                                          step ? *step : "", content);
                               !saved)
                               return fail(saved.error());
                           return Json(nullptr);
                       }));
    list.push_back(commands::command_for("load_legacy_todo_associations")
                       .state<commands::AppState>("state")
                       .run([](CommandContext& context) -> CommandResult {
                           auto state = context.state<commands::AppState>();
                           auto guard = commands::lock_store_for_command(*state);
                           if (!guard)
                               return fail(guard.error());
                           auto found = notes::load_legacy_todo_associations(guard->store(), state->privacy());
                           if (!found)
                               return fail(found.error());
                           // The reply's JSON is built inside the return expression, while the
                           // guard is still held.
                           return commands::Reply::ready(notes::legacy_associations_json(*found));
                       }));
    return list;
}

}  // namespace quorvelle::attachments
