#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "fakes/codec_sealer.h"

namespace quorvelle::fakes {

// The codec sealer for images and the verifier too, so that a test can seal content as the live store
// holds it and check what opens.
class SealingPrivacy : public CodecSealer {
  public:
    using CodecSealer::CodecSealer;

    [[nodiscard]] Result<std::vector<std::uint8_t>> unseal_private_image(std::vector<std::uint8_t> bytes,
                                                                         std::string_view purpose) const override {
        return codec().unseal_private_image(std::move(bytes), purpose);
    }
    [[nodiscard]] const privacy::PrivateCodec* sealing_codec() const override { return &codec(); }
};

}  // namespace quorvelle::fakes
