#include "shell/single_instance.h"

#include "util/text_files.h"

namespace quorvelle::shell {

namespace {

std::uint32_t read_le32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void write_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

bool valid_utf8(std::string_view text) {
    return util::is_valid_utf8(text);
}

std::string hand_over_text(std::string_view working_folder, std::span<const std::string> args) {
    std::string text(valid_utf8(working_folder) ? working_folder : std::string_view());
    for (const std::string& arg : args) {
        text.push_back('|');
        text.append(arg);
    }
    return text;
}

std::vector<std::uint8_t> hand_over_frame(std::string_view text) {
    std::vector<std::uint8_t> frame;
    frame.reserve(kHandOverHeaderBytes + text.size());
    write_le32(frame, kHandOverTag);
    write_le32(frame, static_cast<std::uint32_t>(text.size()));
    frame.insert(frame.end(), text.begin(), text.end());
    return frame;
}

std::optional<std::size_t> hand_over_length(std::span<const std::uint8_t> header) {
    if (header.size() < kHandOverHeaderBytes || read_le32(header.first(4)) != kHandOverTag)
        return std::nullopt;
    const std::size_t length = read_le32(header.subspan(4, 4));
    if (length == 0 || length > kHandOverLimit)
        return std::nullopt;
    return length;
}

std::optional<HandOver> read_hand_over(std::string_view text) {
    if (!valid_utf8(text))
        return std::nullopt;
    HandOver hand_over;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t bar = text.find('|', start);
        const std::string_view piece = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (first)
            hand_over.working_folder = std::string(piece);
        else
            hand_over.args.emplace_back(piece);
        first = false;
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    return hand_over;
}

}  // namespace quorvelle::shell
