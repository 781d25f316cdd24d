#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notes/attachment_owners.h"
#include "notes/attachment_policy.h"
#include "util/result.h"

namespace quorvelle::store {
class Store;
}
namespace quorvelle::privacy {
class PrivacyLayer;
}

namespace quorvelle::notes {

inline constexpr std::uint64_t kMaxImageBytes = 10485760;
inline constexpr std::size_t kMaxUploadSlice = 262144;
inline constexpr std::int64_t kMaxImageSide = 12000;
inline constexpr std::int64_t kMaxImagePixels = 24000000;
inline constexpr std::string_view kUploadFolder = "note-upload-temp";

inline constexpr std::string_view kImageTooLarge = "单张图片不能超过 10 MB";
inline constexpr std::string_view kBadUploadId = "图片上传标识无效";
inline constexpr std::string_view kBadBase64 = "无法读取剪贴板图片";
inline constexpr std::string_view kBadSliceSize = "图片分块大小异常";
inline constexpr std::string_view kUploadGone = "图片缓存已失效，请重新粘贴";
inline constexpr std::string_view kSliceOutOfOrder = "图片分块顺序异常，请重新粘贴";
inline constexpr std::string_view kDimensionsTooLarge = "图片尺寸过大，请先缩小后再粘贴";
inline constexpr std::string_view kNoteUploadIncomplete = "图片数据不完整，请重新粘贴";
inline constexpr std::string_view kTodoUploadIncomplete = "图片数据不完整或超过 10 MB";
inline constexpr std::string_view kNoteGone = "便签不存在或已被删除";

// The 20 bytes that begin a sealed picture of a private note.
inline constexpr std::string_view kPrivateImageForm{"QVL-PRIVATE-IMAGE-1\0", 20};

// The temporary file of an upload in the data folder; the id is lower-cased first, so an upper-case id
// names the same file the begin made.
[[nodiscard]] Result<std::filesystem::path> upload_part_path(const std::filesystem::path& data_dir,
                                                             std::string_view upload_id);

// Lenient standard Base64: white space anywhere is dropped, "=" only at the end of the last group.
[[nodiscard]] Result<std::vector<std::uint8_t>> decode_base64_image_data(std::string_view text);
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Control characters, the characters file systems refuse and every byte that starts no valid UTF-8
// sequence dropped, at most 120 characters kept, blanks trimmed; "截图" when nothing is left. The
// result is always valid UTF-8.
[[nodiscard]] std::string clean_image_file_name(std::string_view name);

// Deletes the files of the folder last written strictly before `now` minus 24 hours; every failure is
// ignored.
void clear_stale_uploads(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// The upload steps on the data folder. The upload is nothing but its ".part" file, whose length is the
// offset the next slice must name, so a short write leaves an upload no slice continues.
[[nodiscard]] Result<std::string> begin_upload(const std::filesystem::path& data_dir);
[[nodiscard]] Result<> append_upload(const std::filesystem::path& data_dir, std::string_view upload_id,
                                     std::uint64_t offset, std::string_view base64_data);
[[nodiscard]] Result<> abort_upload(const std::filesystem::path& data_dir, std::string_view upload_id);

// What a finish declares about the picture.
struct UploadDeclaration {
    std::string upload_id;
    std::string file_name;
    std::string mime_type;
    std::uint64_t expected_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

[[nodiscard]] Result<> check_declared_dimensions(std::int64_t width, std::int64_t height);

// A received picture checked against its declaration, before the store is taken.
struct ReceivedPicture {
    std::filesystem::path part;
    std::vector<std::uint8_t> bytes;
    std::string mime_type;  // detected
    std::string file_name;  // cleaned
};
// The note finish trims the declared type and says "图片数据不完整，请重新粘贴"; the to-do finish does
// neither.
[[nodiscard]] Result<ReceivedPicture> read_received_picture(const std::filesystem::path& data_dir,
                                                            const UploadDeclaration& declared, bool for_note);

// Stores one note image (a note in the trash too) under a new id; a protected note's picture is stored
// in the private form. Returns the id.
[[nodiscard]] Result<std::string> store_note_attachment(store::Store& store,
                                                        const AttachmentProtection& protection,
                                                        std::string_view note_id, std::string_view file_name,
                                                        std::string_view mime_type,
                                                        std::span<const std::uint8_t> bytes, std::int64_t width,
                                                        std::int64_t height);

// The picture's bytes opened when they carry the private form.
[[nodiscard]] Result<std::vector<std::uint8_t>> open_private_image(const AttachmentProtection& protection,
                                                                   std::vector<std::uint8_t> stored,
                                                                   std::string_view id);

// The quota context of a finish that sent none: the references of the owner's stored document (a
// note's content opened, or a to-do's or step's stored remark).
[[nodiscard]] Result<AttachmentContext> stored_document_context(store::Store& store,
                                                                const privacy::PrivacyLayer& privacy,
                                                                const Owner& owner);

}  // namespace quorvelle::notes
