#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backup/archive_format.h"
#include "util/result.h"

namespace quorvelle::backup {

// One payload file to pack: its `path` in the archive ("preferences.json", "profile.sqlite") and the file.
struct PayloadFile {
    std::string path;
    std::filesystem::path file;
};

// The SHA-256 of a file, read in 64 KiB pieces, as 64 lower-case hexadecimal digits.
[[nodiscard]] Result<std::string> file_sha256(const std::filesystem::path& file);

// Whether the archive's file must be new, or is one the caller has just created empty to claim its name.
enum class PackTarget { create_new, claimed };

// Writes a new archive at `target` (an existing file is an error unless `claimed`): the payloads under "payload/" in the
// order of their names, then "manifest.json" with `entries` filled in and `encrypted` set when a password
// is given. Every entry is deflated at the default level, mode 100600 made by Unix, dated 1980-01-01
// 00:00:00; with a password each is WinZip AES-256 in the AE-2 form (CRC 0). Returns the manifest as
// written; a failure removes the partial file.
[[nodiscard]] Result<Manifest> pack_backup_archive(const std::filesystem::path& target, Manifest manifest,
                                                   std::vector<PayloadFile> payloads, std::string_view password = {},
                                                   PackTarget kind = PackTarget::create_new);

}  // namespace quorvelle::backup
