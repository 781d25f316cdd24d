/*
 * Decodes, checks and trims UTF-8 text in memory, and moves whole files and buffers through POSIX
 * descriptors. is_valid_utf8 decides what is well formed: next_code_point asks it about one
 * sequence, while lossy_utf8 asks it about the whole input first and rebuilds the text through
 * next_code_point and append_utf8 only when that fails. The trimming functions return views into
 * the caller's bytes, so their results live no longer than those bytes. File errors keep errno in
 * a std::error_code, which lets read_file_if_present tell a missing file from other failures.
 */
#include "util/text_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorvelle::util {

namespace fs = std::filesystem;

// `text` must not be empty, because its front is read before any check. Every path consumes at
// least one byte, so a loop like the one in lossy_utf8 ends.
char32_t next_code_point(std::string_view& text) {
    const auto byte = static_cast<unsigned char>(text.front());
    // The high bits of the lead byte give the length: 0xE4 >> 4 is 0xE, so 3. A stray continuation
    // byte such as 0xB8 matches no case and gives 0.
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || text.size() < static_cast<std::size_t>(length) ||
        !util::is_valid_utf8(text.substr(0, static_cast<std::size_t>(length)))) {
        // Skipping a single byte lets decoding resume at the very next one, so the cut-off
        // sequence E4 B8 yields two U+FFFD.
        text.remove_prefix(1);
        return U'\uFFFD';
    }
    // The mask keeps the payload bits of the lead byte: length 3 gives 0x0F, so E4 B8 AD grows
    // from 0x4 to 0x138 to 0x4E2D.
    char32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) & 0x3F);
    text.remove_prefix(static_cast<std::size_t>(length));
    return point;
}

// The range of `point` is not checked; a surrogate or a value past U+10FFFF would be written as
// bytes that is_valid_utf8 rejects.
void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        // U+FFFD takes this branch and becomes EF BF BD.
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::string lossy_utf8(std::string_view bytes) {
    if (util::is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    while (!bytes.empty())
        append_utf8(out, next_code_point(bytes));
    return out;
}

std::string_view trim_ascii_space(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<int> fixed_digits(std::string_view text, std::size_t at, std::size_t count) {
    // The first test keeps the subtraction from wrapping below zero, and subtracting avoids an
    // overflow in at + count.
    if (at > text.size() || count > text.size() - at)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // Up to nine digits fit an int whatever their values, so callers keep `count` small. A
        // count of 0 gives 0.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::string_view trim_white_space(std::string_view text) {
    // Unicode White_Space beyond ASCII, as UTF-8.
    static constexpr std::array<std::string_view, 19> kWide = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    // Each call strips at most one character and says whether it did, so the loops below repeat
    // until nothing matches.
    auto strip_front = [&]() {
        if (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
            text.remove_prefix(1);
            return true;
        }
        for (std::string_view wide : kWide) {
            if (text.starts_with(wide)) {
                text.remove_prefix(wide.size());
                return true;
            }
        }
        return false;
    };
    auto strip_back = [&]() {
        if (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
            text.remove_suffix(1);
            return true;
        }
        // Whole sequences are compared because a last byte alone is ambiguous: A0 ends both U+00A0
        // (C2 A0) and U+00E0 (C3 A0).
        for (std::string_view wide : kWide) {
            if (text.ends_with(wide)) {
                text.remove_suffix(wide.size());
                return true;
            }
        }
        return false;
    };
    while (strip_front()) {
    }
    while (strip_back()) {
    }
    return text;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Eight ASCII bytes at a time: large texts (pasted documents) are mostly ASCII.
        while (i + 8 <= text.size()) {
            // memcpy reads the word without needing aligned data. The mask tests the top bit of
            // every byte, so byte order does not matter.
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            i += 8;
        }
        if (i >= text.size())
            break;
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte, so a sequence cut off by the end
        // of the text fails before it is read.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Indexed by the number of continuation bytes, this catches overlong forms: C0 AF decodes
        // to 0x2F, below the 0x80 that two bytes must reach.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::expected<std::string, std::error_code> read_whole_file(const fs::path& path, FinalLink link) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (link == FinalLink::refuse ? O_NOFOLLOW : 0));
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The code is captured before close, which may overwrite errno.
            const std::error_code cause(errno, std::system_category());
            ::close(fd);
            return std::unexpected(cause);
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::expected<std::optional<std::string>, std::error_code> read_file_if_present(
    const std::filesystem::path& path, FinalLink link) {
    auto text = read_whole_file(path, link);
    if (!text) {
        // An absent parent directory gives the same code and so also counts as not present. An
        // empty file comes back as an empty string, not as none.
        if (text.error() == std::errc::no_such_file_or_directory)
            return std::nullopt;
        return std::unexpected(text.error());
    }
    return std::optional<std::string>(std::move(*text));
}

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The descriptor stays open for the caller. After a failure, the bytes already written
        // remain written.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return {errno, std::system_category()};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace quorvelle::util
