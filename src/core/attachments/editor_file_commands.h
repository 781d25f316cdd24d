#pragma once

#include <vector>

#include "attachments/attachment_commands.h"
#include "commands/dispatcher.h"

namespace quorvelle::attachments {

// The commands that go through the system's file dialogs and opener: `insert_editor_file`,
// `open_editor_file`, `pick_editor_images`, `read_picked_editor_image`, `clear_editor_image_pick`,
// `save_editor_image_as` and `save_editor_file_as`. The dialogs (`platform::NativeFileDialogs`) and the
// opener (`platform::Opener`) are shared states the desktop registers; the dialogs block the command's
// task, never with the store lock held, and "main" raises the window policy's `open_dialogs` meanwhile.
[[nodiscard]] std::vector<commands::Command> editor_file_commands(const AttachmentServices& services);

}  // namespace quorvelle::attachments
