#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelle::updates {

// A semantic version as 2.0.0 writes it: three numbers without leading zeros, then optional "-"
// pre-release and "+" build identifiers; no prefix, nothing around it.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence, then the build identifiers compared the same way as a final tie-break, so two versions
// are equal only when they are written alike.
[[nodiscard]] std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace quorvelle::updates
