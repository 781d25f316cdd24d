#pragma once

#include "commands/dispatcher.h"

namespace quorvelle::attachments {

// `read_clipboard_document_rtf` {expectedText, offset?, sequence?}: one chunk of the clipboard's RTF
// through the shared `notes::RtfClipboardReader`, on the command pool.
[[nodiscard]] commands::Command read_clipboard_document_rtf_command();

}  // namespace quorvelle::attachments
