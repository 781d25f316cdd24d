#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

namespace quorvelle::backup {

// WinZip AES as ZIP tools write it: keys by PBKDF2-HMAC-SHA1 (1000 rounds) from the password and a salt,
// AES in counter mode with a little-endian counter from 1, and the first 10 bytes of an HMAC-SHA1 of the
// ciphertext after it. An entry's stored bytes are salt, 2-byte verifier, ciphertext, authentication code.
inline constexpr std::uint16_t kAesExtraFieldId = 0x9901;
inline constexpr std::uint16_t kAesMethod = 99;
inline constexpr std::size_t kAesVerifierBytes = 2;
inline constexpr std::size_t kAesAuthBytes = 10;

class AesCipher {
  public:
    // `key_bytes` is 16, 24 or 32; the salt is half of it.
    static std::unique_ptr<AesCipher> create(std::string_view password, std::string_view salt, std::size_t key_bytes);
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    [[nodiscard]] const std::array<unsigned char, kAesVerifierBytes>& verifier() const { return verifier_; }
    // Counter mode is its own inverse; the HMAC always covers the ciphertext.
    void encrypt(unsigned char* data, std::size_t length);
    void decrypt(unsigned char* data, std::size_t length);
    [[nodiscard]] std::array<unsigned char, kAesAuthBytes> auth_code();

  private:
    AesCipher() = default;
    void apply_keystream(unsigned char* data, std::size_t length);
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
    std::array<unsigned char, kAesVerifierBytes> verifier_{};
    std::array<unsigned char, 16> counter_{};
    std::array<unsigned char, 16> keystream_{};
    std::size_t used_ = 16;
};

// The 7-byte body of the 0x9901 extra field: vendor version 2 (no CRC stored), "AE", strength 3 (256 bits),
// and the real compression method.
[[nodiscard]] std::string aes_extra_field_body(std::uint16_t method);

// Reads an entry's plain bytes: through libzip for entries it reads itself, through our own decryption
// and inflation for WinZip AES entries (their CRC is checked only when one is stored).
class EntryReader {
  public:
    // None when the entry cannot be opened, the password's verifier included.
    static std::unique_ptr<EntryReader> open(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                                             const std::string& password);
    virtual ~EntryReader() = default;
    // Up to `length` bytes; 0 at the end, after every check of the entry passed; below 0 on any failure.
    virtual zip_int64_t read(void* buffer, zip_uint64_t length) = 0;
};

[[nodiscard]] bool is_winzip_aes(const zip_stat_t& stat);

}  // namespace quorvelle::backup
