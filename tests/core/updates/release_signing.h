#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <nlohmann/json.hpp>

#include "updates/base64url.h"

namespace quorvelle::updates::testing {

// An Ed25519 key pair of the test's own, signing tokens the way the release service does.
class ReleaseSigner {
  public:
    ReleaseSigner() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (context && EVP_PKEY_keygen_init(context.get()) == 1)
            EVP_PKEY_keygen(context.get(), &made);
        key_.reset(made);
    }

    // The key pair in a PEM file, such as the development key the build made.
    explicit ReleaseSigner(const std::string& pem_file) {
        if (FILE* file = std::fopen(pem_file.c_str(), "r")) {
            key_.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
            std::fclose(file);
        }
    }

    [[nodiscard]] bool usable() const { return key_ != nullptr; }

    [[nodiscard]] std::string public_key() const {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
        return encode_base64url(std::string_view(reinterpret_cast<const char*>(raw), size));
    }

    // The raw 64-byte signature over `text`.
    [[nodiscard]] std::string sign(std::string_view text) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size());
        return std::string(reinterpret_cast<const char*>(signature), size);
    }

    // A payload part as given, signed.
    [[nodiscard]] std::string token_for_part(std::string_view payload_part) const {
        return std::string(payload_part) + "." + encode_base64url(sign(payload_part));
    }
    // A payload text encoded and signed.
    [[nodiscard]] std::string token(std::string_view payload) const {
        return token_for_part(encode_base64url(payload));
    }

  private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace quorvelle::updates::testing
