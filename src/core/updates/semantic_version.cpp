/*
 * Parses and orders semantic versions. parse_semantic_version cuts the text from the back: build
 * identifiers first, then the pre-release, then the three numbers, and gives nullopt as soon as a
 * piece breaks its rule. compare_versions walks the same fields from major to build and returns at
 * the first difference, with compare_identifiers deciding for both lists. Nothing is kept between
 * calls.
 */
#include "updates/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace quorvelle::updates {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" passes but "01" and an empty text do not.
std::optional<std::uint64_t> number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value past 64 bits, such as 18446744073709551616, is refused here and does not wrap.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numeric_without_zero) {
    std::vector<std::string> out;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // An empty part fails too, so "1.0.0-", "1.0.0-rc." and "1.0.0-a..b" are all refused.
        if (!identifier_chars(part))
            return std::nullopt;
        // Only the pre-release asks for this: "rc.01" is refused there, while "0", "0a" and a
        // build of "01" pass.
        if (numeric_without_zero && all_digits(part) && part.size() > 1 && part[0] == '0')
            return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos)
            return out;
        text.remove_prefix(dot + 1);
    }
}

// Numeric identifiers numerically and below alphanumeric ones, which compare in ASCII order; a shorter
// list that agrees so far is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool a_numeric = all_digits(a[i]);
        const bool b_numeric = all_digits(b[i]);
        if (a_numeric && b_numeric) {
            // Digits only, without leading zeros in a pre-release; length first keeps any size exact.
            std::string_view x = a[i], y = b[i];
            while (x.size() > 1 && x[0] == '0')
                x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0')
                y.remove_prefix(1);
            // With zeros stripped, the longer number is the larger: "10" beats "9", which plain
            // text order would reverse.
            if (auto order = x.size() <=> y.size(); order != 0)
                return order;
            if (auto order = x.compare(y) <=> 0; order != 0)
                return order;
            // Build identifiers "007" and "7" are the same number; the text decides, so "007" is
            // lower and the two stay unequal.
            if (auto order = a[i].compare(b[i]) <=> 0; order != 0)
                return order;
        } else if (a_numeric != b_numeric) {
            return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto order = a[i].compare(b[i]) <=> 0; order != 0) {
            return order;
        }
    }
    return a.size() <=> b.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // The plus is cut off before the dash is sought, since build identifiers may hold dashes:
    // "1.0.0+a-b" has no pre-release.
    const auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build)
            return std::nullopt;
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    const auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre)
            return std::nullopt;
        version.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        auto value = number(text.substr(0, dot));
        if (!value)
            return std::nullopt;
        *parts[i] = *value;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto order = a.major <=> b.major; order != 0)
        return order;
    if (auto order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto order = a.patch <=> b.patch; order != 0)
        return order;
    // "1.0.0" ranks above "1.0.0-rc". compare_identifiers would say the opposite, as it puts the
    // empty list lowest.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0)
        return order;
    // Here the empty list does rank lowest: "1.0.0" is below "1.0.0+1".
    return compare_identifiers(a.build, b.build);
}

}  // namespace quorvelle::updates
