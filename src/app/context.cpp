#include "app/context.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

namespace quorvelle::app {
namespace {

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

bool is_plain_origin(std::string_view origin) {
    std::string_view rest;
    if (origin.starts_with("https://")) {
        rest = origin.substr(8);
    } else if (origin.starts_with("http://")) {
        rest = origin.substr(7);
    } else {
        return false;
    }
    const std::size_t colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.front() == '-')
        return false;
    for (char c : host) {
        if (!is_host_char(c))
            return false;
    }
    if (colon == std::string_view::npos)
        return true;
    const std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

std::string api_origin_setting() {
    const char* configured = std::getenv("QUORVELLE_API_ORIGIN");
    if (configured == nullptr || *configured == '\0')
        return std::string(kDefaultApiOrigin);
    if (!is_plain_origin(configured)) {
        std::fputs(fmt::format("QUORVELLE_API_ORIGIN is not an origin (scheme://host[:port]); using {}\n",
                               kDefaultApiOrigin)
                       .c_str(),
                   stderr);
        return std::string(kDefaultApiOrigin);
    }
    return configured;
}

std::expected<ApplicationContext, std::string> make_application_context(shell::EmbeddedFrontEnd front_end,
                                                                        std::string_view api_origin) {
    auto assets = std::make_shared<const shell::AssetProvider>(front_end);
    if (assets->find("/index.html") == nullptr) {
        return std::unexpected(std::string("the embedded front end has no /index.html"));
    }
    ApplicationContext context{
        .identity = planning::identity(),
        .main_window = planning::main_window_config(),
        .page_policy =
            planning::page_policy(planning::content_security_policy(api_origin), assets->script_hashes(), {}),
        .assets = std::move(assets),
    };
    return context;
}

}  // namespace quorvelle::app
