#pragma once

#include "commands/app_handle.h"

namespace quorvelle::app {

// Registers the RTF reader of the system clipboard (`notes::RtfClipboardReader` over QClipboard) as a
// shared state. Main thread, once the QApplication exists.
void manage_rich_clipboard(commands::AppHandle& app);

}  // namespace quorvelle::app
