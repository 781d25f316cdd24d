/*
 * Supplies the privacy layer's defaults for when no sealing key is held: requests to seal are
 * refused, plain content passes through, and sealed content gives an error instead of its raw
 * form. The two note helpers at the end need no layer object and work only on the lock state or
 * the record they are given.
 */
#include "privacy/privacy_layer.h"

#include "util/result.h"

namespace quorvelle::privacy {

namespace {

// Opening sealed text needs the sealing key, which this layer does not hold.
Result<std::string> open_private_text(std::string text) {
    // The prefix alone decides, so sealed text is never returned as if it were the note's own
    // words.
    if (std::string_view(text).starts_with(kPrivateTextPrefix))
        return std::unexpected(std::string(kPrivateDataInvalidText));
    return text;
}

}  // namespace

bool PrivacyLayer::enforce_privacy_idle_lock(PrivacyLockState&) const {
    // False tells the caller that nothing was relocked; the state is left untouched.
    return false;
}

Result<std::string> PrivacyLayer::protect_private_text(std::string_view, std::string_view) const {
    return std::unexpected(std::string(kNoteSaveFailedText));
}

Result<std::string> PrivacyLayer::unseal_private_text(std::string text, std::string_view) const {
    return open_private_text(std::move(text));
}

Result<std::vector<std::uint8_t>> PrivacyLayer::unseal_private_image(std::vector<std::uint8_t> bytes,
                                                                     std::string_view) const {
    // Views the bytes without copying them. An empty or short image cannot match the marker and is
    // returned unchanged.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (head.starts_with(kPrivateImageMarker))
        return std::unexpected(std::string(kPrivateDataInvalidText));
    return bytes;
}

Result<> PrivacyLayer::protect_stored_note(store::Store&, std::string_view) const {
    return std::unexpected(std::string(kNoteSaveFailedText));
}

Result<> PrivacyLayer::reencrypt_private_notes(store::Store&, std::string_view, bool, ConfigSave) const {
    return std::unexpected(std::string(kNoteSaveFailedText));
}

Result<> ensure_note_unlocked(const PrivacyLockState& state, std::string_view note_id) {
    const std::string id(note_id);
    // Only protected notes can be refused; for others the unlocked set is not consulted.
    if (state.config.protected_notes.contains(id) && !state.unlocked_notes.contains(id))
        return std::unexpected(std::string(kNoteLockedText));
    return {};
}

void mask_locked_note(model::CategoryRecord& note) {
    note.privacy_locked = true;
    // Dropped with the content so that a locked record carries no token for editing.
    note.privacy_edit_token.reset();
    note.content.clear();
    note.tag_ids.clear();
    note.title_references.clear();
}

}  // namespace quorvelle::privacy
