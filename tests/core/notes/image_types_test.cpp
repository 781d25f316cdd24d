/*
 * Covers recognising an image by its leading bytes and comparing that finding with a declared
 * type. The declaration never decides the type; it can only agree with the content or cause an
 * error. The tables hold either a type or an error text in one column, so each row pins the exact
 * outcome.
 */
#include "notes/image_types.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelle::notes {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

const std::vector<std::uint8_t> kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<std::uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
// Twelve bytes: "RIFF", a four-byte size and "WEBP". The explicit length is needed because the
// zero bytes in the size would otherwise end the literal early.
const std::vector<std::uint8_t> kWebp = bytes(std::string("RIFF\x10\0\0\0WEBP", 12));

// Rows one byte short mark the minimum: 7 of PNG's 8 bytes fail, as do 11 of WebP's 12, while 3
// are enough for JPEG. The Wav row shares "RIFF" with WebP, so the tag at bytes 8 to 11 has to be
// compared too.
TEST(ImageTypesTest, DetectsFromTheFirstBytes) {
    const struct {
        std::string name;
        std::vector<std::uint8_t> data;
        std::string result;
    } cases[] = {
        {"PngSignatureAlone", kPng, "image/png"},
        {"PngShortByOne", {kPng.begin(), kPng.end() - 1}, "仅支持 PNG、JPEG 和 WebP 图片"},
        {"Jpeg", kJpeg, "image/jpeg"},
        {"JpegThreeBytes", {0xFF, 0xD8, 0xFF}, "image/jpeg"},
        {"Webp", kWebp, "image/webp"},
        {"WebpElevenBytes", {kWebp.begin(), kWebp.end() - 1}, "仅支持 PNG、JPEG 和 WebP 图片"},
        {"Wav", bytes(std::string("RIFF\x10\0\0\0WAVEfmt ", 16)), "仅支持 PNG、JPEG 和 WebP 图片"},
        {"Gif", bytes("GIF89a\x01\x00\x01\x00"), "仅支持 PNG、JPEG 和 WebP 图片"},
        {"Empty", {}, "仅支持 PNG、JPEG 和 WebP 图片"},
    };
    for (const auto& c : cases) {
        auto mime = sniff_image_mime(c.data);
        // Folds success and failure into one string to compare with the result column.
        EXPECT_EQ(mime ? *mime : mime.error(), c.result) << c.name;
    }
}

// Neither blanks, letter case nor the "image/jpg" spelling is forgiven. Content is judged first: a
// GIF declared as "image/gif" gets the unsupported-format text, not the mismatch one, although the
// declaration is true.
TEST(ImageTypesTest, DeclarationMustMatchByteForByte) {
    const struct {
        std::vector<std::uint8_t> data;
        std::string declared;
        std::string result;
    } cases[] = {
        {kJpeg, "image/jpeg", "image/jpeg"},
        {kJpeg, "image/png", "图片格式与文件内容不一致"},
        {kJpeg, "image/jpg", "图片格式与文件内容不一致"},
        {kPng, " image/png ", "图片格式与文件内容不一致"},
        {kPng, "IMAGE/PNG", "图片格式与文件内容不一致"},
        {kWebp, "image/webp", "image/webp"},
        {bytes("GIF89a"), "image/gif", "仅支持 PNG、JPEG 和 WebP 图片"},
    };
    for (const auto& c : cases) {
        auto mime = verify_image_mime(c.data, c.declared);
        EXPECT_EQ(mime ? *mime : mime.error(), c.result) << c.declared;
    }
}

}  // namespace
}  // namespace quorvelle::notes
