#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::platform {

// The two per-user records that the notification identity leaves: the identity with its display name,
// and the settings the system keeps for that identity's notifications.
enum class ToastIdentityEntry { Identity, NotificationSettings };

class ToastIdentityEntries {
  public:
    virtual ~ToastIdentityEntries() = default;

    // Writes the identity record with `display_name` for the program at `executable`, replacing an
    // older one; a failure gives the system's error text.
    [[nodiscard]] virtual Result<> register_identity(std::string_view display_name,
                                                     const std::filesystem::path& executable) = 0;
    // Removes the record; a missing one is success. A record that holds others (a folder) is not removed
    // and is a failure.
    [[nodiscard]] virtual Result<> remove(ToastIdentityEntry entry) = 0;
};

}  // namespace quorvelle::platform
