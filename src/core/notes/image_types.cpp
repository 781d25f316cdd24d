/*
 * Judges a picture by its leading bytes alone and holds a declared type against that finding, with
 * each refusal handed back as text in the Result.
 */
#include "notes/image_types.h"

#include <algorithm>
#include <array>

namespace quorvelle::notes {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};

// The length test comes first, so a short or empty input gives false before std::equal could read
// beyond its end.
bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::span<const std::uint8_t> expected) {
    return bytes.size() >= offset + expected.size() &&
           std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool has_text_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text) {
    return has_at(bytes, offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

Result<std::string> sniff_image_mime(std::span<const std::uint8_t> bytes) {
    if (has_at(bytes, 0, kPngSignature))
        return std::string(kPngMime);
    if (has_at(bytes, 0, kJpegSignature))
        return std::string(kJpegMime);
    // Bytes 4 to 7 carry the RIFF length, which varies from picture to picture, so they are left
    // out; a match needs at least 12 bytes.
    if (has_text_at(bytes, 0, "RIFF") && has_text_at(bytes, 8, "WEBP"))
        return std::string(kWebpMime);
    return std::unexpected(std::string(kUnsupportedImage));
}

Result<std::string> verify_image_mime(std::span<const std::uint8_t> bytes, std::string_view declared) {
    auto detected = sniff_image_mime(bytes);
    if (!detected)
        return detected;
    // The comparison is exact: "image/PNG" fails against a detected "image/png".
    if (declared != *detected)
        return std::unexpected(std::string(kImageTypeMismatch));
    return detected;
}

}  // namespace quorvelle::notes
