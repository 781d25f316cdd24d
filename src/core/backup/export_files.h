#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kExportNameInvalidText = "文件名无效";
inline constexpr std::string_view kExportKindRefusedText = "仅支持导出文本或备份文件";
inline constexpr std::string_view kExportNameCharactersText = "文件名包含不支持的字符";
inline constexpr std::string_view kExportFormatRefusedText = "不支持的导出格式";
inline constexpr std::string_view kExportTooLargeText = "导出内容过大";
// 32 MiB of UTF-8.
inline constexpr std::size_t kTextExportLimit = 33554432;

// Writes `content` as the file of the last component of `name` into "exports" of the open data space's
// folder and answers its path as display text. Refused, in this order: the store guard's texts, the
// privacy lock's export check, a name without a valid last component, an extension other than ".txt",
// ".json", ".md", ".csv", ".ics" or ".xls" (exactly, lower case), a name with \ / : * ? " < > | or a
// control character. The store is held for the checks and for reading the folder, not for the write.
[[nodiscard]] Result<std::string> save_export_file(commands::AppState& state, std::string_view name,
                                                   std::string_view content);

// Writes the whole file, created (mode 0600) or truncated; a link in its place is refused, so that a
// write never lands outside the folder it was meant for. The system's text.
[[nodiscard]] Result<> write_file_in_place(const std::filesystem::path& file, std::string_view content);

// The same for a file that must not be there yet (a temporary copy only this user may read).
[[nodiscard]] Result<> write_new_file(const std::filesystem::path& file, std::string_view content);

// A character below U+0020 (NUL too) or from U+007F to U+009F.
[[nodiscard]] bool has_control_character(std::string_view text);

// The extension of a text export trimmed, without leading dots and in lower case, when it is one of
// "csv", "md", "ics", "txt", "json" and "xls".
[[nodiscard]] std::optional<std::string> text_export_extension(std::string_view extension);

// `write_export_file` {`fileName`, `contents`}: `save_export_file`.
[[nodiscard]] commands::Command write_export_file_command();
// `write_text_export` {`extension`, `content`, `label`}: the extension and the 32 MiB limit checked,
// then "Quorvelle导出-{local time %Y%m%d-%H%M%S}.{extension}" through `save_export_file`.
[[nodiscard]] commands::Command write_text_export_command();

}  // namespace quorvelle::backup
