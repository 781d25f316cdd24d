#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvelle::store {
class Store;
}
namespace quorvelle::privacy {
class PrivacyLayer;
}

namespace quorvelle::notes {

// Who an attached file or picked image belongs to: a note, a to-do, or one step of a to-do.
struct Owner {
    enum class Kind { Note, Todo };
    Kind kind = Kind::Note;
    std::string id;
    std::string step_id;  // to-dos only; empty for the to-do itself

    friend bool operator==(const Owner&, const Owner&) = default;
};

inline constexpr std::string_view kWindowNotAllowed = "请从待办备注或便签打开附件";
inline constexpr std::string_view kNotThisNote = "附件不属于当前便签";
inline constexpr std::string_view kNoteMissing = "便签已不存在";
inline constexpr std::string_view kTodoMissing = "待办已不存在，请重新打开后重试";
inline constexpr std::string_view kStepMissing = "子任务已不存在";
inline constexpr std::string_view kEmptyFile = "该文件为空，请选择有内容的文件";
inline constexpr std::string_view kAttachmentMissing = "附件不存在或不属于当前内容";
inline constexpr std::string_view kAttachmentIncomplete = "附件文件不完整";
inline constexpr std::uint64_t kMaxEditorFileBytes = 104857600;

// The 24 bytes that begin a sealed file of a private note.
inline constexpr std::array<std::uint8_t, 24> kPrivateAttachmentMarker = {
    0x00, 'Z', 'Q', '-', 'P', 'R', 'I', 'V', 'A', 'T', 'E', '-', 'A',
    'T',  'T', 'A', 'C', 'H', 'M', 'E', 'N', 'T', 0x01, 0x00};

// The user's data protection for attachment bytes, with an entropy bound into the seal. Failures are
// the data protection's own user texts.
class AttachmentProtection {
  public:
    virtual ~AttachmentProtection() = default;
    [[nodiscard]] virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> bytes,
                                                                    std::string_view entropy) const = 0;
    [[nodiscard]] virtual Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> bytes,
                                                                      std::string_view entropy) const = 0;
};

// Until the privacy codec can seal raw bytes: sealing is refused and sealed data cannot be opened.
[[nodiscard]] const AttachmentProtection& unavailable_protection();

// The note id the note-window registry binds to a label, or its refusal text.
using NoteWindowLookup = std::function<Result<std::string>(std::string_view label)>;

// "main", "todo-editor" and "calendar" act for any owner; a note window for its own note only; any
// other window for none.
[[nodiscard]] Result<> check_owner_window(std::string_view label, const Owner& owner,
                                          const NoteWindowLookup& note_window);

// The owner exists and is not locked; `allow_deleted` lets reads reach what is in the trash. Runs the
// privacy lock's idle check first, which may relock notes.
[[nodiscard]] Result<> check_owner_exists(store::Store& store, const privacy::PrivacyLayer& privacy,
                                          const Owner& owner, bool allow_deleted);
[[nodiscard]] Result<> resolve_todo_owner(store::Store& store, const privacy::PrivacyLayer& privacy,
                                          std::string_view todo_id, std::string_view step_id, bool allow_deleted);

// Refuses a file above `limit` ("EDITOR_FILE_LIMIT|{size}|{limit}|{name}") and an empty one.
[[nodiscard]] Result<> check_editor_file_size(std::string_view file_name, std::uint64_t size, std::uint64_t limit);

// Marked bytes are returned as they are, so nothing is sealed twice.
[[nodiscard]] Result<std::vector<std::uint8_t>> protect_private_attachment(const AttachmentProtection& protection,
                                                                           std::span<const std::uint8_t> bytes,
                                                                           std::string_view entropy);
// Bytes without the whole marker are plain and returned as they are.
[[nodiscard]] Result<std::vector<std::uint8_t>> unprotect_private_attachment(
    const AttachmentProtection& protection, std::span<const std::uint8_t> stored, std::string_view entropy);

}  // namespace quorvelle::notes
