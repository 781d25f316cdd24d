/*
 * Stands in for attachment protection with a plain layout that tests can predict: protect writes
 * the entropy and then the bytes, and unprotect checks that prefix and cuts it off.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notes/attachment_owners.h"

namespace quorvelle::fakes {

inline constexpr std::string_view kUnprotectFailedText =
    "无法读取隐私保护数据，请使用原Windows用户打开；原内容不会被覆盖";

// Seals by putting the entropy in front, so that opening with another entropy fails.
class FakeAttachmentProtection : public notes::AttachmentProtection {
  public:
    // Counts the calls to protect; mutable because protect is const.
    mutable int protected_count = 0;
    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> bytes,
                                              std::string_view entropy) const override {
        ++protected_count;
        std::vector<std::uint8_t> out(entropy.begin(), entropy.end());
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> bytes,
                                                std::string_view entropy) const override {
        // The size is compared first, since std::equal would otherwise read past the end of short
        // input. With entropy "ab", one sealed byte takes three, and two bytes "ab" open to an
        // empty result.
        if (bytes.size() < entropy.size() || !std::equal(entropy.begin(), entropy.end(), bytes.begin()))
            return std::unexpected(std::string(kUnprotectFailedText));
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(entropy.size()), bytes.end());
    }
};

}  // namespace quorvelle::fakes
