#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/auth_network.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "platform/credential_store.h"
#include "util/result.h"

namespace quorvelle::account {

// A stored session counts for this long after its `serverTime`, as on the web side.
inline constexpr std::chrono::milliseconds kStoredSessionAge{604800000};
inline constexpr std::string_view kSessionUnconfirmedText = "账号服务未确认登录状态，请重新登录";

// Asks the account service whose session an "Authorization" value opens ("GET /v1/account/session");
// the reply's `data.userId`, or the failure text.
using SessionLookup = std::function<Result<std::string>(std::string_view authorization)>;

// Who is signed in on this machine, as the native side knows it without taking a page's word for a user
// id: the account the account service itself named for a live access token in this run
// (`confirm_signed_in_account`), else the `userId` of the stored session record in the credential store
// (a restart, offline too) while that record is younger than seven days by its `serverTime`.
class SignedInSession final : public commands::SignedInAccount {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit SignedInSession(platform::CredentialStore& store, Clock clock = std::chrono::system_clock::now);

    [[nodiscard]] Result<std::string> signed_in_account_id() const override;

    // Looks the authorization up at the service and keeps the user id it names.
    [[nodiscard]] Result<std::string> confirm(std::string_view authorization, const SessionLookup& lookup);
    // Ends the confirmed account (sign-out, session end); the stored record is the web side's to delete.
    void forget();

  private:
    platform::CredentialStore& store_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::optional<std::string> confirmed_;
};

// The `userId` of a session record (JSON text) that is not past its age at `now`; none otherwise.
[[nodiscard]] std::optional<std::string> stored_session_user(std::string_view record,
                                                             std::chrono::system_clock::time_point now);

// The user id of a "GET /v1/account/session" reply: status 200, an envelope with `data.userId` text.
[[nodiscard]] Result<std::string> session_reply_user(int status, std::string_view body);

// The lookup over the account transport; a failure of any kind is "账号服务未确认登录状态，请重新登录".
[[nodiscard]] SessionLookup account_service_session_lookup(std::shared_ptr<const AuthTransportSettings> transport);

// `confirm_signed_in_account` {`authorization`?}: async, only "main" ("请在主面板登录"). With an
// "Authorization" value it asks the service and replies {userId}; without one it forgets the confirmed
// account and replies null.
[[nodiscard]] commands::Command confirm_signed_in_account_command(SignedInSession& session, SessionLookup lookup);

}  // namespace quorvelle::account
