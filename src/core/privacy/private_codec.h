#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"
#include "privacy/privacy_state.h"
#include "util/result.h"

namespace quorvelle::privacy {

inline constexpr std::string_view kProtectionFailedText =
    "无法读取隐私保护数据，请使用原Windows用户打开；原内容不会被覆盖";
inline constexpr std::string_view kPrivateFormatStoppedText = "隐私数据格式异常，已停止读取";
// The 20 bytes that begin a sealed note image: the marker text and one zero byte.
inline constexpr std::string_view kSealedImageMarker{"QVL-PRIVATE-IMAGE-1\0", 20};
// Bound into the lock verifier's seal wherever it is sealed or opened.
inline constexpr std::string_view kVerifierEntropy = "quorvelle-privacy-checker";

using SealingKey = std::array<std::uint8_t, 32>;

// Where the user's sealing key lives, as text (the Base64 of its 32 bytes).
class SealingKeyStore {
  public:
    virtual ~SealingKeyStore() = default;
    // None when no key was ever made; an error when the keeper cannot be reached now.
    [[nodiscard]] virtual Result<std::optional<std::string>> read_key() = 0;
    [[nodiscard]] virtual Result<> write_key(std::string_view encoded) = 0;
};

// The key in the user's Secret Service.
[[nodiscard]] std::unique_ptr<SealingKeyStore> secret_service_key_store(platform::CredentialStore& credentials);
// The key in a file of mode 0600, for sessions without a Secret Service.
[[nodiscard]] std::unique_ptr<SealingKeyStore> file_key_store(std::filesystem::path file);

enum class Direction { protect, unprotect };

// Seals bytes for the user with AES-256-GCM under the per-user key, the entropy as associated data
// and a fresh nonce per seal (blob: nonce, ciphertext, tag). The key is made on the first seal; an
// open never makes one, so content sealed under a lost key stays as it is. Thread-safe.
class PrivateCodec {
  public:
    explicit PrivateCodec(std::unique_ptr<SealingKeyStore> keys);

    // The blob for `bytes` (protect) or the bytes inside a blob (unprotect); every failure is
    // "无法读取隐私保护数据，请使用原Windows用户打开；原内容不会被覆盖".
    [[nodiscard]] Result<std::vector<std::uint8_t>> dpapi_protect(std::span<const std::uint8_t> bytes,
                                                                  std::string_view entropy,
                                                                  Direction direction) const;

    // "quorvelle-private-v1:" and the Base64 of the blob; seals whatever it is given.
    [[nodiscard]] Result<std::string> protect_private_text(std::string_view text, std::string_view entropy) const;
    // Text without the exact prefix unchanged; a damaged body "隐私数据格式异常，已停止读取", an open
    // that is not UTF-8 "隐私数据格式异常".
    [[nodiscard]] Result<std::string> unseal_private_text(std::string text, std::string_view entropy) const;
    // The marker and the blob; marked bytes are kept as they are.
    [[nodiscard]] Result<std::vector<std::uint8_t>> seal_private_image(std::vector<std::uint8_t> bytes,
                                                                       std::string_view entropy) const;
    // Bytes after the marker opened; anything without the whole marker unchanged.
    [[nodiscard]] Result<std::vector<std::uint8_t>> unseal_private_image(std::vector<std::uint8_t> bytes,
                                                                         std::string_view entropy) const;

  private:
    [[nodiscard]] Result<SealingKey> key(bool make) const;

    std::unique_ptr<SealingKeyStore> keys_;
    mutable std::mutex mutex_;
    mutable std::optional<SealingKey> key_;
};

[[nodiscard]] bool is_sealed_text(std::string_view text);
[[nodiscard]] bool is_sealed_image(std::span<const std::uint8_t> bytes);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_digest(std::string_view bytes);

// Standard Base64 with padding, and its strict reading (canonical padding, no other characters).
[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace quorvelle::privacy
