#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kImportRecordFileName = ".旧录音导入.json";
inline constexpr std::string_view kImportRecordDamagedText = "旧录音导入记录损坏，已停止导入以避免重复文件";
inline constexpr std::string_view kTooManyNameClashesText = "旧录音重名文件过多";
inline constexpr std::string_view kOlderFileNotImportedText = "旧录音未能导入，原文件仍保留：{}";
inline constexpr std::string_view kOlderFileChangingText = "旧录音正在变化，请结束录音后重试导入";

using Sha256 = std::array<std::uint8_t, 32>;

// The digest of the whole file, read in blocks of 64 KiB; the system's text when it cannot be read.
[[nodiscard]] Result<Sha256> file_sha256(const std::filesystem::path& path);
// Copies `from` to `to` through 8 KiB; interrupted reads are retried. The bytes copied, or the system's
// code of the first failure.
[[nodiscard]] std::expected<std::uint64_t, std::error_code> copy_stream(int from, int to);
// A JSON object whose values are all strings, with nothing but white space after it.
[[nodiscard]] Result<std::map<std::string, std::string>> json_parse_string_map(std::string_view bytes);

// Copies the recordings of the older flat folder into the day folders of `account` and records each
// in ".旧录音导入.json" right after it, so running it again copies nothing twice, and a copy the user
// deleted is not brought back. Older files are never changed; an existing file is never replaced.
// The caller holds the recording-operations lock, no recording is busy and no root was chosen.
// The number of files copied.
[[nodiscard]] Result<std::size_t> import_old_recordings(const std::filesystem::path& account,
                                                        const std::filesystem::path& older);

}  // namespace quorvelle::recording
