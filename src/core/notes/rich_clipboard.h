#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::notes {

inline constexpr std::size_t kRtfChunkBytes = 196608;
inline constexpr std::uint64_t kRtfMaxBytes = 41943040;
inline constexpr std::size_t kExpectedTextMaxBytes = 1048576;
inline constexpr std::size_t kClipboardTextMaxBytes = 2097152;  // as UTF-16

inline constexpr std::string_view kClipboardSequenceMissing = "剪贴板读取序号缺失";
inline constexpr std::string_view kClipboardChanged = "复制的内容已改变，请重新粘贴";
inline constexpr std::string_view kClipboardDocumentInvalid = "剪贴板文档数据过大或读取位置无效";

// The system clipboard as the RTF reader sees it. Each call may block while the desktop transfers
// the data; failures are the system's texts.
class ClipboardDocumentSource {
  public:
    virtual ~ClipboardDocumentSource() = default;

    // A number that changes whenever another owner puts something on the clipboard.
    [[nodiscard]] virtual Result<std::uint32_t> sequence() = 0;
    // The clipboard's text as UTF-16 units; none when it holds no text.
    [[nodiscard]] virtual Result<std::optional<std::u16string>> text() = 0;
    // The clipboard's Rich Text Format bytes; none when it holds none.
    [[nodiscard]] virtual Result<std::optional<std::string>> rtf() = 0;
};

struct RtfChunkRequest {
    std::string expected_text;
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> sequence;
};

struct RtfClipboardChunk {
    std::string data;  // UTF-8
    std::uint64_t next_offset = 0;
    std::uint32_t sequence = 0;
    bool done = true;
    friend bool operator==(const RtfClipboardChunk&, const RtfClipboardChunk&) = default;
};

// The reply with nothing to read.
[[nodiscard]] RtfClipboardChunk empty_rtf_chunk();

// The chunk as its JSON record, fields in their order.
[[nodiscard]] std::string rtf_chunk_json(const RtfClipboardChunk& chunk);

// UTF-16 units up to the first NUL as UTF-8, an unpaired surrogate replaced by U+FFFD.
[[nodiscard]] std::string utf16_text_to_utf8(std::u16string_view units);

// Every CR LF made LF, then surrounding white space removed.
[[nodiscard]] std::string comparable_clipboard_text(std::string_view text);

// Serves the clipboard's RTF in chunks. A desktop that transfers the whole data on every read would
// make a chunked read quadratic, so the RTF is read once per sequence number and the chunks are cut
// from that copy. Thread-safe; the lock is held only to look at or replace the copy.
class RtfClipboardReader {
  public:
    explicit RtfClipboardReader(std::shared_ptr<ClipboardDocumentSource> source);

    [[nodiscard]] Result<RtfClipboardChunk> read_chunk(const RtfChunkRequest& request);

  private:
    [[nodiscard]] Result<std::shared_ptr<const std::string>> document(std::uint32_t sequence);

    std::shared_ptr<ClipboardDocumentSource> source_;
    std::mutex mutex_;
    std::optional<std::uint32_t> copy_sequence_;
    std::shared_ptr<const std::string> copy_;  // null: the clipboard had no RTF at that sequence
};

}  // namespace quorvelle::notes
