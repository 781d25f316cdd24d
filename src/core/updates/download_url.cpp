/*
 * Splits an absolute URL into normalised parts that can be compared with accepted values.
 * parse_absolute_url trims and cleans the input, reads the scheme, cuts off the fragment and then
 * the query, takes an authority if there is one, and turns what is left into the path. Whether the
 * scheme is special, meaning it has a default port or is "file", decides if a backslash separates
 * like a slash. The helpers keep no state, and a part that cannot be read makes the whole parse
 * give none.
 */
#include "updates/download_url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace quorvelle::updates {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Only for characters that is_hex accepts: 'F' gives 15, but a letter past it would give a number
// above 15.
int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits behind it is kept as it stands; parse_special_host then
        // refuses it, because '%' is forbidden in a decoded host.
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// '%' is not in the set, so escapes already present pass through append_encoded unchanged instead
// of being escaped twice.
bool in_path_set(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
           c == '`' || c == '{' || c == '}' || c == '^';
}

void append_encoded(std::string& out, std::string_view segment) {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    for (char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_path_set(c)) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
}

// The second argument must already be in lower case, as only the first is folded.
bool equals_lower(std::string_view text, std::string_view lower_form) {
    return text.size() == lower_form.size() &&
           std::equal(text.begin(), text.end(), lower_form.begin(), [](char a, char b) { return lower(a) == b; });
}

bool single_dot(std::string_view s) { return s == "." || equals_lower(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") || equals_lower(s, "%2e%2e");
}

bool forbidden_domain_char(unsigned char c) {
    static constexpr std::string_view forbidden = " #/:<>?@[\\]^|%";
    return c <= 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// The host of a special URL; none when it cannot be one.
std::optional<std::string> parse_special_host(std::string_view text, bool& needs_idna) {
    if (text.empty())
        return std::nullopt;
    // A bracketed address is checked only for its characters and lower-cased, not rewritten to one
    // canonical form. The shortest one let through has two characters between the brackets.
    if (text.front() == '[') {
        if (text.back() != ']' || text.size() < 4)
            return std::nullopt;
        std::string out;
        for (char c : text.substr(1, text.size() - 2)) {
            if (!is_hex(c) && c != ':' && c != '.')
                return std::nullopt;
            out.push_back(lower(c));
        }
        return "[" + out + "]";
    }
    // Decoding comes before the character check, so "%2F" is refused as the slash it stands for,
    // while "%41" becomes 'a'.
    std::string decoded = percent_decode(text);
    std::string out;
    for (char ch : decoded) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            needs_idna = true;
            out.push_back(ch);
            continue;
        }
        if (forbidden_domain_char(c))
            return std::nullopt;
        out.push_back(lower(ch));
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// The outer optional says whether the text is a port at all, the inner one whether it needs
// keeping: under https "443" gives an inner none, "8443" gives 8443 and "65536" is refused.
std::optional<std::optional<std::uint16_t>> parse_port(std::string_view text, std::string_view scheme) {
    if (text.empty())
        return std::optional<std::uint16_t>{};
    if (!std::ranges::all_of(text, is_digit))
        return std::nullopt;
    std::string_view digits = text;
    // Leading zeros must not count towards the five-digit limit: "000443" is 443. One digit is
    // kept so that "000" still reads as 0.
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    unsigned value = 0;
    if (digits.size() > 5 || std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{} ||
        value > 65535)
        return std::nullopt;
    if (default_port(scheme) == value)
        return std::optional<std::uint16_t>{};
    return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

// Builds the path from a stack of segments: ".." pops one and does nothing at the root. A dot
// segment at the end leaves an empty segment, so "a/b/.." becomes "/a/" with its closing slash.
std::string serialise_path(std::string_view text, bool special) {
    std::vector<std::string> segments;
    auto separator = [special](char c) { return c == '/' || (special && c == '\\'); };
    // `text` starts after the first separator.
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && !separator(text[end]))
            ++end;
        const std::string_view segment = text.substr(start, end - start);
        const bool last = end >= text.size();
        if (double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            std::string encoded;
            append_encoded(encoded, segment);
            segments.push_back(std::move(encoded));
        }
        if (last)
            break;
        start = end + 1;
    }
    std::string out;
    for (const std::string& segment : segments)
        out += "/" + segment;
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view input) {
    auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && c0_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && c0_or_space(input.back()))
        input.remove_suffix(1);
    // Tabs and line breaks are dropped wherever they stand, before the scheme is read, so a scheme
    // broken over two lines is still recognised.
    std::string text;
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r')
            text.push_back(c);

    ParsedUrl url;
    std::size_t at = 0;
    if (text.empty() || !is_alpha(text[0]))
        return std::nullopt;
    while (at < text.size() && (is_alpha(text[at]) || is_digit(text[at]) || text[at] == '+' || text[at] == '-' ||
                                text[at] == '.'))
        url.scheme.push_back(lower(text[at++]));
    if (at >= text.size() || text[at] != ':')
        return std::nullopt;
    ++at;
    std::string_view rest = std::string_view(text).substr(at);

    // The fragment and the query end the rest wherever they start.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment goes first, so a '?' behind the '#' stays in the fragment and does not
        // start a query.
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    const bool special = is_special(url.scheme);
    auto separator = [special](char c) { return c == '/' || (special && c == '\\'); };
    bool has_authority = false;
    if (special) {
        while (!rest.empty() && separator(rest.front()))
            rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        has_authority = true;
    }
    if (has_authority) {
        std::size_t end = 0;
        while (end < rest.size() && !separator(rest[end]))
            ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // The last '@' ends the user name and password, so "a@b@c" has the host "c". An empty part
        // or a lone ":" before it counts as no credentials.
        if (const auto sign = authority.rfind('@'); sign != std::string_view::npos) {
            url.has_credentials = sign > 0 && authority.substr(0, sign) != ":";
            authority.remove_prefix(sign + 1);
            if (authority.empty())
                return std::nullopt;
        }
        // Colons inside brackets belong to the address. The first one outside starts the port, so
        // "h:1:2" hands "1:2" to parse_port and is refused.
        std::size_t colon = std::string_view::npos;
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[')
                in_brackets = true;
            else if (authority[i] == ']')
                in_brackets = false;
            else if (authority[i] == ':' && !in_brackets) {
                colon = i;
                break;
            }
        }
        const std::string_view host_text = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            if (host_text.empty())
                return std::nullopt;
            auto port = parse_port(authority.substr(colon + 1), url.scheme);
            if (!port)
                return std::nullopt;
            url.port = *port;
        }
        if (special && url.scheme != "file") {
            auto host = parse_special_host(host_text, url.host_needs_idna);
            if (!host)
                return std::nullopt;
            url.host = std::move(*host);
        } else if (!host_text.empty()) {
            // Here the host keeps its case and its escapes, unlike one read by parse_special_host.
            url.host = std::string(host_text);
        } else {
            url.host = std::string();
        }
        if (rest.empty()) {
            url.path = special ? "/" : "";
            return url;
        }
        // The rest still begins with the separator that ended the authority, while serialise_path
        // expects the text after it.
        url.path = serialise_path(rest.substr(1), special);
        return url;
    }
    // An opaque path: only controls and characters past ASCII are escaped.
    for (char ch : rest) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E)
            append_encoded(url.path, std::string_view(&ch, 1));
        else
            url.path.push_back(ch);
    }
    return url;
}

}  // namespace quorvelle::updates
