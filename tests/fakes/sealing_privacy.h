#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_privacy.h"
#include "privacy/private_codec.h"

namespace quorvelle::fakes {

// The fake privacy lock with the real codec under a key file of the test's own for text, images and the
// verifier alike, so that a test can seal content as the live store holds it and check what opens.
class SealingPrivacy : public FakePrivacyLayer {
  public:
    explicit SealingPrivacy(const std::filesystem::path& key) : codec_(privacy::file_key_store(key)) {}

    [[nodiscard]] Result<std::string> protect_private_text(std::string_view text,
                                                           std::string_view purpose) const override {
        return codec_.protect_private_text(text, purpose);
    }
    [[nodiscard]] Result<std::string> unseal_private_text(std::string text,
                                                          std::string_view purpose) const override {
        return codec_.unseal_private_text(std::move(text), purpose);
    }
    [[nodiscard]] Result<std::vector<std::uint8_t>> unseal_private_image(std::vector<std::uint8_t> bytes,
                                                                         std::string_view purpose) const override {
        return codec_.unseal_private_image(std::move(bytes), purpose);
    }
    [[nodiscard]] const privacy::PrivateCodec* sealing_codec() const override { return &codec_; }

    [[nodiscard]] const privacy::PrivateCodec& codec() const { return codec_; }

  private:
    privacy::PrivateCodec codec_;
};

}  // namespace quorvelle::fakes
