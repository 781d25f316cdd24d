#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelle::updates {

// The release a signed token describes.
struct Release {
    std::optional<std::string> platform;
    std::optional<std::string> arch;
    std::string kind;
    std::string channel;
    std::string version;
    std::string minimum_supported_version;
    std::string download_url;
    std::string sha256;
    std::uint64_t file_size_bytes = 0;
    std::vector<std::string> notes;
    std::uint64_t issued_at = 0;
    std::uint64_t expires_at = 0;

    bool operator==(const Release&) const = default;
};

// One JSON object of exactly the known keys, each at most once and of its type (the three integers
// whole and not negative), nothing after it; none otherwise. Only `platform`, `arch` (also null) and
// `fileSizeBytes` (0) may be left out.
[[nodiscard]] std::optional<Release> read_release(std::string_view text);

// The object in key order, `platform` and `arch` only when present.
[[nodiscard]] std::string write_release(const Release& release);

}  // namespace quorvelle::updates
