/*
 * Holds an optional account id that a test sets or clears while other threads may ask for it, with
 * a mutex around each access.
 */
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "commands/app_state.h"

namespace quorvelle::fakes {

// Whoever a test signs in; nobody at first ("尚未登录").
class FakeSignedInAccount : public commands::SignedInAccount {
  public:
    void sign_in(std::string account_id) {
        std::lock_guard lock(mutex_);
        account_id_ = std::move(account_id);
    }
    void sign_out() {
        std::lock_guard lock(mutex_);
        account_id_.reset();
    }

    [[nodiscard]] std::expected<std::string, std::string> signed_in_account_id() const override {
        std::lock_guard lock(mutex_);
        // Tests for presence, not content: signing in with an empty id still counts as signed in.
        if (!account_id_)
            return std::unexpected(std::string(commands::kNotSignedInText));
        return *account_id_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> account_id_;
};

}  // namespace quorvelle::fakes
