/*
 * Turns a lock password into a sealed verifier and tests later entries against it. A password that
 * passes the format check is stretched with its salt into a 32-byte key, which the codec seals and
 * Base64 makes storable. To test an entry, the caller derives a key from it with the same salt,
 * and the stored key is unsealed and compared with that one. No state is kept between calls.
 */
#include "privacy/lock_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace quorvelle::privacy {

namespace {

// The verifier carries no round count, so another value here makes every stored verifier stop
// matching.
constexpr int kRounds = 600000;

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Expects UTF-8 and steps by the length each lead byte announces. A sequence cut off by the end of
// the text still counts as one character.
TextShape text_shape(std::string_view text) {
    TextShape shape;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the lead byte's payload bits: for C3 A9 the mask is 0x1F, giving 3, and the next
        // byte makes (3 << 6) | 0x29 = 0xE9.
        char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        shape.white_space = shape.white_space || is_white_space(point);
        i += length;
        ++shape.characters;
    }
    return shape;
}

Result<> check_privacy_password_format(std::string_view password) {
    const TextShape shape = text_shape(password);
    // Limits count characters, not bytes: four Chinese characters take 12 bytes and pass.
    if (shape.white_space || shape.characters < 4 || shape.characters > 8)
        return std::unexpected(std::string(kPasswordRuleText));
    return {};
}

Result<PasswordKey> derive_password_verifier(std::string_view password, std::string_view salt) {
    PasswordKey key{};
    // OpenSSL reports success as 1.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), kRounds,
                          EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
        return std::unexpected(std::string(kVerifierServiceText));
    return key;
}

Result<std::string> seal_password_verifier(const PrivateCodec& codec, const PasswordKey& key) {
    auto blob = codec.dpapi_protect(key, kVerifierEntropy, Direction::protect);
    if (!blob)
        return std::unexpected(std::move(blob.error()));
    return encode_base64(*blob);
}

// A wrong password gives false, not an error. The length test must come first because
// CRYPTO_memcmp reads 32 bytes from both buffers.
Result<bool> password_matches(const PrivateCodec& codec, std::string_view verifier, const PasswordKey& derived) {
    auto blob = decode_base64(verifier);
    if (!blob)
        return std::unexpected(std::string(kVerifierDataText));
    // Uses the same entropy as seal_password_verifier; both directions have to agree on it.
    auto stored = codec.dpapi_protect(*blob, kVerifierEntropy, Direction::unprotect);
    if (!stored)
        return std::unexpected(std::move(stored.error()));
    // Every byte is compared; a stored key of another length never matches.
    return stored->size() == derived.size() && CRYPTO_memcmp(stored->data(), derived.data(), derived.size()) == 0;
}

}  // namespace quorvelle::privacy
