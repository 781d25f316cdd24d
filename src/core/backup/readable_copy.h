#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "store/store_error.h"

namespace quorvelle::backup {

inline constexpr std::string_view kReadableFolderText = "请选择有效的保存文件夹";
inline constexpr std::string_view kRichNotePrefix = "zq-rich-note-v1:";

// `text` with & < > " ' written as "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;"; nothing else changes.
[[nodiscard]] std::string escape_html_text(std::string_view text);

// What the readable copy reads: the held store and the privacy lock that opens its sealed notes.
struct ReadableSource {
    store::Store& store;
    const privacy::PrivacyLayer& privacy;
};

// The HTML of one node of a rich note: text (a link only for an absolute http or https target),
// breaks, pictures from the note's attachments as data URLs (PNG, JPEG, GIF and WebP only), and the
// block nodes wrapped or passed through. A picture that cannot be opened fails the whole node.
[[nodiscard]] std::expected<std::string, store::StoreError> render_rich_text_html(const ReadableSource& source,
                                                                                 const nlohmann::json& node);

// Writes "Quorvelle可阅读副本-{local time %Y%m%d-%H%M%S-%3f}.html" into `folder` (made with its parents):
// every to-do not deleted, every note, every template, with the private notes opened. A failure after
// the file was made leaves it as far as it got. The file's path.
[[nodiscard]] std::expected<std::filesystem::path, store::StoreError> export_readable_data(
    const ReadableSource& source, const std::filesystem::path& folder);

// `export_readable_data` {`directory`?}: into the folder given (absolute, existing), else "exports" of
// the open data space's folder; the store is held for the whole write. The file's path as display text.
[[nodiscard]] commands::Command export_readable_data_command();

}  // namespace quorvelle::backup
