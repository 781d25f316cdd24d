#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelle::updates {

// An absolute URL as the URL Standard parses it, for the parts the release rules read. A subset: the
// host is lower-cased and percent-decoded but not mapped through IDNA (a host outside ASCII is kept as
// written and flagged), and IPv4 numbers are not rewritten; neither can then equal an accepted name.
struct ParsedUrl {
    std::string scheme;         // lower case, without ":"
    bool has_credentials = false;  // a non-empty user name or password
    std::optional<std::string> host;
    bool host_needs_idna = false;
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    std::string path;           // serialised: dot segments resolved, the path set percent-encoded
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

[[nodiscard]] std::optional<ParsedUrl> parse_absolute_url(std::string_view input);

}  // namespace quorvelle::updates
