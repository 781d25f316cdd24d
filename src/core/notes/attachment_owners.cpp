/*
 * Decides whether an attachment may be handled for its owner, and wraps private attachment bytes
 * for storage. The checks cover the calling window, the existence and lock state of the owning
 * note or to-do, and the file size; each reports a refusal as an error text. Owner checks go
 * through one dispatcher to a note or a to-do path, and both apply the idle lock before asking
 * whether the note is unlocked. Wrapped bytes are recognised by a leading marker, which both the
 * protect and unprotect steps rely on.
 */
#include "notes/attachment_owners.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "privacy/privacy_layer.h"
#include "notes/attachment_rows.h"
#include "store/storage.h"

namespace quorvelle::notes {

namespace {

// The size is compared first because std::equal reads as many bytes as the marker has, which would
// run past a shorter input.
bool has_marker(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kPrivateAttachmentMarker.size() &&
           std::equal(kPrivateAttachmentMarker.begin(), kPrivateAttachmentMarker.end(), bytes.begin());
}

Result<> check_note_exists(store::Store& store, const privacy::PrivacyLayer& privacy, const std::string& id,
                           bool allow_deleted) {
    (void)privacy.enforce_privacy_idle_lock(store.privacy());
    // Runs after the idle lock, whose own result is dropped, so this check alone decides. It also
    // precedes the query: a refusal here is reported before the note is looked up.
    if (auto unlocked = privacy::ensure_note_unlocked(store.privacy(), id); !unlocked)
        return unlocked;
    auto row = first_row(store,
                         allow_deleted
                             ? "SELECT 1 FROM categories WHERE id = ?1 AND kind = 0"
                             : "SELECT 1 FROM categories WHERE id = ?1 AND kind = 0 AND deleted_at IS NULL",
                         {id});
    if (!row)
        return std::unexpected(row.error());
    // The outer result tells a failed query, the inner one an absent row. A category of another
    // kind, or a deleted note unless `allow_deleted` is set, counts as missing.
    if (!*row)
        return std::unexpected(std::string(kNoteMissing));
    return {};
}

constexpr std::string_view kUnprotectFailed = "无法读取隐私保护数据，请使用原Windows用户打开；原内容不会被覆盖";
constexpr std::string_view kSealFailed = "保存便签失败";

// Fails both directions with a fixed text, whatever the input. Callers going through the two
// functions at the end still get already marked bytes back from protecting, and unmarked ones from
// unprotecting.
class UnavailableProtection : public AttachmentProtection {
  public:
    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t>, std::string_view) const override {
        return std::unexpected(std::string(kSealFailed));
    }
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t>, std::string_view) const override {
        return std::unexpected(std::string(kUnprotectFailed));
    }
};

}  // namespace

const AttachmentProtection& unavailable_protection() {
    // Built on the first call and kept for the rest of the program, so callers may hold the
    // reference.
    static const UnavailableProtection protection;
    return protection;
}

// The three named windows may act for any owner. A "note-" window may act only for its own note;
// any other label is refused.
Result<> check_owner_window(std::string_view label, const Owner& owner, const NoteWindowLookup& note_window) {
    if (label == "main" || label == "todo-editor" || label == "calendar")
        return {};
    if (!label.starts_with("note-"))
        return std::unexpected(std::string(kWindowNotAllowed));
    auto note_id = note_window(label);
    if (!note_id)
        return std::unexpected(note_id.error());
    // The id comes from the lookup, not from the label's text. Comparing the whole owner also
    // refuses a to-do whose id happens to equal the note's.
    if (owner != Owner{Owner::Kind::Note, *note_id, {}})
        return std::unexpected(std::string(kNotThisNote));
    return {};
}

Result<> resolve_todo_owner(store::Store& store, const privacy::PrivacyLayer& privacy, std::string_view todo_id,
                            std::string_view step_id, bool allow_deleted) {
    (void)privacy.enforce_privacy_idle_lock(store.privacy());
    // Here the row is read before the lock check, unlike for a note, because the category whose
    // lock matters is known only from the to-do itself.
    auto row = first_row(store,
                         allow_deleted
                             ? "SELECT category_id, steps_json FROM todos WHERE id = ?1"
                             : "SELECT category_id, steps_json FROM todos WHERE id = ?1 AND deleted_at IS NULL",
                         {todo_id});
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::unexpected(std::string(kTodoMissing));
    const std::string category_id = (*row)->column_text(0);
    const std::string steps_text = (*row)->column_text(1);
    if (auto unlocked = privacy::ensure_note_unlocked(store.privacy(), category_id); !unlocked)
        return unlocked;
    // Without a step the to-do itself is the owner, so its steps are not parsed and malformed ones
    // do no harm.
    if (step_id.empty())
        return {};
    nlohmann::json steps;
    try {
        steps = json::parse_text(steps_text);
    } catch (const std::exception& error) {
        return std::unexpected(json::parser_message(error));
    }
    if (!steps.is_array())
        return std::unexpected(json::invalid_type(steps, json::kExpectSequence));
    for (const auto& step : steps) {
        if (!step.is_object())
            continue;
        const auto id = step.find("id");
        // The string test must come before get_ref, which throws on another type. Steps without a
        // text id are passed over rather than failing the search.
        if (id != step.end() && id->is_string() && id->get_ref<const std::string&>() == step_id)
            return {};
    }
    return std::unexpected(std::string(kStepMissing));
}

Result<> check_owner_exists(store::Store& store, const privacy::PrivacyLayer& privacy, const Owner& owner,
                            bool allow_deleted) {
    if (owner.kind == Owner::Kind::Note)
        return check_note_exists(store, privacy, owner.id, allow_deleted);
    return resolve_todo_owner(store, privacy, owner.id, owner.step_id, allow_deleted);
}

// A file of exactly `limit` bytes passes. With a limit of 10, an 11-byte "a.txt" gives
// "EDITOR_FILE_LIMIT|11|10|a.txt"; the name comes last, so a "|" in it leaves the earlier fields
// intact.
Result<> check_editor_file_size(std::string_view file_name, std::uint64_t size, std::uint64_t limit) {
    if (size > limit)
        return std::unexpected(fmt::format("EDITOR_FILE_LIMIT|{}|{}|{}", size, limit, file_name));
    if (size == 0)
        return std::unexpected(std::string(kEmptyFile));
    return {};
}

Result<std::vector<std::uint8_t>> protect_private_attachment(const AttachmentProtection& protection,
                                                             std::span<const std::uint8_t> bytes,
                                                             std::string_view entropy) {
    // Bytes already marked are returned unchanged, so protecting a stored attachment again does
    // not wrap it twice.
    if (has_marker(bytes))
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    auto sealed = protection.protect(bytes, entropy);
    if (!sealed)
        return sealed;
    std::vector<std::uint8_t> stored(kPrivateAttachmentMarker.begin(), kPrivateAttachmentMarker.end());
    stored.insert(stored.end(), sealed->begin(), sealed->end());
    return stored;
}

Result<std::vector<std::uint8_t>> unprotect_private_attachment(const AttachmentProtection& protection,
                                                               std::span<const std::uint8_t> stored,
                                                               std::string_view entropy) {
    // Unmarked bytes count as plain content and are copied out without calling the protection.
    // Otherwise the marker is cut off first, since it was added outside the sealed data.
    if (!has_marker(stored))
        return std::vector<std::uint8_t>(stored.begin(), stored.end());
    return protection.unprotect(stored.subspan(kPrivateAttachmentMarker.size()), entropy);
}

}  // namespace quorvelle::notes
