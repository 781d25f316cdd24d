#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include <fmt/core.h>

#include "util/result.h"

namespace quorvelle::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string normalise_request_path(std::string_view request) {
    request = request.substr(0, request.find_first_of("?#"));
    while (!request.empty() && request.front() == '/')
        request.remove_prefix(1);
    while (!request.empty() && request.back() == '/')
        request.remove_suffix(1);
    std::string path = percent_decode(request);
    if (path.empty())
        path = "index.html";
    return path;
}

}  // namespace

AssetProvider::AssetProvider(EmbeddedFrontEnd front_end) : front_end_(front_end) {
    by_path_.reserve(front_end_.assets.size());
    for (const auto& asset : front_end_.assets)
        by_path_.emplace(asset.path, &asset);
}

const EmbeddedAsset* AssetProvider::find(std::string_view path) const {
    auto found = by_path_.find(path);
    return found == by_path_.end() ? nullptr : found->second;
}

Result<ServedAsset> AssetProvider::serve(std::string_view request_path) const {
    const std::string path = normalise_request_path(request_path);
    const std::array<std::string, 4> candidates = {
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        "/index.html",
    };
    for (const auto& candidate : candidates) {
        const EmbeddedAsset* asset = find(candidate);
        if (asset == nullptr)
            continue;
        auto bytes = brotli_decompress(asset->compressed, asset->compressed_size);
        if (!bytes)
            return std::unexpected(fmt::format("{}: {}", asset->path, bytes.error()));
        return ServedAsset{std::string(asset->path), std::string(asset->mime_type), std::move(*bytes)};
    }
    return std::unexpected(fmt::format("no embedded asset for {}", request_path));
}

std::vector<std::string> AssetProvider::script_hashes() const {
    return {front_end_.script_hashes.begin(), front_end_.script_hashes.end()};
}

Result<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size) {
    struct StateDeleter {
        void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
    };
    std::unique_ptr<BrotliDecoderState, StateDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return std::unexpected(std::string("brotli: out of memory"));

    std::string out;
    std::size_t available_in = size;
    const std::uint8_t* next_in = data;
    std::array<std::uint8_t, 64 * 1024> chunk;
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                         &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0)
                    return std::unexpected(std::string("brotli: trailing bytes after the stream"));
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return std::unexpected(std::string("brotli: truncated stream"));
            case BROTLI_DECODER_RESULT_ERROR:
                return std::unexpected(fmt::format(
                    "brotli: {}", BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
        }
    }
}

}  // namespace quorvelle::shell
