#pragma once

#include <any>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "notes/attachment_owners.h"
#include "notes/image_reads.h"
#include "util/result.h"

namespace quorvelle::attachments {

// What the attachment commands need from outside the command layer.
struct AttachmentServices {
    // The user's data protection for the pictures of private notes.
    const notes::AttachmentProtection& protection;
    // Who is signed in, for the reconciliation's account check.
    const commands::SignedInAccount& account;
};

// The `owner` argument: {`kind` "note" or "todo", `id`, optional `stepId`}; errors are the reader texts.
[[nodiscard]] Result<std::any> read_owner_argument(const commands::Json& value);
// The optional `context` argument of the quota (`notes::AttachmentContext`).
[[nodiscard]] Result<std::any> read_context_argument(const commands::Json& value);
// The note-window registry as the owner checks ask it.
[[nodiscard]] notes::NoteWindowLookup note_window_lookup(commands::AppHandle& app);

// The note whose pictures a window may reach: a note window's and its format surfaces' note, the empty
// id (no picture at all) for a note window or surface whose note window is not registered and for an
// empty label, and none for every other window (the image preview included).
[[nodiscard]] std::optional<std::string> registered_note_of(commands::AppHandle& app, std::string_view label);
// A registered note window may read only its own note's pictures: "附件不属于当前便签" otherwise.
[[nodiscard]] Result<> check_picture_window(store::Store& store, const std::optional<std::string>& note,
                                            std::string_view id);

// The upload commands: begin, append, abort and both finishes.
[[nodiscard]] std::vector<commands::Command> upload_commands(const AttachmentServices& services);
// `load_note_attachment_info`, `load_note_attachment_chunk`, the to-do picture list, chunk and delete,
// `editor_attachment_usage` and `reconcile_note_attachments`.
[[nodiscard]] std::vector<commands::Command> image_read_commands(const AttachmentServices& services);

// A reply a URL scheme hands the web view.
struct SchemeReply {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};
// The picture id of a scheme request's path: every leading "/" removed, nothing decoded.
[[nodiscard]] std::string scheme_image_id(std::string_view path);
// "note-image": a to-do picture or an unlocked note's picture; 404 for anything else. A registered note
// window gets its own note's pictures only.
[[nodiscard]] SchemeReply note_image_reply(commands::AppState& state, const notes::AttachmentProtection& protection,
                                           const std::optional<std::string>& window_note, std::string_view id,
                                           std::string_view origin);
// "note-export-image": note pictures only, a protected note's during an export verification; 403 else.
[[nodiscard]] SchemeReply export_image_reply(commands::AppState& state, const notes::AttachmentProtection& protection,
                                             const std::optional<std::string>& window_note, std::string_view id,
                                             std::string_view origin);

}  // namespace quorvelle::attachments
