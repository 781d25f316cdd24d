#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notes/attachment_owners.h"
#include "util/result.h"

namespace quorvelle::notes {

// One picture the user chose in an editor's open dialog.
struct PickedImageFile {
    std::filesystem::path path;
    std::string name;
    std::string mime_type;
    std::uint64_t byte_size = 0;
};

// A window's pending choice: readable only by that window, for that owner, in that account.
struct ImagePick {
    std::string token;
    std::vector<PickedImageFile> files;
    std::optional<std::string> account;
    Owner owner;
};

// The pending picks, one per window label; a newer pick of a window replaces its older one.
struct ImagePicks {
    std::mutex mutex;
    std::map<std::string, ImagePick, std::less<>> by_window;
};

// Temporary copies of attachments handed to the system to open. Releasing the state deletes each copy
// and then its folder when that is empty; failures are ignored, since the copies live in a temporary
// folder anyway.
class OpenedCopies {
  public:
    OpenedCopies() = default;
    OpenedCopies(const OpenedCopies&) = delete;
    OpenedCopies& operator=(const OpenedCopies&) = delete;
    ~OpenedCopies();

    void add(std::filesystem::path copy);
    [[nodiscard]] std::vector<std::filesystem::path> copies() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> copies_;
};

// What storing a file yields.
struct EditorFile {
    std::string id;
    std::string file_name;
    std::string extension;
    std::uint64_t byte_size = 0;

    friend bool operator==(const EditorFile&, const EditorFile&) = default;
};

// A stored file as read back, unsealed.
struct EditorFileContent {
    std::string file_name;
    std::string extension;
    std::uint64_t byte_size = 0;
    std::vector<std::uint8_t> bytes;
};

// Stores a file for a live owner under a new id; a private note's file is sealed with its id bound in.
// Refusals write nothing.
[[nodiscard]] Result<EditorFile> store_editor_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                   const AttachmentProtection& protection, const Owner& owner,
                                                   std::string_view file_name, std::string_view extension,
                                                   std::span<const std::uint8_t> bytes);

// Reads one file of the owner (trashed owners included); another owner's file reads as missing.
[[nodiscard]] Result<EditorFileContent> read_editor_file(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                         const AttachmentProtection& protection,
                                                         const Owner& owner, std::string_view id);

// Seals (`protect`) or opens the data of every editor file of the note in place, for every note when
// `note_id` is empty; marked data is not sealed twice. Failures are the store's or the protection's
// texts.
[[nodiscard]] Result<> reprotect_editor_files(store::Store& store, const AttachmentProtection& protection,
                                              std::string_view note_id, bool protect);

inline constexpr std::string_view kNoFileName = "无法取得文件名称";
inline constexpr std::string_view kUnreadableFile = "无法读取所选文件：{}";
inline constexpr std::string_view kNotRegularFile = "请选择一个普通文件";

// The last component of a chosen path as text, invalid UTF-8 replaced; none for a path without one.
[[nodiscard]] std::optional<std::string> chosen_file_name(const std::filesystem::path& path);
// The text after the last dot, ASCII lower-cased; empty without a dot or when the only dot leads.
[[nodiscard]] std::string file_extension_of(std::string_view file_name);

// A chosen file as read for storing.
struct ChosenFile {
    std::string file_name;
    std::string extension;
    std::vector<std::uint8_t> bytes;
};
// Reads the chosen file without following a final link and without changing it: folders, links and
// other non-regular entries are refused, then the size against the extension's limit; at most limit + 1
// bytes are read, so a file that grew since its metadata was read fails the later size check.
[[nodiscard]] Result<ChosenFile> read_chosen_file(const std::filesystem::path& path);

// A stored name's stem: without its last extension; a name whose only dot leads is all stem.
[[nodiscard]] std::string file_stem_of(std::string_view file_name);
// Keeps the characters a file name may hold (no controls, none of \ / : * ? " < > |), at most the
// first 100 of them, then trims spaces and dots at both ends.
[[nodiscard]] std::string clean_file_stem(std::string_view stem);

// The folder prefix of the copies handed to the desktop to open.
inline constexpr std::string_view kCopyFolderPrefix = "Quorvelle-attachment-";
inline constexpr std::string_view kNotOpenable = "当前附件类型不支持直接打开，请另存后查看";
// Writes a private copy "Quorvelle-{clean stem}.{extension}" in a new folder
// "Quorvelle-attachment-{32 hex}" (mode 0700, the file 0600) under `temp_root`; the copy's path. A
// failure leaves nothing behind.
[[nodiscard]] Result<std::filesystem::path> write_opened_copy(const std::filesystem::path& temp_root,
                                                              const EditorFileContent& file);
// Removes the copy and its folder, ignoring errors.
void remove_opened_copy(const std::filesystem::path& copy);
// Removes the copy folders an earlier run left under `temp_root`: only folders of this user named
// "Quorvelle-attachment-{32 hex}"; links are neither followed nor removed.
void sweep_opened_copies(const std::filesystem::path& temp_root);

inline constexpr std::uint64_t kMaxPickedImageBytes = 10485760;
inline constexpr std::uint64_t kMaxPickedImageSlice = 196608;
// The picture type of an extension (ASCII case ignored): png, jpg, jpeg, jpe, webp; none otherwise.
[[nodiscard]] std::optional<std::string_view> picked_image_mime(std::string_view extension);
// Checks the chosen paths in order; the first failure refuses the whole choice.
[[nodiscard]] Result<std::vector<PickedImageFile>> check_picked_images(const std::vector<std::filesystem::path>& paths);
// Exactly `length` bytes from `offset` of a picked file that still has its recorded size.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_picked_slice(const PickedImageFile& file, std::uint64_t offset,
                                                                  std::uint64_t length);

// The extension a picture of a stored type is saved with ("图片格式无效" for other types).
[[nodiscard]] Result<std::string> picture_save_extension(std::string_view mime_type);
// The proposed name of a stored picture: its cleaned stem ("图片" when none is left), a dot, `extension`.
[[nodiscard]] std::string proposed_picture_name(std::string_view stored_name, std::string_view extension);
// The stored name after its last slash or backslash.
[[nodiscard]] std::string_view last_name_component(std::string_view stored_name);
// The chosen path keeps `expected` (ASCII case ignored; "jpeg" also for "jpg" when `jpeg_alias`).
[[nodiscard]] bool keeps_extension(const std::filesystem::path& chosen, std::string_view expected, bool jpeg_alias);
// Writes `bytes` to ".quorvelle-{32 hex}.part" beside `target`, flushes it and moves it over `target`.
// `open_text` and `write_text` ("{}" for the system's text) name the two failures; after a failed write
// the temporary file is gone and an existing target is unchanged.
[[nodiscard]] Result<> write_chosen_copy(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                         std::string_view open_text, std::string_view write_text);

// A stored content's name and extension as a save dialog proposes them.
struct SaveName {
    std::string file_name;
    std::string extension;
};
// Under the store lock: a live or trashed owner's picture, its proposed name and extension ("图片不存在或不属于
// 当前内容" when it is not the owner's, "图片格式无效" for a type that cannot be saved).
[[nodiscard]] Result<SaveName> resolve_image_save_name(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                       const Owner& owner, std::string_view id);
// Under the store lock: an owner's attached file, its stored name after the last slash or backslash and its
// stored extension.
[[nodiscard]] Result<SaveName> resolve_file_save_name(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                      const Owner& owner, std::string_view id);

}  // namespace quorvelle::notes
