#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace quorvelle::shell {

// One file of the built front end as the executable stores it: brotli-compressed bytes under its exact
// URL path ("/index.html", "/assets/index-abc.js").
struct EmbeddedAsset {
    std::string_view path;
    std::string_view mime_type;
    const std::uint8_t* compressed = nullptr;
    std::size_t compressed_size = 0;
};

// The table generated at build time, with the content-security source of every script file
// ("'sha256-…'", 53 characters) beside it.
struct EmbeddedFrontEnd {
    std::span<const EmbeddedAsset> assets;
    std::span<const std::string_view> script_hashes;
};

struct ServedAsset {
    std::string path;  // the asset's own path, after the fallbacks
    std::string mime_type;
    std::string bytes;  // decompressed
};

class AssetProvider {
  public:
    explicit AssetProvider(EmbeddedFrontEnd front_end);

    // Exact path match only.
    [[nodiscard]] const EmbeddedAsset* find(std::string_view path) const;
    // Serves a request path: cut at "?" or "#", strip slashes, percent-decode, empty means
    // "index.html"; then the path, path + ".html", path + "/index.html", and last "index.html".
    [[nodiscard]] Result<ServedAsset> serve(std::string_view request_path) const;
    [[nodiscard]] std::vector<std::string> script_hashes() const;
    [[nodiscard]] std::size_t size() const { return front_end_.assets.size(); }

  private:
    EmbeddedFrontEnd front_end_;
    std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;
};

// Decodes brotli bytes; the error says why.
[[nodiscard]] Result<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size);

}  // namespace quorvelle::shell
