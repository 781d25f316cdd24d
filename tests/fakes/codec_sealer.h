#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "fakes/fake_privacy.h"
#include "privacy/private_codec.h"

namespace quorvelle::fakes {

// The fake privacy lock that seals and opens text with the real codec under a key file of the test's
// own, as the journal and the history records are sealed.
class CodecSealer : public FakePrivacyLayer {
  public:
    explicit CodecSealer(const std::filesystem::path& key) : codec_(privacy::file_key_store(key)) {}

    [[nodiscard]] Result<std::string> protect_private_text(std::string_view text,
                                                           std::string_view purpose) const override {
        return codec_.protect_private_text(text, purpose);
    }
    [[nodiscard]] Result<std::string> unseal_private_text(std::string text,
                                                          std::string_view purpose) const override {
        return codec_.unseal_private_text(std::move(text), purpose);
    }

    [[nodiscard]] const privacy::PrivateCodec& codec() const { return codec_; }

  private:
    privacy::PrivateCodec codec_;
};

}  // namespace quorvelle::fakes
