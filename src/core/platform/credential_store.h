#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvelle::platform {

// The user's secret store, holding one secret per target name. Errors are the system's message followed
// by its code.
// A call may wait on the user (the store asks to be unlocked) or on a service that does not answer;
// once `stop` is requested it gives up, dismissing any question it asked, and fails. Without a stop
// token a call waits as long as the store takes.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // Reaches the store (the session's secret service, unlocking it when it asks); an error means no
    // entry can be read, written or deleted now. Each caller opens afresh before its operation.
    [[nodiscard]] Result<> open(std::stop_token stop = {}) { return do_open(stop); }

    // The target names of every secret this program stored; none stored is an empty list.
    [[nodiscard]] Result<std::vector<std::string>> list_targets(std::stop_token stop = {}) {
        return do_list_targets(stop);
    }
    // The secret of `target`; none when there is none.
    [[nodiscard]] Result<std::optional<std::string>> read(std::string_view target, std::stop_token stop = {}) {
        return do_read(target, stop);
    }
    // Stores `secret` under `target`, replacing an earlier one.
    [[nodiscard]] Result<> write(std::string_view target, std::string_view secret, std::stop_token stop = {}) {
        return do_write(target, secret, stop);
    }
    // Deletes the secret of `target`; a missing one is success.
    [[nodiscard]] Result<> remove(std::string_view target, std::stop_token stop = {}) {
        return do_remove(target, stop);
    }

  private:
    virtual Result<> do_open(std::stop_token stop) = 0;
    virtual Result<std::vector<std::string>> do_list_targets(std::stop_token stop) = 0;
    virtual Result<std::optional<std::string>> do_read(std::string_view target, std::stop_token stop) = 0;
    virtual Result<> do_write(std::string_view target, std::string_view secret, std::stop_token stop) = 0;
    virtual Result<> do_remove(std::string_view target, std::stop_token stop) = 0;
};

}  // namespace quorvelle::platform
