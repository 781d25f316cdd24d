/*
 * Hands the clipboard's RTF out in chunks, each request naming the offset to go on from. The first
 * request also compares the clipboard's plain text with the text being pasted, and RTF that does
 * not belong to it yields an empty chunk, not an error. The clipboard's sequence number ties the
 * requests together: later ones must carry it, and a changed number ends the transfer. Between
 * requests the reader keeps one copy of the document under a mutex, and drops it once the last
 * chunk is cut.
 */
#include "notes/rich_clipboard.h"

#include <algorithm>

#include "json/writer.h"
#include "util/text_files.h"

namespace quorvelle::notes {

namespace {

std::unexpected<std::string> failure(std::string_view text) {
    return std::unexpected(std::string(text));
}

// The bytes from `offset` for at most one chunk, ending before the first NUL.
RtfClipboardChunk cut_chunk(const std::string& document, std::uint64_t offset, std::uint32_t sequence) {
    // The caller has made sure that the offset is not past the end; otherwise the window's length
    // would wrap around.
    const std::size_t from = static_cast<std::size_t>(offset);
    const std::size_t end = std::min(document.size(), from + kRtfChunkBytes);
    const std::string_view window(document.data() + from, end - from);
    const std::size_t nul = window.find('\0');
    const std::string_view taken = nul == std::string_view::npos ? window : window.substr(0, nul);
    RtfClipboardChunk chunk;
    chunk.data = util::lossy_utf8(taken);
    // Counted in bytes of the document, not of data, because the lossy conversion may change the
    // length.
    chunk.next_offset = offset + taken.size();
    chunk.sequence = sequence;
    // A NUL ends the document even when bytes follow it: with one at position 5, a read from 0
    // returns five bytes and is done.
    chunk.done = nul != std::string_view::npos || end == document.size();
    return chunk;
}

}  // namespace

RtfClipboardChunk empty_rtf_chunk() {
    return {};
}

std::string rtf_chunk_json(const RtfClipboardChunk& chunk) {
    json::TextWriter record(chunk.data.size() + 96);
    record.begin_object();
    record.key("data");
    record.string(chunk.data);
    record.key("nextOffset");
    record.unsigned_integer(chunk.next_offset);
    record.key("sequence");
    record.unsigned_integer(chunk.sequence);
    record.key("done");
    record.boolean(chunk.done);
    record.end_object();
    return record.take();
}

std::string utf16_text_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size() && units[i] != u'\0'; ++i) {
        const char16_t unit = units[i];
        // A high and a low half make one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. A half without its partner becomes U+FFFD below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            util::append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            util::append_utf8(out, U'\uFFFD');
        } else {
            util::append_utf8(out, unit);
        }
    }
    return out;
}

std::string comparable_clipboard_text(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the '\r' of a "\r\n" pair goes, so "a\r\nb" equals "a\nb" while a lone '\r' still
        // counts as a difference.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lines += text[i];
    }
    return std::string(util::trim_white_space(lines));
}

RtfClipboardReader::RtfClipboardReader(std::shared_ptr<ClipboardDocumentSource> source)
    : source_(std::move(source)) {}

Result<std::shared_ptr<const std::string>> RtfClipboardReader::document(std::uint32_t sequence) {
    {
        // The lock covers only the kept copy and is released before the source is read, so two
        // callers may both read the clipboard; the later one's copy stays.
        std::lock_guard lock(mutex_);
        if (copy_sequence_ == sequence)
            return copy_;
    }
    auto read = source_->rtf();
    if (!read)
        return std::unexpected(read.error());
    // Nothing holds the clipboard while it is read: a change meanwhile may have mixed two contents.
    auto after = source_->sequence();
    if (!after)
        return std::unexpected(after.error());
    if (*after != sequence)
        return failure(kClipboardChanged);
    std::shared_ptr<const std::string> copy;
    if (*read)
        copy = std::make_shared<const std::string>(std::move(**read));
    // A null copy is remembered too, so a clipboard without RTF is not read again. An oversized
    // document is returned but not kept, and read_chunk refuses it.
    if (!copy || copy->size() <= kRtfMaxBytes) {
        std::lock_guard lock(mutex_);
        copy_sequence_ = sequence;
        copy_ = copy;
    }
    return copy;
}

Result<RtfClipboardChunk> RtfClipboardReader::read_chunk(const RtfChunkRequest& request) {
    if (request.offset != 0 && !request.sequence)
        return failure(kClipboardSequenceMissing);
    if (request.offset == 0 &&
        (request.expected_text.empty() || request.expected_text.size() > kExpectedTextMaxBytes))
        return empty_rtf_chunk();
    auto sequence = source_->sequence();
    if (!sequence)
        return std::unexpected(sequence.error());
    if (request.sequence && *request.sequence != *sequence)
        return failure(kClipboardChanged);
    if (request.offset == 0) {
        // The RTF is wanted only when it belongs to the very text being pasted.
        auto text = source_->text();
        if (!text)
            return std::unexpected(text.error());
        // The size is in UTF-16 units of two bytes each, hence the doubling before it is held
        // against a limit in bytes.
        if (!*text || (*text)->empty() || (*text)->size() * 2 > kClipboardTextMaxBytes)
            return empty_rtf_chunk();
        if (comparable_clipboard_text(utf16_text_to_utf8(**text)) != comparable_clipboard_text(request.expected_text))
            return empty_rtf_chunk();
    }
    auto document = this->document(*sequence);
    if (!document)
        return std::unexpected(document.error());
    if (!*document)
        return empty_rtf_chunk();
    const std::string& bytes = **document;
    // An offset equal to the size is allowed and gives an empty chunk that is done.
    if (bytes.size() > kRtfMaxBytes || bytes.size() < request.offset)
        return failure(kClipboardDocumentInvalid);
    RtfClipboardChunk chunk = cut_chunk(bytes, request.offset, *sequence);
    if (chunk.done) {
        std::lock_guard lock(mutex_);
        // Another request may have replaced the copy meanwhile, so it is dropped only if it is
        // still the one served here.
        if (copy_ == *document) {
            copy_sequence_.reset();
            copy_.reset();
        }
    }
    return chunk;
}

}  // namespace quorvelle::notes
