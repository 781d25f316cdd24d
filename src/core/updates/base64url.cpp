/*
 * Converts between bytes and unpadded URL-safe Base64 through one alphabet, whose inverse table is
 * computed at compile time. Both directions shift input into a bit accumulator and emit from its
 * top; bits already used simply fall off the 32-bit value.
 */
#include "updates/base64url.h"

#include <array>
#include <cstdint>

namespace quorvelle::updates {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    // Index 0 is the valid value of 'A', so bytes outside the alphabet need -1.
    values.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::optional<std::string> decode_base64url(std::string_view text) {
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const std::int8_t value = kValues[static_cast<unsigned char>(c)];
        if (value < 0)
            return std::nullopt;
        // For "_w" the values 63 and 48 give the 12 bits 0xFF0: the byte 0xFF comes out and four
        // zero bits stay.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // The 2 or 4 bits left over belong to no byte; a text with them set is another spelling.
    if ((bits & ((1U << count) - 1)) != 0)
        return std::nullopt;
    return out;
}

std::string encode_base64url(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(kAlphabet[(bits >> count) & 0x3F]);
        }
    }
    // One byte over leaves 2 bits, two bytes leave 4; they are shifted up so that zero bits fill
    // the last character, as decode_base64url demands.
    if (count > 0)
        out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
    return out;
}

}  // namespace quorvelle::updates
