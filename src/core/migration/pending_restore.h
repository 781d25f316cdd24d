#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quorvelle::migration {

// The restore of a backup that waits for the program's restart; none at start.
struct Pending {
    std::mutex mutex;
    std::optional<std::string> checkpoint;  // the checkpoint folder of the waiting restore
};

}  // namespace quorvelle::migration
