#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::platform {
class NativeFileDialogs;
}

namespace quorvelle::attachments {

inline constexpr std::uint64_t kMaxAvatarBytes = 5242880;
inline constexpr std::string_view kAvatarTooLargeText = "图片不能超过 5 MB";
inline constexpr std::string_view kAvatarTypeText = "仅支持 PNG、JPEG 和 WebP 图片";
inline constexpr std::string_view kAvatarUnreadableText = "无法读取所选图片：{}";

struct PickedProfileAvatar {
    std::string mime;  // decided by the leading bytes
    std::string data;  // standard Base64 of the whole file
};

// Shows the picture dialog (one at a time in the process: a second caller gets none at once) and reads the
// chosen file: at most 5 MB, typed by its bytes as PNG, JPEG or WebP. None when cancelled.
[[nodiscard]] Result<std::optional<PickedProfileAvatar>> pick_profile_avatar(platform::NativeFileDialogs& dialogs,
                                                                            std::string_view owner_label);

// `pick_profile_avatar`: asynchronous, "main" only; replies {mime, data} or null.
[[nodiscard]] commands::Command pick_profile_avatar_command();

}  // namespace quorvelle::attachments
