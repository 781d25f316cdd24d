#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "platform/credential_store.h"
#include "util/result.h"

namespace quorvelle::account {

// The user-facing texts of one kind of secret, by the step that failed.
struct SecretTexts {
    std::string_view format;
    std::string_view access;  // opening the store for a load or a delete
    std::string_view write;   // opening the store for a store, or writing
    std::string_view read;
    std::string_view remove;
};

// One kind of secret kept in the credential store. Its entries are named "{user}.{service}"; these
// names are a stored format (earlier runs and the uninstall clean-up use them).
struct SecretKind {
    std::string_view service;
    std::size_t min_bytes;  // UTF-8 bytes of the secret as received, inclusive
    std::size_t max_bytes;
    SecretTexts texts;
};

inline constexpr SecretKind kRefreshTokenSecret{
    "com.quorvelle.desktop", 32, 256,
    {"刷新令牌格式不正确", "无法访问 Windows 凭据管理器", "无法写入 Windows 凭据管理器",
     "无法读取 Windows 凭据管理器", "无法清除 Windows 登录凭据"}};
inline constexpr SecretKind kAccountSessionSecret{
    "com.quorvelle.desktop", 1, 8192,
    {"账号状态格式不正确", "无法访问安全账号状态", "无法安全保存账号状态", "无法读取安全账号状态",
     "无法清除安全账号状态"}};
inline constexpr SecretKind kLoginPasswordSecret{
    "com.quorvelle.desktop.login-password", 8, 64,
    {"密码格式不正确", "无法访问 Windows 凭据管理器", "无法写入 Windows 凭据管理器",
     "无法读取 Windows 凭据管理器", "无法清除已记住的密码"}};

inline constexpr std::string_view kRefreshTokenUser = "refresh-token";
inline constexpr std::string_view kAccountSessionUser = "account-session";
inline constexpr std::string_view kPhoneFormatText = "手机号格式不正确";

// The credential store holds at most this many UTF-16 code units per secret (2560 bytes); a longer
// secret is refused as a failed write, so every platform keeps the same entries.
inline constexpr std::size_t kMaxSecretUtf16Units = 1280;

// How long one operation may wait on the store (a question to unlock it, a service that does not
// answer); then it gives up, dismisses the question and fails with the kind's text. Long enough to type
// the keyring's password.
inline constexpr std::chrono::milliseconds kSecretStoreTimeLimit{30000};

// "{user}.{service}"
[[nodiscard]] std::string credential_target(std::string_view user, const SecretKind& kind);

// The user name of a remembered login password: the phone trimmed of surrounding white space must be 11
// ASCII digits beginning with "1"; "phone-" followed by it, else "手机号格式不正确".
[[nodiscard]] Result<std::string> login_password_user(std::string_view phone);

// UTF-16 code units of valid UTF-8 text.
[[nodiscard]] std::size_t utf16_units(std::string_view utf8);

// Checks the length, then opens the store and writes; any failure (a time-out after `limit` included) is
// the kind's text and leaves an earlier secret of the entry as it was.
[[nodiscard]] Result<> store_secret(platform::CredentialStore& store, const SecretKind& kind,
                                    std::string_view user, std::string_view secret,
                                    std::chrono::milliseconds limit = kSecretStoreTimeLimit);
// The secret, or none when the entry does not exist.
[[nodiscard]] Result<std::optional<std::string>> load_secret(platform::CredentialStore& store,
                                                             const SecretKind& kind, std::string_view user,
                                                             std::chrono::milliseconds limit = kSecretStoreTimeLimit);
// Success also when the entry does not exist.
[[nodiscard]] Result<> delete_secret(platform::CredentialStore& store, const SecretKind& kind,
                                     std::string_view user,
                                     std::chrono::milliseconds limit = kSecretStoreTimeLimit);

// The nine `secure_*` commands over `store`, any window, in the order store, load, delete for the
// refresh token, the account session and the remembered login password. They run on the command pool,
// never on the caller's thread: the store may wait on the user for up to `limit`. `store` outlives
// the table.
[[nodiscard]] std::vector<commands::Command> secure_secret_commands(
    platform::CredentialStore& store, std::chrono::milliseconds limit = kSecretStoreTimeLimit);

}  // namespace quorvelle::account
