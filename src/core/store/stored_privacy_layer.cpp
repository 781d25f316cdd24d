/*
 * Loads all rows and then applies the privacy lock to them in memory: a category that is listed as
 * protected or holds sealed text is either masked or unsealed, and the snapshot gets the lock
 * status. The idle lock is enforced first, so every later access decision uses the state it
 * leaves. A load or unsealing error ends the call with its text and no snapshot.
 */
#include "store/stored_privacy_layer.h"

#include <chrono>

#include "store/row_loading.h"
#include "util/result.h"

namespace quorvelle::store {

Result<model::AppSnapshot> StoredPrivacyLayer::load_data_with_privacy(Store& store, privacy::PrivacyMode mode,
                                                                      privacy::TodoRows todos) const {
    (void)enforce_privacy_idle_lock(store.privacy());
    auto snapshot = load_all_rows(store, todos);
    if (!snapshot)
        return std::unexpected(store_error_text(snapshot.error()));
    const privacy::PrivacyLockState& state = store.privacy();
    const auto now = std::chrono::steady_clock::now();

    for (model::CategoryRecord& category : snapshot->categories) {
        const bool listed = state.config.protected_notes.contains(category.id);
        if (!listed && !std::string_view(category.content).starts_with(privacy::kPrivateTextPrefix))
            continue;
        category.privacy_protected = true;
        // Sealed content of a note that is no longer listed stays locked.
        bool accessible = false;
        // Export access covers all listed notes at once, while the other modes need this very note
        // to be unlocked.
        if (listed) {
            accessible = mode == privacy::PrivacyMode::Export ? privacy::export_access_allowed(state, now)
                                                     : state.unlocked_notes.contains(category.id);
        }
        if (!accessible) {
            privacy::mask_locked_note(category);
            continue;
        }
        auto opened = unseal_private_text(std::move(category.content), category.id);
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        category.content = std::move(*opened);
        // Cleared first, so a token goes out only in Normal mode and only when the state holds one
        // for this note.
        category.privacy_edit_token.reset();
        if (mode == privacy::PrivacyMode::Normal) {
            if (auto token = state.edit_tokens.find(category.id); token != state.edit_tokens.end())
                category.privacy_edit_token = token->second.token;
        }
    }
    snapshot->privacy = privacy::privacy_status_to_value(privacy::compute_privacy_status(state));
    for (model::NoteRecord& note : snapshot->notes) {
        if (state.config.legacy_notes.contains(note.id))
            note.content.clear();
    }
    return std::move(*snapshot);
}

}  // namespace quorvelle::store
