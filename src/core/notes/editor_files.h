#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notes/attachment_owners.h"
#include "util/result.h"

namespace quorvelle::notes {

// Images the user picked in an editor, by pick id, until the editor takes them.
struct ImagePicks {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> picks;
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

}  // namespace quorvelle::notes
