#pragma once

#include "commands/dispatcher.h"
#include "notes/attachment_owners.h"

namespace quorvelle::attachments {

// `duplicate_library_note` {sourceId}: copies a note under the store lock and replies {`note`,
// `privacy`}, emitting "privacy-changed" with the status after the copy.
[[nodiscard]] commands::Command duplicate_library_note_command(const notes::AttachmentProtection& protection);

}  // namespace quorvelle::attachments
