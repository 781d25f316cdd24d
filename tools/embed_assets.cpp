// embed_assets <dist-ui folder> <output.cpp>
//
// Compresses every file of the built front end with brotli and writes a C++ source that defines
// quorvelle::app::embedded_front_end(): the files by URL path with their mime types, and the
// content-security sources ("'sha256-…'") of the script files. The output is rewritten only when its
// text changes, and compressed files are cached beside it by content digest, so a rebuild with an
// unchanged front end compiles nothing and compresses nothing.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kQuality = 11;
constexpr int kWindowBits = 22;
// Source characters per line of a literal: long enough to keep the file small, short for editors.
constexpr std::size_t kLineLength = 16 * 1024;

struct Asset {
    std::string url_path;  // "/assets/index-abc.js"
    fs::path file;
    std::string mime_type;
    std::string bytes;
    std::string digest_hex;
    std::string compressed;
    std::optional<std::string> script_hash;
};

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string mime_type_for(const fs::path& file) {
    static const std::map<std::string, std::string, std::less<>> kTypes = {
        {".html", "text/html"},       {".htm", "text/html"},
        {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},         {".json", "application/json"},
        {".map", "application/json"}, {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain"},       {".md", "text/markdown"},
        {".xml", "application/xml"},  {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},        {".webp", "image/webp"},
        {".avif", "image/avif"},      {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},     {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},       {".ogg", "audio/ogg"},
        {".m4a", "audio/mp4"},        {".woff2", "font/woff2"},
        {".woff", "font/woff"},       {".ttf", "font/ttf"},
        {".otf", "font/otf"},         {".wasm", "application/wasm"},
        {".pdf", "application/pdf"},
    };
    auto found = kTypes.find(lower_ascii(file.extension().string()));
    return found == kTypes.end() ? "application/octet-stream" : found->second;
}

bool is_script(const fs::path& file) {
    const std::string extension = lower_ascii(file.extension().string());
    return extension == ".js" || extension == ".mjs";
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> sha256(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

std::string to_hex(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    return hex;
}

std::string base64(std::span<const unsigned char> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(kQuality, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// Three-digit octal escapes never swallow a following digit, unlike hex escapes.
void append_literal_bytes(std::string& out, std::string_view bytes, std::size_t& line_used) {
    for (unsigned char b : bytes) {
        if (line_used >= kLineLength) {
            out += "\"\n    \"";
            line_used = 0;
        }
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
            out.push_back(static_cast<char>(b));
            line_used += 1;
        } else {
            out.push_back('\\');
            out.push_back(static_cast<char>('0' + ((b >> 6) & 7)));
            out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (b & 7)));
            line_used += 4;
        }
    }
}

std::string string_view_literal(std::string_view text) {
    std::string out = "\"";
    std::size_t used = 0;
    append_literal_bytes(out, text, used);
    out += "\"sv";
    return out;
}

std::string generate(const std::vector<Asset>& assets) {
    std::string out;
    out += "// Generated by embed_assets from the built front end; do not edit.\n";
    out += "#include <string_view>\n\n#include \"shell/embedded_assets.h\"\n\n";
    out += "namespace quorvelle::app {\n\nshell::EmbeddedFrontEnd embedded_front_end();\n\nnamespace {\n\n";
    out += "using namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out += "// " + std::to_string(assets[i].bytes.size()) + " bytes\n";
        out += "const unsigned char kAsset" + std::to_string(i) + "[] =\n    \"";
        std::size_t used = 0;
        append_literal_bytes(out, assets[i].compressed, used);
        out += "\";\n\n";
    }
    std::size_t scripts = 0;
    if (!assets.empty()) {
        out += "const shell::EmbeddedAsset kAssets[] = {\n";
        for (std::size_t i = 0; i < assets.size(); ++i) {
            const std::string name = "kAsset" + std::to_string(i);
            out += "    {" + string_view_literal(assets[i].url_path) + ", " +
                   string_view_literal(assets[i].mime_type) + ", " + name + ", sizeof " + name + " - 1},\n";
        }
        out += "};\n\n";
        for (const auto& asset : assets)
            scripts += asset.script_hash ? 1 : 0;
    }
    if (scripts > 0) {
        out += "const std::string_view kScriptHashes[] = {\n";
        for (const auto& asset : assets) {
            if (asset.script_hash)
                out += "    " + string_view_literal(*asset.script_hash) + ",\n";
        }
        out += "};\n\n";
    }
    out += "}  // namespace\n\n";
    out += "shell::EmbeddedFrontEnd embedded_front_end() {\n    return {";
    out += assets.empty() ? "std::span<const shell::EmbeddedAsset>{}" : "kAssets";
    out += ", ";
    out += scripts > 0 ? "kScriptHashes" : "std::span<const std::string_view>{}";
    out += "};\n}\n\n}  // namespace quorvelle::app\n";
    return out;
}

// A cached entry is used only when it still decodes to the file's bytes.
bool decodes_to(std::string_view compressed, std::string_view expected) {
    std::string decoded(expected.size(), '\0');
    std::size_t size = decoded.size();
    const auto result =
        BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                &size, reinterpret_cast<std::uint8_t*>(decoded.data()));
    return result == BROTLI_DECODER_RESULT_SUCCESS && size == expected.size() && decoded == expected;
}

bool write_if_changed(const fs::path& path, const std::string& text, std::string_view temp_suffix = ".tmp") {
    if (auto existing = read_file(path); existing && *existing == text)
        return true;
    const fs::path temporary = path.string() + std::string(temp_suffix);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out)
            return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::cerr << "embed_assets: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return fail("usage: embed_assets <dist-ui folder> <output.cpp>");
    const fs::path root = argv[1];
    const fs::path output = argv[2];
    std::error_code error;
    if (!fs::is_directory(root, error))
        return fail(root.string() + " is not a folder (build the front end first)");

    std::vector<Asset> assets;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        Asset asset;
        asset.file = it->path();
        asset.url_path = "/" + fs::relative(it->path(), root, error).generic_string();
        asset.mime_type = mime_type_for(it->path());
        assets.push_back(std::move(asset));
    }
    if (error)
        return fail("cannot list " + root.string() + ": " + error.message());
    std::ranges::sort(assets, {}, &Asset::url_path);

    for (auto& asset : assets) {
        auto bytes = read_file(asset.file);
        if (!bytes)
            return fail("cannot read " + asset.file.string());
        asset.bytes = std::move(*bytes);
        const auto digest = sha256(asset.bytes);
        asset.digest_hex = to_hex(digest);
        if (is_script(asset.file))
            asset.script_hash = "'sha256-" + base64(digest) + "'";
    }

    // Compressed files are kept by content digest; quality 11 is slow and most files do not change.
    const fs::path cache = output.string() + ".cache";
    fs::create_directories(cache, error);
    if (error)
        return fail("cannot create " + cache.string() + ": " + error.message());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (std::size_t i = next++; i < assets.size() && !failed; i = next++) {
            Asset& asset = assets[i];
            const fs::path cached = cache / (asset.digest_hex + ".br");
            if (auto hit = read_file(cached); hit && decodes_to(*hit, asset.bytes)) {
                asset.compressed = std::move(*hit);
                continue;
            }
            auto packed = brotli_compress(asset.bytes);
            if (!packed) {
                failed = true;
                return;
            }
            asset.compressed = std::move(*packed);
            // Two files with the same bytes share an entry: each writer uses its own temporary name.
            write_if_changed(cached, asset.compressed, ".tmp" + std::to_string(i));
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    pool.clear();
    if (failed)
        return fail("brotli compression failed");

    std::set<std::string> used;
    for (const auto& asset : assets)
        used.insert(asset.digest_hex + ".br");
    for (const auto& entry : fs::directory_iterator(cache, error)) {
        if (!used.contains(entry.path().filename().string()))
            fs::remove(entry.path(), error);
    }

    if (!write_if_changed(output, generate(assets)))
        return fail("cannot write " + output.string());
    return 0;
}
