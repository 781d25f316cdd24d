/*
 * Builds random identifiers from 16 bytes of system randomness. new_record_id sets the UUID marker
 * bits and writes the bytes as hexadecimal; new_hyphenated_uuid only adds hyphens to such an id.
 */
#include "util/random_ids.h"

#include <array>
#include <random>

#include <fmt/core.h>
#include <unistd.h>

namespace quorvelle::util {

namespace {

std::array<unsigned char, 16> random_bytes() {
    std::array<unsigned char, 16> bytes{};
    if (getentropy(bytes.data(), bytes.size()) != 0) {
        // getentropy fails only where the kernel lacks the call; std::random_device still reads the
        // system's source there.
        std::random_device source;
        // Each call gives a wider number, of which the low eight bits are kept.
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(source());
    }
    return bytes;
}

}  // namespace

std::string new_record_id() {
    auto bytes = random_bytes();
    // The high half of byte 6 becomes 4, the version: 0xab turns into 0x4b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits become 10, the variant: 0xff turns into 0xbf, so this digit pair starts
    // with 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string id;
    id.reserve(32);
    constexpr char kHex[] = "0123456789abcdef";
    for (const auto byte : bytes) {
        id.push_back(kHex[byte >> 4]);
        id.push_back(kHex[byte & 0x0f]);
    }
    return id;
}

std::string new_hyphenated_uuid() {
    const std::string id = new_record_id();
    // Cuts at 8, 12, 16 and 20; 32 digits and four hyphens make 36 characters.
    return fmt::format("{}-{}-{}-{}-{}", id.substr(0, 8), id.substr(8, 4), id.substr(12, 4), id.substr(16, 4),
                       id.substr(20));
}

}  // namespace quorvelle::util
