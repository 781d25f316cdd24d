#include "snapshot/private_note_flush.h"

#include <map>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "model/column_texts.h"
#include "snapshot/snapshot_arguments.h"
#include "store/bound_statement.h"
#include "store/row_loading.h"
#include "store/snapshot_writing.h"

namespace quorvelle::snapshot {

namespace {

constexpr std::string_view kWriteDraft =
    "UPDATE categories SET content=?2,title=?3,updated_at=?4,title_references_json=?5 WHERE id=?1";

bool writable(const privacy::PrivacyLockState& state, const model::CategoryRecord& draft,
              const std::map<std::string, model::CategoryRecord>& stored) {
    if (draft.privacy_locked || draft.content.size() > kPrivateDraftContentLimit)
        return false;
    if (!state.config.protected_notes.contains(draft.id))
        return false;
    const auto found = stored.find(draft.id);
    return found != stored.end() && store::edit_token_current(state, draft, found->second);
}

}  // namespace

Result<> flush_private_drafts(store::Store& store, const privacy::PrivacyLayer& privacy,
                              std::span<const model::CategoryRecord> drafts) {
    (void)privacy.enforce_privacy_idle_lock(store.privacy());
    auto categories = store::load_categories(store);
    if (!categories)
        return std::unexpected(store::store_error_text(categories.error()));
    std::map<std::string, model::CategoryRecord> stored;
    for (model::CategoryRecord& category : *categories)
        stored.emplace(category.id, std::move(category));

    auto statement = store.connection().prepare(kWriteDraft);
    if (!statement)
        return std::unexpected(std::string(kPrivateDraftSaveFailedText));
    for (const model::CategoryRecord& draft : drafts) {
        if (!writable(store.privacy(), draft, stored))
            continue;
        auto sealed = privacy.protect_private_text(draft.content, draft.id);
        if (!sealed)
            return std::unexpected(std::move(sealed.error()));
        auto written = store::BoundStatement(*statement)
                           .text(draft.id)
                           .text(*sealed)
                           .text(draft.title)
                           .text(draft.updated_at)
                           .text(model::json_list_to_text(draft.title_references))
                           .run();
        if (!written)
            return std::unexpected(std::string(kPrivateDraftSaveFailedText));
    }
    return {};
}

commands::Command privacy_flush_private_notes_command() {
    return commands::command_for("privacy_flush_private_notes", {{"notes", private_drafts_argument_reader()}})
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            const auto& drafts = context.get<std::vector<model::CategoryRecord>>("notes");
            if (drafts.size() > kPrivateDraftLimit)
                return std::unexpected(commands::Json(std::string(kPrivateDraftSourceText)));
            auto state = context.state<commands::AppState>();
            auto guard = commands::lock_store_for_command(*state);
            if (!guard)
                return std::unexpected(commands::Json(std::move(guard.error())));
            auto flushed = flush_private_drafts(guard->store(), state->privacy(), drafts);
            if (!flushed)
                return std::unexpected(commands::Json(std::move(flushed.error())));
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::snapshot
