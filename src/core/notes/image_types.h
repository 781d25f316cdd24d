#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::notes {

inline constexpr std::string_view kPngMime = "image/png";
inline constexpr std::string_view kJpegMime = "image/jpeg";
inline constexpr std::string_view kWebpMime = "image/webp";
inline constexpr std::string_view kUnsupportedImage = "仅支持 PNG、JPEG 和 WebP 图片";
inline constexpr std::string_view kImageTypeMismatch = "图片格式与文件内容不一致";

// The picture's type from its first bytes, PNG, then JPEG, then WebP; anything else is refused.
[[nodiscard]] Result<std::string> sniff_image_mime(std::span<const std::uint8_t> bytes);

// The detected type when the declaration is exactly it (case and white space count; callers trim
// where they should).
[[nodiscard]] Result<std::string> verify_image_mime(std::span<const std::uint8_t> bytes, std::string_view declared);

}  // namespace quorvelle::notes
