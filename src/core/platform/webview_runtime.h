#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::platform {

// The web-view runtime every window needs. On Linux that is Qt WebEngine with its helper process.
class WebviewRuntime {
public:
    virtual ~WebviewRuntime() = default;

    enum class PreparationStatus { Finished, Cancelled, Failed };
    struct Preparation {
        PreparationStatus status = PreparationStatus::Failed;
        std::string text;  // result text when finished, error text when failed
    };

    // Success when the process runs under the same account as the desktop session; a refusal text
    // beginning "DESKTOP_ACCOUNT_MISMATCH: " or another error text otherwise.
    virtual Result<> check_setup_desktop_account() = 0;
    // The installed runtime's version text, or an error text.
    virtual Result<std::string> probe_runtime_version() = 0;
    // Reads and checks the runtime installer manifest, then downloads and verifies the installer into
    // `destination`; an error text on failure.
    virtual Result<> download_verified_installer(const std::filesystem::path& destination) = 0;
    virtual Preparation prepare_runtime(bool interactive, std::optional<std::uint64_t> owner_window) = 0;
    // Shows the failure dialog with the buttons 20 "重新检测并重试", 21 "打开微软下载页",
    // 22 "复制错误信息" and 23 "退出"; answers the number of the button chosen.
    virtual int show_runtime_failure(std::string_view text, std::optional<std::uint64_t> owner_window) = 0;
};

// A runtime version is usable only as four dot-separated decimal parts that each fit 32 bits unsigned,
// not all of them zero; anything else names the text it got.
inline Result<std::string> usable_runtime_version(std::string_view text) {
    auto refused = [&] { return Result<std::string>(std::unexpected("INVALID_RUNTIME_VERSION=" + std::string(text))); };
    std::string_view rest = text;
    bool any_nonzero = false;
    for (int part = 0; part < 4; ++part) {
        const auto dot = rest.find('.');
        if ((part < 3) == (dot == std::string_view::npos))
            return refused();
        const std::string_view digits = rest.substr(0, dot);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return refused();
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size())
            return refused();
        any_nonzero = any_nonzero || value != 0;
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    if (!any_nonzero)
        return refused();
    return std::string(text);
}

}  // namespace quorvelle::platform
