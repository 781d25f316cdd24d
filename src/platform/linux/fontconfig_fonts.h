#pragma once

#include <string>
#include <vector>

#include "platform/system_fonts.h"

namespace quorvelle::platform {

// The families fontconfig knows for "zh-cn", then for "zh-tw", scalable fonts only.
class FontconfigFonts final : public SystemFonts {
  public:
    [[nodiscard]] std::vector<std::string> chinese_families() const override;
};

}  // namespace quorvelle::platform
