#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "privacy/private_codec.h"
#include "util/result.h"

namespace quorvelle::privacy {

inline constexpr std::string_view kPasswordRuleText = "隐私锁密码为4–8位，不能包含空格";
inline constexpr std::string_view kVerifierServiceText = "密码验证服务不可用";
inline constexpr std::string_view kVerifierDataText = "隐私锁校验数据异常";

using PasswordKey = std::array<std::uint8_t, 32>;

struct TextShape {
    std::size_t characters = 0;  // Unicode scalar values
    bool white_space = false;
};
[[nodiscard]] TextShape text_shape(std::string_view text);

// 4 to 8 characters (Unicode scalar values), none of them white space.
[[nodiscard]] Result<> check_privacy_password_format(std::string_view password);

// PBKDF2-HMAC-SHA-256 over the password and the salt's UTF-8 bytes, 600000 rounds, 32 bytes.
[[nodiscard]] Result<PasswordKey> derive_password_verifier(std::string_view password, std::string_view salt);

// The derived key sealed for this user under the verifier's entropy, as Base64 without prefix.
[[nodiscard]] Result<std::string> seal_password_verifier(const PrivateCodec& codec, const PasswordKey& key);

// Whether `password` derives the sealed verifier: "隐私锁校验数据异常" for a verifier that is not
// Base64, the codec's text when it cannot be opened. Compared in constant time.
[[nodiscard]] Result<bool> password_matches(const PrivateCodec& codec, std::string_view verifier,
                                            const PasswordKey& derived);

}  // namespace quorvelle::privacy
