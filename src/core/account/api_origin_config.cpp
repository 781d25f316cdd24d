#include "account/api_origin_config.h"

#include <algorithm>
#include <iterator>

#include <arpa/inet.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "util/text_files.h"
#include "json/reader.h"

namespace quorvelle::account {
namespace {

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The file's keys as texts; a key of another type is a warning.
struct FileValues {
    std::optional<std::string> origin, ca_file, address, domain_host, www_host;
};

FileValues read_file_values(const std::filesystem::path& file, std::vector<std::string>& warnings) {
    FileValues values;
    auto text = util::read_file_if_present(file);
    if (!text) {
        warnings.push_back(fmt::format("{} cannot be read ({}); it is ignored", file.string(), text.error().message()));
        return values;
    }
    if (!text->has_value())
        return values;
    const auto json = quorvelle::json::parse_text(**text, nullptr, false);
    if (!json.is_object()) {
        warnings.push_back(fmt::format("{} is not a JSON object; it is ignored", file.string()));
        return values;
    }
    auto take = [&](const char* key, std::optional<std::string>& into) {
        auto found = json.find(key);
        if (found == json.end() || found->is_null())
            return;
        if (!found->is_string()) {
            warnings.push_back(fmt::format("\"{}\" in {} is not a text; it is ignored", key, file.string()));
            return;
        }
        into = found->get<std::string>();
    };
    take("origin", values.origin);
    take("caFile", values.ca_file);
    take("address", values.address);
    take("domainHost", values.domain_host);
    take("wwwHost", values.www_host);
    return values;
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

bool is_loopback_literal(std::string_view address) {
    const std::string text(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        static const in6_addr kLoopback = IN6ADDR_LOOPBACK_INIT;
        return std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(kLoopback.s6_addr));
    }
    return false;
}

ApiOriginConfig read_api_origin_config(const store::EnvironmentLookup& env,
                                       const std::optional<std::filesystem::path>& app_data_folder) {
    ApiOriginConfig config;
    FileValues values;
    if (app_data_folder)
        values = read_file_values(*app_data_folder / kApiOriginConfigName, config.warnings);
    auto overridden = [&](std::string_view variable, std::optional<std::string>& value) {
        if (auto set = env(variable); set && !set->empty())
            value = *set;
    };
    overridden(kApiOriginVariable, values.origin);
    overridden(kApiCaFileVariable, values.ca_file);
    overridden(kApiAddressVariable, values.address);

    if (values.origin) {
        if (is_plain_origin(*values.origin)) {
            config.origin = *values.origin;
        } else {
            config.warnings.push_back(fmt::format("the API origin \"{}\" is not scheme://host[:port]; using {}",
                                                  *values.origin, kDefaultApiOrigin));
        }
    }
    const std::size_t scheme_end = config.origin.find("://");
    config.scheme = config.origin.substr(0, scheme_end);
    const std::string authority = config.origin.substr(scheme_end + 3);
    const std::size_t colon = authority.find(':');
    config.host = authority.substr(0, colon);
    config.port = colon == std::string::npos ? (config.scheme == "https" ? 443 : 80)
                                             : static_cast<std::uint16_t>(std::stoul(authority.substr(colon + 1)));

    config.domain_host = config.host;
    config.www_host = config.host;
    auto host_key = [&](const char* key, const std::optional<std::string>& value, std::string& into) {
        if (!value)
            return;
        if (is_plain_origin("https://" + *value) && value->find(':') == std::string::npos) {
            into = *value;
            std::ranges::transform(into, into.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        } else {
            config.warnings.push_back(fmt::format("\"{}\" \"{}\" is not a host name; it is ignored", key, *value));
        }
    };
    host_key("domainHost", values.domain_host, config.domain_host);
    host_key("wwwHost", values.www_host, config.www_host);
    if (values.ca_file) {
        const std::filesystem::path path(*values.ca_file);
        if (path.is_absolute()) {
            config.ca_file = path;
        } else {
            config.warnings.push_back(
                fmt::format("the API trust file \"{}\" is not an absolute path; it is ignored", *values.ca_file));
        }
    }
    if (values.address) {
        if (is_loopback_literal(*values.address)) {
            config.address = *values.address;
        } else {
            config.warnings.push_back(fmt::format(
                "the API address \"{}\" is not a loopback address; only a local stand-in may be named, so it "
                "is ignored",
                *values.address));
        }
    }
    return config;
}

}  // namespace quorvelle::account
