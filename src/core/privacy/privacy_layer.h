#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_snapshot.h"
#include "privacy/private_codec.h"
#include "privacy/privacy_state.h"
#include "util/result.h"

// The layer is handed the store it works on; the store itself sits above this folder.
namespace quorvelle::store {
class Store;
}

namespace quorvelle::privacy {

// Which copy of private notes a load is for: the panels, or an export (which needs a running export
// verification to include private content and never receives edit tokens).
enum class PrivacyMode { Normal, Export };

// Whether a load's snapshot holds the to-dos, or leaves them for a caller that reads them from the store
// itself while it writes its reply (the privacy state never changes a to-do).
enum class TodoRows { loaded, left_out };

inline constexpr std::string_view kPrivateDataInvalidText = "隐私数据格式异常";
inline constexpr std::string_view kPrivacyStatusInvalidText = "隐私状态异常";
inline constexpr std::string_view kNoteLockedText = "便签已锁定，请先输入隐私锁密码";
inline constexpr std::string_view kNoteSaveFailedText = "保存便签失败";
// The marker that begins the bytes of a sealed note image.
inline constexpr std::string_view kPrivateImageMarker = "QVL-PRIVATE-IMAGE-1";

// Whether a note's re-encryption stores the configuration itself.
enum class ConfigSave { now, by_caller };

// What the snapshot exchange needs of the privacy lock.
class PrivacyLayer {
  public:
    virtual ~PrivacyLayer() = default;

    // Every row of the held store with the privacy state applied: protected notes marked, locked ones
    // emptied (content, tags, title references), unlocked ones opened, older-list notes sealed by a
    // protection emptied, and `privacy` set to the status. Failures are user texts: the store error's
    // text, "隐私数据格式异常" or "隐私状态异常".
    [[nodiscard]] virtual Result<model::AppSnapshot> load_data_with_privacy(
        store::Store& store, PrivacyMode mode, TodoRows todos = TodoRows::loaded) const = 0;

    // Locks every unlocked note when the idle time has passed, the machine slept or a lock is forced;
    // true when it locked. Without idle tracking nothing is ever due.
    [[nodiscard]] virtual bool enforce_privacy_idle_lock(PrivacyLockState& state) const;

    // "quorvelle-private-v1:" and the sealed text, with the note id bound into the seal. Without the
    // sealing key nothing can be sealed, and the save that needs it is refused.
    [[nodiscard]] virtual Result<std::string> protect_private_text(std::string_view text,
                                                                   std::string_view note_id) const;
    // The opened text of sealed content, plain text unchanged; "隐私数据格式异常" when it cannot be opened.
    [[nodiscard]] virtual Result<std::string> unseal_private_text(std::string text,
                                                                  std::string_view note_id) const;
    // Image bytes with the protection removed when they carry the private-image marker, else unchanged.
    [[nodiscard]] virtual Result<std::vector<std::uint8_t>> unseal_private_image(
        std::vector<std::uint8_t> bytes, std::string_view image_id) const;
    // Seals one stored note (content, revisions, images), records it as protected (and as a timeline
    // note when it is one) and stores the configuration. Failures are its user texts.
    [[nodiscard]] virtual Result<> protect_stored_note(store::Store& store, std::string_view note_id) const;
    // Moves one note's whole stored form between plain (`protect` false) and sealed. Refused without
    // the sealing key. `by_caller`: the caller holds an outer savepoint and stores the configuration
    // itself once all its notes are done, so the note's change does not write it again.
    [[nodiscard]] virtual Result<> reencrypt_private_notes(store::Store& store, std::string_view note_id,
                                                           bool protect, ConfigSave save = ConfigSave::now) const;
    // The codec that seals for this user; none without one.
    [[nodiscard]] virtual const PrivateCodec* sealing_codec() const { return nullptr; }
    // The clock the idle rule and the lock's deadlines are measured on.
    [[nodiscard]] virtual MonotonicInstant now() const { return std::chrono::steady_clock::now(); }
    // The system's last-input tick as it is now; none when unknown.
    [[nodiscard]] virtual std::optional<std::uint32_t> read_last_input_tick() const { return std::nullopt; }
};

// Accepted unless the note is protected and not unlocked ("便签已锁定，请先输入隐私锁密码").
[[nodiscard]] Result<> ensure_note_unlocked(const PrivacyLockState& state, std::string_view note_id);

// Empties what a locked note must not show: content, tags and title references; the title stays.
void mask_locked_note(model::CategoryRecord& note);

}  // namespace quorvelle::privacy
