#pragma once

#include <optional>
#include <string_view>

#include "backup/archive_opening.h"
#include "util/poisoning_lock.h"

namespace quorvelle::backup {

inline constexpr std::string_view kPreviewUnavailableText = "备份预览暂不可用";

// The one opened backup that waits between its preview and the restore; none at start. `lock` guards
// `held` and is held only to swap, take or clear it, never together with the store lock. Replacing or
// clearing the record removes its working folder.
struct Pending {
    util::PoisoningLock lock{kPreviewUnavailableText};
    std::optional<PreparedBackup> held;
};

}  // namespace quorvelle::backup
