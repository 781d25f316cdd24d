#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvelle::platform {

// The user's secret store, holding one secret per target name. Errors are the system's message followed
// by its code.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // Reaches the store (the session's secret service, unlocking it when it asks); an error means no
    // entry can be read, written or deleted now. Each caller opens afresh before its operation.
    [[nodiscard]] virtual Result<> open() = 0;

    // The target names of every secret this program stored; none stored is an empty list.
    [[nodiscard]] virtual Result<std::vector<std::string>> list_targets() = 0;
    // The secret of `target`; none when there is none.
    [[nodiscard]] virtual Result<std::optional<std::string>> read(std::string_view target) = 0;
    // Stores `secret` under `target`, replacing an earlier one.
    [[nodiscard]] virtual Result<> write(std::string_view target, std::string_view secret) = 0;
    // Deletes the secret of `target`; a missing one is success.
    [[nodiscard]] virtual Result<> remove(std::string_view target) = 0;
};

}  // namespace quorvelle::platform
