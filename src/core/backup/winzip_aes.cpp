/*
 * Encrypts and decrypts ZIP entry data in the WinZip AES format, and reads archive entries through
 * one interface whatever their encryption. Password and salt yield a cipher key, an HMAC key and a
 * short verifier; data then passes through an AES counter keystream while the HMAC runs over the
 * ciphertext. Opening a WinZip AES entry gives a reader that takes raw bytes from libzip, decrypts
 * and, where needed, inflates them, and checks the authentication code at the end. Other entries
 * go through libzip's own decoding.
 */
#include "backup/winzip_aes.h"

#include <algorithm>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

namespace quorvelle::backup {

namespace {

// The PBKDF2 round count is fixed by the WinZip AES format; another value would derive keys that
// match no existing archive.
constexpr int kKeyRounds = 1000;
// Caps both the ciphertext fetched at once and the output of one read, which also keeps the
// lengths within zlib's uInt.
constexpr std::size_t kReadPiece = 64 * 1024;

// ECB serves only to encrypt single counter blocks. OpenSSL's own CTR mode counts with the highest
// byte first, whereas this format counts with the lowest first.
const EVP_CIPHER* block_cipher(std::size_t key_bytes) {
    switch (key_bytes) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        case 32: return EVP_aes_256_ecb();
        default: return nullptr;
    }
}

}  // namespace

struct AesCipher::Contexts {
    EVP_CIPHER_CTX* block = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* hmac = nullptr;
    ~Contexts() {
        EVP_MAC_CTX_free(hmac);
        EVP_MAC_free(mac);
        EVP_CIPHER_CTX_free(block);
    }
};

AesCipher::~AesCipher() = default;

// Returns null for a key size other than 16, 24 or 32, a salt that is not half the key size, or a
// failure in OpenSSL. The derived bytes are laid out as cipher key, HMAC key, verifier: with
// key_bytes 32 these start at offsets 0, 32 and 64, and the salt is 16 bytes.
std::unique_ptr<AesCipher> AesCipher::create(std::string_view password, std::string_view salt, std::size_t key_bytes) {
    const EVP_CIPHER* cipher = block_cipher(key_bytes);
    if (cipher == nullptr || salt.size() != key_bytes / 2)
        return nullptr;
    std::vector<unsigned char> keys(2 * key_bytes + kAesVerifierBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          kKeyRounds, EVP_sha1(), static_cast<int>(keys.size()), keys.data()) != 1)
        return nullptr;
    std::unique_ptr<AesCipher> result(new AesCipher());
    result->contexts_ = std::make_unique<Contexts>();
    Contexts& contexts = *result->contexts_;
    contexts.block = EVP_CIPHER_CTX_new();
    contexts.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    contexts.hmac = contexts.mac != nullptr ? EVP_MAC_CTX_new(contexts.mac) : nullptr;
    // A writable array because the OpenSSL parameter takes a non-const pointer; the length 0 makes
    // it measure the string itself.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (contexts.block == nullptr || contexts.hmac == nullptr ||
        EVP_EncryptInit_ex(contexts.block, cipher, nullptr, keys.data(), nullptr) != 1 ||
        EVP_MAC_init(contexts.hmac, keys.data() + key_bytes, key_bytes, params) != 1) {
        OPENSSL_cleanse(keys.data(), keys.size());
        return nullptr;
    }
    EVP_CIPHER_CTX_set_padding(contexts.block, 0);
    std::copy_n(keys.data() + 2 * key_bytes, kAesVerifierBytes, result->verifier_.begin());
    OPENSSL_cleanse(keys.data(), keys.size());
    return result;
}

// XORs in place, so the same call encrypts and decrypts. The unused rest of a keystream block
// carries over to the next call, which lets callers split the data at any length.
void AesCipher::apply_keystream(unsigned char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (used_ == keystream_.size()) {
            // Adds one with the lowest byte first, carrying on only when a byte wraps to 0: FF 00
            // becomes 00 01.
            for (unsigned char& byte : counter_)
                if (++byte != 0)
                    break;
            int produced = 0;
            EVP_EncryptUpdate(contexts_->block, keystream_.data(), &produced, counter_.data(),
                              static_cast<int>(counter_.size()));
            used_ = 0;
        }
        data[i] ^= keystream_[used_++];
    }
}

// The HMAC covers ciphertext in both directions, so here it runs after the keystream and in
// decrypt before it. Swapping either order would give codes that do not match.
void AesCipher::encrypt(unsigned char* data, std::size_t length) {
    apply_keystream(data, length);
    EVP_MAC_update(contexts_->hmac, data, length);
}

void AesCipher::decrypt(unsigned char* data, std::size_t length) {
    EVP_MAC_update(contexts_->hmac, data, length);
    apply_keystream(data, length);
}

// Keeps the leading bytes of the 20-byte HMAC-SHA1. This finalises the HMAC, so call it once,
// after the last piece of data.
std::array<unsigned char, kAesAuthBytes> AesCipher::auth_code() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
    std::size_t length = 0;
    EVP_MAC_final(contexts_->hmac, full.data(), &length, full.size());
    std::array<unsigned char, kAesAuthBytes> code{};
    std::copy_n(full.begin(), code.size(), code.begin());
    return code;
}

// The strength byte is fixed at 3, AES-256 in this format, so the body fits entries encrypted with
// a 32-byte key. The real compression method follows, low byte first: 8 gives 08 00.
std::string aes_extra_field_body(std::uint16_t method) {
    return std::string{'\x02', '\x00', 'A', 'E', '\x03', static_cast<char>(method & 0xFF),
                       static_cast<char>(method >> 8)};
}

// The method field means something only when its valid bit is set, hence the test before the
// comparison.
bool is_winzip_aes(const zip_stat_t& stat) {
    return (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
           (stat.encryption_method == ZIP_EM_AES_128 || stat.encryption_method == ZIP_EM_AES_192 ||
            stat.encryption_method == ZIP_EM_AES_256);
}

namespace {

class LibzipReader final : public EntryReader {
  public:
    explicit LibzipReader(zip_file_t* file) : file_(file) {}
    ~LibzipReader() override { zip_fclose(file_); }
    zip_int64_t read(void* buffer, zip_uint64_t length) override { return zip_fread(file_, buffer, length); }

  private:
    zip_file_t* file_;
};

// Owns the raw libzip handle. start must succeed before the first read, since it creates the
// cipher and counts the ciphertext.
class AesReader final : public EntryReader {
  public:
    AesReader(zip_file_t* raw, const zip_stat_t& stat) : raw_(raw), stat_(stat) {}
    ~AesReader() override {
        if (inflating_)
            inflateEnd(&stream_);
        zip_fclose(raw_);
    }

    // Reads the salt and the verifier and checks the password against it.
    bool start(const std::string& password) {
        const std::size_t key_bytes = stat_.encryption_method == ZIP_EM_AES_128   ? 16
                                      : stat_.encryption_method == ZIP_EM_AES_192 ? 24
                                                                                  : 32;
        // Bytes of the entry that are not ciphertext. For AES-256 the format has 16 of salt, 2 of
        // verifier and 10 of code, so a comp_size of 100 leaves 72 to decrypt.
        const std::size_t overhead = key_bytes / 2 + kAesVerifierBytes + kAesAuthBytes;
        if ((stat_.valid & ZIP_STAT_COMP_SIZE) == 0 || stat_.comp_size < overhead ||
            (stat_.valid & ZIP_STAT_COMP_METHOD) == 0 ||
            (stat_.comp_method != ZIP_CM_STORE && stat_.comp_method != ZIP_CM_DEFLATE))
            return false;
        std::string header(key_bytes / 2 + kAesVerifierBytes, '\0');
        if (!read_raw(header.data(), header.size()))
            return false;
        cipher_ = AesCipher::create(password, std::string_view(header).substr(0, key_bytes / 2), key_bytes);
        // A quick test for a wrong password. The verifier is so short that a wrong one can match
        // by chance; the authentication code in finish settles it.
        if (!cipher_ ||
            std::memcmp(cipher_->verifier().data(), header.data() + key_bytes / 2, kAesVerifierBytes) != 0)
            return false;
        cipher_left_ = stat_.comp_size - overhead;
        if (stat_.comp_method == ZIP_CM_DEFLATE) {
            // Negative window bits select raw deflate, as ZIP entries carry no zlib header.
            // inflating_ is set only after success, so the destructor never ends a stream that was
            // not set up.
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
                return false;
            inflating_ = true;
        }
        return true;
    }

    // Returns a positive count, 0 at the verified end, or -1, which then repeats on later calls.
    // Bytes are handed out before the authentication code is checked, so a caller must not rely on
    // them until a read with a non-zero length returns 0.
    zip_int64_t read(void* buffer, zip_uint64_t length) override {
        if (failed_)
            return -1;
        if (done_ || length == 0)
            return 0;
        auto* out = static_cast<unsigned char*>(buffer);
        const auto room = static_cast<std::size_t>(std::min<zip_uint64_t>(length, kReadPiece));
        while (true) {
            if (inflating_ && ended_) {
                // Ciphertext left over after the end of the deflate stream does not belong to the
                // data, so the entry is refused.
                if (at_ < input_.size() || cipher_left_ > 0)
                    return fail();
                return finish();
            }
            if (at_ == input_.size()) {
                if (cipher_left_ == 0)
                    return inflating_ ? fail() : finish();
                input_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, cipher_left_)));
                if (!read_raw(input_.data(), input_.size()))
                    return fail();
                cipher_->decrypt(input_.data(), input_.size());
                cipher_left_ -= input_.size();
                at_ = 0;
            }
            std::size_t produced = 0;
            if (!inflating_) {
                produced = std::min(room, input_.size() - at_);
                std::memcpy(out, input_.data() + at_, produced);
                at_ += produced;
            } else {
                stream_.next_in = input_.data() + at_;
                stream_.avail_in = static_cast<uInt>(input_.size() - at_);
                stream_.next_out = out;
                stream_.avail_out = static_cast<uInt>(room);
                const int code = inflate(&stream_, Z_NO_FLUSH);
                if (code == Z_STREAM_END)
                    ended_ = true;
                else if (code != Z_OK && code != Z_BUF_ERROR)
                    return fail();
                at_ = input_.size() - stream_.avail_in;
                produced = room - stream_.avail_out;
            }
            // Inflate may take input without giving output yet. The loop then goes round again,
            // because returning 0 would signal the end of the entry.
            if (produced > 0) {
                crc_ = crc32(crc_, out, static_cast<uInt>(produced));
                total_ += produced;
                return static_cast<zip_int64_t>(produced);
            }
        }
    }

  private:
    // Fills the whole length or fails: zip_fread may return less than asked, and an early end
    // counts as an error because the sizes are known beforehand.
    bool read_raw(void* buffer, std::size_t length) {
        auto* at = static_cast<char*>(buffer);
        while (length > 0) {
            const zip_int64_t got = zip_fread(raw_, at, length);
            if (got <= 0)
                return false;
            at += got;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

    zip_int64_t fail() {
        failed_ = true;
        return -1;
    }

    // The authentication code closes the entry; a CRC is checked only when the entry stores one.
    zip_int64_t finish() {
        std::array<unsigned char, kAesAuthBytes> stored{};
        // Never read to the raw end: there libzip compares the stored CRC, 0 in AE-2, with one of its own.
        if (!read_raw(stored.data(), stored.size()))
            return fail();
        // Comes after all ciphertext has gone through decrypt, so both codes cover the same bytes.
        const auto computed = cipher_->auth_code();
        if (CRYPTO_memcmp(stored.data(), computed.data(), stored.size()) != 0)
            return fail();
        if ((stat_.valid & ZIP_STAT_SIZE) != 0 && stat_.size != total_)
            return fail();
        if ((stat_.valid & ZIP_STAT_CRC) != 0 && stat_.crc != 0 && stat_.crc != crc_)
            return fail();
        done_ = true;
        return 0;
    }

    zip_file_t* raw_;
    zip_stat_t stat_;
    std::unique_ptr<AesCipher> cipher_;
    z_stream stream_{};
    bool inflating_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool done_ = false;
    std::vector<unsigned char> input_;
    // Decrypted bytes of input_ before this offset have been used; equal to the size means a new
    // piece is due.
    std::size_t at_ = 0;
    // Ciphertext still to fetch, without the authentication code, which must stay unread for
    // finish.
    std::uint64_t cipher_left_ = 0;
    std::uint64_t total_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
};

}  // namespace

// Null covers an entry that cannot be opened, and for WinZip AES also an empty or wrong password
// or an unsupported compression method.
std::unique_ptr<EntryReader> EntryReader::open(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                                               const std::string& password) {
    if (!is_winzip_aes(stat)) {
        const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
        zip_file_t* file =
            zip_fopen_index_encrypted(archive, index, 0, encrypted && !password.empty() ? password.c_str() : nullptr);
        if (file == nullptr)
            return nullptr;
        return std::make_unique<LibzipReader>(file);
    }
    if (password.empty())
        return nullptr;
    // This flag makes libzip return the stored bytes, still encrypted and compressed, which is why
    // AesReader does both steps itself.
    zip_file_t* raw = zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED);
    if (raw == nullptr)
        return nullptr;
    auto reader = std::make_unique<AesReader>(raw, stat);
    // The reader already owns `raw`, so returning null here closes it through the destructor.
    if (!reader->start(password))
        return nullptr;
    return reader;
}

}  // namespace quorvelle::backup
