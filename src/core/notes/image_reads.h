#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "notes/attachment_owners.h"
#include "util/result.h"

namespace quorvelle::store {
class Store;
}
namespace quorvelle::privacy {
class PrivacyLayer;
struct PrivacyLockState;
}

namespace quorvelle::notes {

inline constexpr std::string_view kImageMissing = "图片不存在";
inline constexpr std::string_view kImageOutOfLimits = "图片不存在或超出读取限制";
inline constexpr std::string_view kTodoImageMissing = "图片不存在或已删除";
inline constexpr std::string_view kNoteImageRecordMissing = "图片不存在或已被删除";
inline constexpr std::string_view kImageSizeInvalid = "图片数据大小异常";
inline constexpr std::string_view kChunkRangeInvalid = "图片读取范围异常";
inline constexpr std::string_view kTodoChunkInvalid = "无效的图片分块";
inline constexpr std::string_view kExportVerificationNeeded =
    "PRIVACY_EXPORT: 请在导出时验证隐私锁密码；导出文件不受隐私锁保护";
inline constexpr std::size_t kMaxImageChunk = 262144;
inline constexpr std::size_t kMaxTodoImageChunk = 196608;

// Everything a picture read needs from the held store.
struct ImageStore {
    store::Store& store;
    const privacy::PrivacyLayer& privacy;
    const AttachmentProtection& protection;
};

struct StoredImage {
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
};

[[nodiscard]] bool todo_image_exists(store::Store& store, std::string_view id);
// The picture's to-do and step exist (in the trash too with `allow_deleted`) and are not locked.
[[nodiscard]] Result<> todo_image_owner(const ImageStore& images, std::string_view id, bool allow_deleted);
// The note a note image belongs to; "图片不存在" for any other id.
[[nodiscard]] Result<std::string> note_attachment_category(store::Store& store, std::string_view id);
// A note image within the read limits, opened when private.
[[nodiscard]] Result<StoredImage> read_note_image_data(const ImageStore& images, std::string_view id);
// A to-do picture or an unlocked note's picture.
[[nodiscard]] Result<StoredImage> read_image_by_id(const ImageStore& images, std::string_view id);
// Refuses with the PRIVACY_EXPORT text while the lock is configured (a password set or anything
// protected) and no export verification is running.
[[nodiscard]] Result<> require_privacy_export_verification(const privacy::PrivacyLockState& state);

struct NoteAttachmentInfo {
    std::string id;
    std::string file_name;
    std::string mime_type;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byte_size = 0;
};
[[nodiscard]] Result<NoteAttachmentInfo> load_note_attachment_info(const ImageStore& images, std::string_view id);

// The range [offset, offset + length) of a stored picture, cut at its end.
[[nodiscard]] Result<> check_chunk_range(std::int64_t offset, std::int64_t length);
[[nodiscard]] std::vector<std::uint8_t> slice_of(const std::vector<std::uint8_t>& bytes, std::int64_t offset,
                                                 std::int64_t length);

// A picture of a to-do's remark as the list gives it.
struct TodoImage {
    std::string id;
    std::string file_name;
    std::string mime_type;
    std::int64_t byte_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};
[[nodiscard]] Result<TodoImage> insert_todo_image(store::Store& store, std::string_view todo_id,
                                                  std::string_view step_id, std::string_view file_name,
                                                  std::string_view mime_type, const std::vector<std::uint8_t>& bytes,
                                                  std::int64_t width, std::int64_t height);
// Whether the to-do row exists (trash included) and, for a step, whether its `steps_json` lists it.
[[nodiscard]] Result<bool> todo_step_listed(store::Store& store, std::string_view todo_id, std::string_view step_id);
[[nodiscard]] Result<std::vector<TodoImage>> list_todo_images(const ImageStore& images, std::string_view todo_id,
                                                              std::string_view step_id);
// The device-local rich remark of a to-do (empty step id) or of one of its steps; none for a to-do that
// is not stored or a step it no longer lists, even while a row for it is left. The trash still reads.
[[nodiscard]] Result<std::optional<std::string>> load_todo_local_remark(const ImageStore& images,
                                                                       std::string_view todo_id,
                                                                       std::string_view step_id);
// The range is checked by the caller before it takes the store (`kTodoChunkInvalid`).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_todo_image_chunk(const ImageStore& images, std::string_view id,
                                                                      std::int64_t offset, std::int64_t length);
[[nodiscard]] Result<> delete_todo_image(const ImageStore& images, std::string_view id);

// The bytes of every attachment of the owner (a to-do with all of its steps).
[[nodiscard]] Result<std::uint64_t> attachment_usage(const ImageStore& images, const Owner& owner);
// Deletes the note's pictures that are not in `keep`, in one transaction; the number deleted.
[[nodiscard]] Result<std::uint64_t> reconcile_note_images(const ImageStore& images, std::string_view note_id,
                                                          const std::unordered_set<std::string>& keep);

}  // namespace quorvelle::notes
