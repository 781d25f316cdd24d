/*
 * Seals private texts and images with AES-256-GCM and opens them again, using one key that a key
 * store keeps as Base64. The text and image methods add or strip their own prefix and pass the
 * rest to dpapi_protect, which fetches the key and calls seal or open. The key is read from the
 * store on first use and then cached under the mutex; sealing may make a missing key, opening may
 * not. Content opens only with the same entropy it was sealed with. The Base64 and SHA-256 helpers
 * at the end need no key.
 */
#include "privacy/private_codec.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "privacy/privacy_layer.h"
#include "privacy/privacy_state.h"
#include "util/private_files.h"
#include "util/text_files.h"

namespace quorvelle::privacy {

namespace {

// The name the key is filed under in the credential store. Changing it would leave an existing key
// behind under the old name, and content sealed with that key would no longer open.
constexpr std::string_view kKeyTarget = "quorvelle-private-content-key";
// Twelve bytes is the nonce length OpenSSL's GCM uses by default. Neither seal nor open sets
// another, so this number cannot change alone.
constexpr std::size_t kNonceBytes = 12;
// Nonce and tag together add 28 bytes, which is also the length of a blob with empty content.
constexpr std::size_t kTagBytes = 16;
// A character's position is its six-bit value: encoding indexes this string and decoding searches
// it, so the order is part of the format.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Key trouble, a cipher failure and a failed tag check share this one text, so a caller cannot
// tell them apart.
std::unexpected<std::string> protection_failed() {
    return std::unexpected(std::string(kProtectionFailedText));
}

class SecretServiceKeyStore final : public SealingKeyStore {
  public:
    explicit SecretServiceKeyStore(platform::CredentialStore& credentials) : credentials_(credentials) {}
    Result<std::optional<std::string>> read_key() override {
        if (auto opened = credentials_.open(); !opened)
            return std::unexpected(std::move(opened.error()));
        return credentials_.read(kKeyTarget);
    }
    Result<> write_key(std::string_view encoded) override {
        if (auto opened = credentials_.open(); !opened)
            return opened;
        return credentials_.write(kKeyTarget, encoded);
    }

  private:
    platform::CredentialStore& credentials_;
};

class FileKeyStore final : public SealingKeyStore {
  public:
    explicit FileKeyStore(std::filesystem::path file) : file_(std::move(file)) {}
    Result<std::optional<std::string>> read_key() override {
        std::error_code error;
        // A missing file gives an empty result, which lets PrivateCodec::key make a new key. A
        // failed check has to stay an error, or an existing key could be replaced while its file
        // is out of reach.
        if (!std::filesystem::exists(file_, error)) {
            if (error)
                return std::unexpected(error.message());
            return std::optional<std::string>();
        }
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A file that could not be opened leaves the stream failed without reaching its end, and
        // is reported as an error.
        if (!in.good() && !in.eof())
            return std::unexpected(std::string("the key file cannot be read"));
        return std::optional<std::string>(text.str());
    }
    Result<> write_key(std::string_view encoded) override { return util::write_text_atomically(file_, encoded); }

  private:
    std::filesystem::path file_;
};

// Frees the OpenSSL context on every return path of seal and open. Allocation can give null, so
// both test ctx before using it.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<std::vector<std::uint8_t>> seal(const SealingKey& key, std::span<const std::uint8_t> bytes,
                                              std::string_view entropy) {
    // Sized once for the whole layout. Five bytes of content give 33: the nonce at 0, the
    // ciphertext at 12 and the tag at 17.
    std::vector<std::uint8_t> blob(kNonceBytes + bytes.size() + kTagBytes);
    // GCM must not see the same nonce twice under one key, so each seal draws a new one and gives
    // up when no random bytes can be had.
    if (RAND_bytes(blob.data(), kNonceBytes) != 1)
        return std::nullopt;
    CipherContext cipher;
    int length = 0;
    // The order is fixed by GCM: key and nonce, then the entropy with a null output so that it is
    // authenticated but not encrypted, then the content. The tag exists only after the final call.
    if (cipher.ctx == nullptr ||
        EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) != 1 ||
        EVP_EncryptUpdate(cipher.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(entropy.data()),
                          static_cast<int>(entropy.size())) != 1 ||
        EVP_EncryptUpdate(cipher.ctx, blob.data() + kNonceBytes, &length, bytes.data(),
                          static_cast<int>(bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.ctx, blob.data() + kNonceBytes + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            blob.data() + kNonceBytes + bytes.size()) != 1)
        return std::nullopt;
    return blob;
}

std::optional<std::vector<std::uint8_t>> open(const SealingKey& key, std::span<const std::uint8_t> blob,
                                              std::string_view entropy) {
    // Guards the unsigned subtraction below, which would wrap around for a blob shorter than 28
    // bytes.
    if (blob.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const std::size_t size = blob.size() - kNonceBytes - kTagBytes;
    std::vector<std::uint8_t> plain(size);
    std::array<std::uint8_t, kTagBytes> tag{};
    // The tag is copied out because the control call takes a pointer to non-const bytes, while the
    // blob is read-only.
    std::copy_n(blob.end() - kTagBytes, kTagBytes, tag.begin());
    CipherContext cipher;
    int length = 0;
    // The final call is what checks the tag. Until it succeeds the bytes in plain are unproven, so
    // a wrong key, other entropy or a changed byte discards them and gives nothing.
    if (cipher.ctx == nullptr ||
        EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) != 1 ||
        EVP_DecryptUpdate(cipher.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(entropy.data()),
                          static_cast<int>(entropy.size())) != 1 ||
        EVP_DecryptUpdate(cipher.ctx, plain.data(), &length, blob.data() + kNonceBytes, static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(cipher.ctx, plain.data() + length, &length) != 1)
        return std::nullopt;
    return plain;
}

// A view, not a copy: it is valid only as long as the text behind it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::unique_ptr<SealingKeyStore> secret_service_key_store(platform::CredentialStore& credentials) {
    return std::make_unique<SecretServiceKeyStore>(credentials);
}

std::unique_ptr<SealingKeyStore> file_key_store(std::filesystem::path file) {
    return std::make_unique<FileKeyStore>(std::move(file));
}

PrivateCodec::PrivateCodec(std::unique_ptr<SealingKeyStore> keys) : keys_(std::move(keys)) {}

Result<SealingKey> PrivateCodec::key(bool make) const {
    // Held through reading, making and writing the key, so two first seals at once cannot each
    // make one. Failures are not cached, and the next call asks the store again.
    std::lock_guard lock(mutex_);
    if (key_)
        return *key_;
    auto stored = keys_->read_key();
    // A keeper that cannot be reached is never a reason for a second key.
    if (!stored)
        return protection_failed();
    if (*stored) {
        auto decoded = decode_base64(**stored);
        // A stored key that is not valid Base64 of exactly 32 bytes is an error. It is not treated
        // as missing, since that would overwrite it.
        if (!decoded || decoded->size() != SealingKey{}.size())
            return protection_failed();
        SealingKey key{};
        std::copy(decoded->begin(), decoded->end(), key.begin());
        key_ = key;
        return key;
    }
    if (!make)
        return protection_failed();
    SealingKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return protection_failed();
    // The key is stored before it is cached or returned. Otherwise content could be sealed with a
    // key that is gone when the process ends.
    if (auto written = keys_->write_key(encode_base64(key)); !written)
        return protection_failed();
    key_ = key;
    return key;
}

Result<std::vector<std::uint8_t>> PrivateCodec::dpapi_protect(std::span<const std::uint8_t> bytes,
                                                              std::string_view entropy, Direction direction) const {
    // Only sealing passes true here, so opening with an empty store fails and writes nothing.
    auto sealing_key = key(direction == Direction::protect);
    if (!sealing_key)
        return std::unexpected(std::move(sealing_key.error()));
    auto out = direction == Direction::protect ? seal(*sealing_key, bytes, entropy) : open(*sealing_key, bytes, entropy);
    if (!out)
        return protection_failed();
    return std::move(*out);
}

Result<std::string> PrivateCodec::protect_private_text(std::string_view text, std::string_view entropy) const {
    auto blob = dpapi_protect(bytes_of(text), entropy, Direction::protect);
    if (!blob)
        return std::unexpected(std::move(blob.error()));
    std::string sealed(kPrivateTextPrefix);
    sealed += encode_base64(*blob);
    return sealed;
}

Result<std::string> PrivateCodec::unseal_private_text(std::string text, std::string_view entropy) const {
    if (!is_sealed_text(text))
        return text;
    // A prefix with nothing after it decodes to an empty blob. That passes this step and is
    // refused later by open, with the protection text and not the format text.
    auto blob = decode_base64(std::string_view(text).substr(kPrivateTextPrefix.size()));
    if (!blob)
        return std::unexpected(std::string(kPrivateFormatStoppedText));
    auto plain = dpapi_protect(*blob, entropy, Direction::unprotect);
    if (!plain)
        return std::unexpected(std::move(plain.error()));
    std::string opened(plain->begin(), plain->end());
    if (!util::is_valid_utf8(opened))
        return std::unexpected(std::string(kPrivateDataInvalidText));
    return opened;
}

Result<std::vector<std::uint8_t>> PrivateCodec::seal_private_image(std::vector<std::uint8_t> bytes,
                                                                   std::string_view entropy) const {
    // Makes sealing an image repeatable without nesting. protect_private_text has no such check
    // and would seal a sealed text again.
    if (is_sealed_image(bytes))
        return bytes;
    auto blob = dpapi_protect(bytes, entropy, Direction::protect);
    if (!blob)
        return std::unexpected(std::move(blob.error()));
    std::vector<std::uint8_t> sealed(kSealedImageMarker.begin(), kSealedImageMarker.end());
    sealed.insert(sealed.end(), blob->begin(), blob->end());
    return sealed;
}

Result<std::vector<std::uint8_t>> PrivateCodec::unseal_private_image(std::vector<std::uint8_t> bytes,
                                                                     std::string_view entropy) const {
    if (!is_sealed_image(bytes))
        return bytes;
    return dpapi_protect(std::span<const std::uint8_t>(bytes).subspan(kSealedImageMarker.size()), entropy,
                         Direction::unprotect);
}

bool is_sealed_text(std::string_view text) {
    return text.starts_with(kPrivateTextPrefix);
}

bool is_sealed_image(std::span<const std::uint8_t> bytes) {
    // The length test comes first because std::equal reads as many bytes as the marker has.
    return bytes.size() >= kSealedImageMarker.size() &&
           std::equal(kSealedImageMarker.begin(), kSealedImageMarker.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Every started group of three bytes becomes four characters: 32 bytes give 4 * (34 / 3) = 44.
    out.reserve(4 * ((bytes.size() + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes are packed into 24 bits and read out six at a time. 4D 61 6E gives the
        // values 19, 22, 5 and 46, which is "TWFu".
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // One or two bytes remain, and the missing ones count as zero. 4D alone gives "TQ==", and
        // 4D 61 gives "TWE=".
        const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding is accepted only as the third or fourth character of the last group.
            // Elsewhere "=" falls through to the alphabet search, which does not find it.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v <<= 6;
                continue;
            }
            const auto at = kAlphabet.find(c);
            // A letter after padding, as in "TQ=A", is refused here too.
            if (at == std::string_view::npos || padding > 0)
                return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(at);
        }
        // Canonical: the bits a padded group leaves over are zero.
        if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0))
            return std::nullopt;
        // Each padding character drops one byte from the end of the group, so "TQ==" yields only
        // 4D.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return out;
}

std::string sha256_digest(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // SHA-256 fails only when the library cannot allocate; no digest would then be right, so stop here.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        std::abort();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    // The high half of each byte goes first, so 0x4f is written as "4f".
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace quorvelle::privacy
