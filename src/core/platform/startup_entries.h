#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::platform {

// The per-user entries that start programs when the user signs in, by name: the start command and the
// system's separate enabled/disabled record of the same name.
class StartupEntries {
  public:
    virtual ~StartupEntries() = default;

    // The start command of `name`; none when no command is registered under it.
    [[nodiscard]] virtual Result<std::optional<std::string>> read_command(std::string_view name) = 0;
    // Registers `command` under `name`, replacing the command there; the system's enabled/disabled
    // record of the same name is kept as it is.
    [[nodiscard]] virtual Result<> write_command(std::string_view name, std::string_view command) = 0;
    // Removes the command of `name`; a missing one is success.
    [[nodiscard]] virtual Result<> remove_command(std::string_view name) = 0;
    // Removes the enabled/disabled record of `name`; a missing one is success.
    [[nodiscard]] virtual Result<> remove_approval(std::string_view name) = 0;
};

}  // namespace quorvelle::platform
