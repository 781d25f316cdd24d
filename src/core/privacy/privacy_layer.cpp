#include "privacy/privacy_layer.h"

#include <chrono>

#include "store/row_loading.h"

namespace quorvelle::privacy {

namespace {

// Opening sealed text needs the sealing key, which this layer does not hold.
std::expected<std::string, std::string> open_private_text(std::string text) {
    if (std::string_view(text).starts_with(kPrivateTextPrefix))
        return std::unexpected(std::string(kPrivateDataInvalidText));
    return text;
}

}  // namespace

bool PrivacyLayer::enforce_privacy_idle_lock(PrivacyLockState&) const {
    return false;
}

std::expected<std::string, std::string> PrivacyLayer::protect_private_text(std::string_view,
                                                                           std::string_view) const {
    return std::unexpected(std::string(kNoteSaveFailedText));
}

std::expected<std::string, std::string> PrivacyLayer::unseal_private_text(std::string text,
                                                                          std::string_view) const {
    return open_private_text(std::move(text));
}

std::expected<std::vector<std::uint8_t>, std::string> PrivacyLayer::unseal_private_image(
    std::vector<std::uint8_t> bytes, std::string_view) const {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (head.starts_with(kPrivateImageMarker))
        return std::unexpected(std::string(kPrivateDataInvalidText));
    return bytes;
}

std::expected<void, std::string> PrivacyLayer::protect_stored_note(store::Store&, std::string_view) const {
    return std::unexpected(std::string(kNoteSaveFailedText));
}

std::expected<void, std::string> ensure_note_unlocked(const PrivacyLockState& state,
                                                      std::string_view note_id) {
    const std::string id(note_id);
    if (state.config.protected_notes.contains(id) && !state.unlocked_notes.contains(id))
        return std::unexpected(std::string(kNoteLockedText));
    return {};
}

void mask_locked_note(model::CategoryRecord& note) {
    note.privacy_locked = true;
    note.privacy_edit_token.reset();
    note.content.clear();
    note.tag_ids.clear();
    note.title_references.clear();
}

std::expected<model::AppSnapshot, std::string> StoredPrivacyLayer::load_data_with_privacy(
    store::Store& store, PrivacyMode mode) const {
    auto snapshot = store::load_all_rows(store);
    if (!snapshot)
        return std::unexpected(store::store_error_text(snapshot.error()));
    const PrivacyLockState& state = store.privacy();
    const auto now = std::chrono::steady_clock::now();

    for (model::CategoryRecord& category : snapshot->categories) {
        const bool listed = state.config.protected_notes.contains(category.id);
        if (!listed && !std::string_view(category.content).starts_with(kPrivateTextPrefix))
            continue;
        category.privacy_protected = true;
        // Sealed content of a note that is no longer listed stays locked.
        bool accessible = false;
        if (listed) {
            accessible = mode == PrivacyMode::Export ? export_access_allowed(state, now)
                                                     : state.unlocked_notes.contains(category.id);
        }
        if (!accessible) {
            mask_locked_note(category);
            continue;
        }
        auto opened = open_private_text(std::move(category.content));
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        category.content = std::move(*opened);
        category.privacy_edit_token.reset();
        if (mode == PrivacyMode::Normal) {
            if (auto token = state.edit_tokens.find(category.id); token != state.edit_tokens.end())
                category.privacy_edit_token = token->second.token;
        }
    }
    snapshot->privacy = privacy_status_to_value(compute_privacy_status(state));
    for (model::NoteRecord& note : snapshot->notes) {
        if (state.config.legacy_notes.contains(note.id))
            note.content.clear();
    }
    return std::move(*snapshot);
}

}  // namespace quorvelle::privacy
