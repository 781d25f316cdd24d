#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "notes/attachment_owners.h"
#include "platform/input_idle.h"
#include "privacy/private_codec.h"
#include "store/stored_privacy_layer.h"
#include "util/result.h"

namespace quorvelle::notes {

// The user's data protection for attachment bytes: the private-content codec's seal.
class CodecAttachmentProtection final : public AttachmentProtection {
  public:
    explicit CodecAttachmentProtection(std::shared_ptr<const privacy::PrivateCodec> codec);
    [[nodiscard]] Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> bytes,
                                                            std::string_view entropy) const override;
    [[nodiscard]] Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> bytes,
                                                              std::string_view entropy) const override;

  private:
    std::shared_ptr<const privacy::PrivateCodec> codec_;
};

// The privacy lock with sealing: private text, images and editor files are sealed and opened by the
// codec, and a note's whole stored form moves between plain and sealed in one savepoint.
class SealingPrivacyLayer : public store::StoredPrivacyLayer {
  public:
    using Clock = std::function<privacy::MonotonicInstant()>;
    // Without `input` the system's last input is unknown and only the gap between checks and forced
    // locks relock.
    explicit SealingPrivacyLayer(std::shared_ptr<const privacy::PrivateCodec> codec,
                                 std::shared_ptr<platform::InputIdle> input = nullptr,
                                 Clock clock = std::chrono::steady_clock::now);

    [[nodiscard]] bool enforce_privacy_idle_lock(privacy::PrivacyLockState& state) const override;
    [[nodiscard]] privacy::MonotonicInstant now() const override { return clock_(); }
    [[nodiscard]] std::optional<std::uint32_t> read_last_input_tick() const override;
    [[nodiscard]] const privacy::PrivateCodec* sealing_codec() const override { return codec_.get(); }

    [[nodiscard]] Result<std::string> protect_private_text(std::string_view text,
                                                           std::string_view note_id) const override;
    [[nodiscard]] Result<std::string> unseal_private_text(std::string text, std::string_view note_id) const override;
    [[nodiscard]] Result<std::vector<std::uint8_t>> unseal_private_image(std::vector<std::uint8_t> bytes,
                                                                         std::string_view image_id) const override;
    [[nodiscard]] Result<> protect_stored_note(store::Store& store, std::string_view note_id) const override;

    // Seals (`protect`) or opens everything the store keeps of one note: content, images, revisions,
    // editor files and the older-list notes that mirror it, with the configuration's record of it, in
    // one nested savepoint. The note leaves the unlocked notes either way. Failures are user texts and
    // leave store and memory as they were.
    [[nodiscard]] Result<> reencrypt_private_notes(
        store::Store& store, std::string_view note_id, bool protect,
        privacy::ConfigSave save = privacy::ConfigSave::now) const override;

    [[nodiscard]] const AttachmentProtection& protection() const { return protection_; }
    [[nodiscard]] const privacy::PrivateCodec& codec() const { return *codec_; }

  private:
    std::shared_ptr<const privacy::PrivateCodec> codec_;
    CodecAttachmentProtection protection_;
    std::shared_ptr<platform::InputIdle> input_;
    Clock clock_;
};

}  // namespace quorvelle::notes
