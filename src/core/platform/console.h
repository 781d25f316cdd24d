#pragma once

#include <string_view>

namespace quorvelle::platform {

// Standard output and error of the process.
class Console {
  public:
    virtual ~Console() = default;
    virtual void out(std::string_view text) = 0;
    virtual void flush_out() = 0;
    virtual void err(std::string_view text) = 0;
};

}  // namespace quorvelle::platform
