#pragma once

#include <string_view>

#include "commands/dispatcher.h"
#include "util/result.h"

namespace quorvelle::shell {

inline constexpr std::string_view kOnlyWebPages = "仅允许打开 HTTP 或 HTTPS 网页";

// The address handed to the browser: trimmed of white space, at most 2048 bytes, without control
// characters, beginning "https://" or "http://" exactly; "仅允许打开 HTTP 或 HTTPS 网页" for any other.
[[nodiscard]] Result<std::string> checked_web_address(std::string_view url);

// `open_external_url` (`url`): the checked address to the desktop's browser (`platform::Opener`), not
// waiting for it; "无法打开系统浏览器：{}" when it cannot be started.
[[nodiscard]] commands::Command open_external_url_command();

}  // namespace quorvelle::shell
