#pragma once

#include <string>
#include <vector>

namespace quorvelle::platform {

// The installed font families that can show Chinese text.
class SystemFonts {
  public:
    virtual ~SystemFonts() = default;
    // Family names of scalable fonts for simplified Chinese, then for traditional Chinese, in the
    // system's order; names may repeat.
    [[nodiscard]] virtual std::vector<std::string> chinese_families() const = 0;
};

}  // namespace quorvelle::platform
