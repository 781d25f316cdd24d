/*
 * Opens a web address from the page in the desktop's browser, after a check that refuses anything
 * but a plain HTTP or HTTPS address. The command passes on the trimmed copy that the check
 * returns, never the raw argument, and answers JSON null on success or a message as its error.
 */
#include "shell/external_links.h"

#include <fmt/format.h>

#include "commands/command_catalogue.h"
#include "platform/opener.h"
#include "util/text_files.h"

namespace quorvelle::shell {

namespace {

constexpr std::size_t kMaxAddressBytes = 2048;

// C0 controls and DEL are single bytes; the C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // The length test keeps a final C2 from reading past the end. C2 85 is refused, while C2
        // A3, the pound sign, passes.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

Result<std::string> checked_web_address(std::string_view url) {
    const std::string_view trimmed = util::trim_white_space(url);
    if (trimmed.size() > kMaxAddressBytes || has_control_character(trimmed) ||
        !(trimmed.starts_with("https://") || trimmed.starts_with("http://")))
        return std::unexpected(std::string(kOnlyWebPages));
    return std::string(trimmed);
}

commands::Command open_external_url_command() {
    return commands::command_for("open_external_url")
        .state<platform::Opener>("opener")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto address = checked_web_address(context.get<std::string>("url"));
            if (!address)
                return std::unexpected(commands::Json(address.error()));
            if (auto opened = context.state<platform::Opener>()->open_url(*address); !opened)
                return std::unexpected(commands::Json(fmt::format("无法打开系统浏览器：{}", opened.error())));
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::shell
