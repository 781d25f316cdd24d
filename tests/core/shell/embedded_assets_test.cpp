/*
 * Packs small texts with Brotli, presents them as an embedded front end and checks how the
 * provider finds, falls back and unpacks. A fixture owns the packed bytes while its asset records
 * only point into them, and one shared site serves the lookup tests. The damaged and incomplete
 * front ends are built separately, and the decompressor is also tested alone with cut, extended
 * and empty streams.
 */
#include "shell/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace quorvelle::shell {
namespace {

std::vector<std::uint8_t> compress(std::string_view bytes) {
    // The encoder's own upper bound plus 16 spare bytes, so the buffer is never empty.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    // Goes in as the capacity and comes back as the number of bytes written, to which the buffer
    // is then cut.
    std::size_t size = out.size();
    const bool ok =
        BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// Owns the compressed bytes the asset records point at.
class FrontEndFixture {
  public:
    void add(std::string_view path, std::string_view mime, std::string_view content) {
        add_raw(path, mime, compress(content));
    }
    // Takes the bytes as they are, which lets a test plant data that is no valid stream.
    void add_raw(std::string_view path, std::string_view mime, std::vector<std::uint8_t> bytes) {
        paths_.emplace_back(path);
        mimes_.emplace_back(mime);
        data_.push_back(std::move(bytes));
        const std::size_t i = data_.size() - 1;
        // The record points at the stored copies, not at the arguments, which may be temporaries.
        assets_.push_back({paths_[i], mimes_[i], data_[i].data(), data_[i].size()});
    }
    [[nodiscard]] EmbeddedFrontEnd front_end() const { return {assets_, hashes_}; }
    std::vector<std::string_view> hashes_;

  private:
    // Deques, because push_back leaves their existing elements where they are. A growing vector
    // would move the strings, and the views in earlier records would dangle.
    std::deque<std::string> paths_;
    std::deque<std::string> mimes_;
    std::deque<std::vector<std::uint8_t>> data_;
    std::vector<EmbeddedAsset> assets_;
};

FrontEndFixture& site() {
    // Built once, on first use. The local fixture is moved or built in place on return, so the
    // records keep pointing at live elements; a copied fixture would still refer to the old one.
    static FrontEndFixture fixture = [] {
        FrontEndFixture f;
        f.add("/index.html", "text/html", "<!doctype html><title>main</title>");
        f.add("/note-format-surface.html", "text/html", "<p>surface</p>");
        f.add("/assets/index-abc.js", "text/javascript", "console.log('app')");
        f.add("/about.html", "text/html", "about page");
        f.add("/settings/index.html", "text/html", "settings page");
        f.add("/中文 名.txt", "text/plain", "中文内容");
        f.add("/empty.txt", "text/plain", "");
        f.hashes_ = {"'sha256-one'", "'sha256-two'"};
        return f;
    }();
    return fixture;
}

struct ServeCase {
    const char* request;
    const char* served_path;
};

void PrintTo(const ServeCase& c, std::ostream* os) {
    *os << c.request;
}

class AssetServeTest : public ::testing::TestWithParam<ServeCase> {};

// The expected type and bytes come from an exact lookup of the served path, so the table needs to
// name only the path.
TEST_P(AssetServeTest, FindsThePathWithItsFallbacks) {
    AssetProvider provider(site().front_end());
    auto served = provider.serve(GetParam().request);
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(served->path, GetParam().served_path);
    const EmbeddedAsset* asset = provider.find(GetParam().served_path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(served->mime_type, asset->mime_type);
    auto expected = brotli_decompress(asset->compressed, asset->compressed_size);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(served->bytes, *expected);
}

// Query and fragment are cut off, outer slashes trimmed and percent escapes decoded. Then the
// exact path is tried, the path with .html ("/about") and its index.html ("/settings"), and last
// the entry page. Case counts, so "/assets/INDEX-ABC.JS" ends at the entry page, as does
// "/bad%zz%4" with its malformed escapes. An asset without content is still a hit.
INSTANTIATE_TEST_SUITE_P(
    Requests, AssetServeTest,
    ::testing::Values(
        ServeCase{"", "/index.html"}, ServeCase{"/", "/index.html"},
        ServeCase{"/index.html?calendar=1", "/index.html"}, ServeCase{"index.html#top", "/index.html"},
        ServeCase{"/?settings=1&page=x", "/index.html"},
        ServeCase{"/assets/index-abc.js", "/assets/index-abc.js"},
        ServeCase{"//assets/index-abc.js//", "/assets/index-abc.js"},
        ServeCase{"/assets/index-abc.js?v=2#x", "/assets/index-abc.js"}, ServeCase{"/about", "/about.html"},
        ServeCase{"/settings", "/settings/index.html"}, ServeCase{"/settings/", "/settings/index.html"},
        ServeCase{"/missing/page", "/index.html"}, ServeCase{"/assets/INDEX-ABC.JS", "/index.html"},
        ServeCase{"/%E4%B8%AD%E6%96%87%20%E5%90%8D.txt", "/中文 名.txt"},
        ServeCase{"/bad%zz%4", "/index.html"}, ServeCase{"/empty.txt", "/empty.txt"},
        ServeCase{"/note-format-surface.html?token=abc", "/note-format-surface.html"}));

// Unlike serve, find does not add a leading slash, trim a closing one or fall back; a miss is a
// null pointer.
TEST(AssetProvider, FindIsAnExactMatch) {
    AssetProvider provider(site().front_end());
    EXPECT_EQ(provider.size(), 7u);
    ASSERT_NE(provider.find("/index.html"), nullptr);
    EXPECT_EQ(provider.find("/index.html")->path, "/index.html");
    EXPECT_EQ(provider.find("index.html"), nullptr);
    EXPECT_EQ(provider.find("/index.html/"), nullptr);
    EXPECT_EQ(provider.find("/INDEX.HTML"), nullptr);
    EXPECT_EQ(provider.script_hashes(), (std::vector<std::string>{"'sha256-one'", "'sha256-two'"}));
}

TEST(AssetProvider, ServesTheDecompressedBytesAndType) {
    AssetProvider provider(site().front_end());
    auto served = provider.serve("/%E4%B8%AD%E6%96%87%20%E5%90%8D.txt");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, "中文内容");
    EXPECT_EQ(served->mime_type, "text/plain");
}

// A record that is found but can't be unpacked gives an error instead of empty bytes. Without an
// entry page the last fallback has nothing to return, so "/b.js" fails while "/a.js" is still
// served.
TEST(AssetProvider, DamagedAssetOrNoEntryPageIsAnError) {
    FrontEndFixture broken;
    broken.add_raw("/index.html", "text/html", {0xFF, 0x00, 0x13, 0x37});
    AssetProvider damaged(broken.front_end());
    EXPECT_FALSE(damaged.serve("/").has_value());

    FrontEndFixture no_index;
    no_index.add("/a.js", "text/javascript", "1");
    AssetProvider missing(no_index.front_end());
    EXPECT_FALSE(missing.serve("/b.js").has_value());
    EXPECT_TRUE(missing.serve("/a.js").has_value());
}

TEST(BrotliDecompress, RoundTripsLargerThanOneChunk) {
    // The fixed seed gives the same text on each run. Seven random letters carry about 2.8 bits
    // each, so even the packed form stays near 105,000 bytes and both sides of the stream are
    // long.
    std::mt19937 random(7);
    std::string content;
    for (int i = 0; i < 300000; ++i)
        content.push_back(static_cast<char>('a' + random() % 7));
    const auto packed = compress(content);
    auto unpacked = brotli_decompress(packed.data(), packed.size());
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
    EXPECT_EQ(*unpacked, content);
}

TEST(BrotliDecompress, RefusesTruncatedTrailingAndGarbageInput) {
    const auto packed = compress(std::string(5000, 'x') + "tail of the stream");
    // Three bytes short, the stream never reaches its end mark, and the part already unpacked must
    // not pass for a result.
    auto truncated = brotli_decompress(packed.data(), packed.size() - 3);
    EXPECT_FALSE(truncated.has_value());

    auto extended = packed;
    // The stream itself is complete here; a single byte behind it is enough for refusal.
    extended.push_back(0x00);
    EXPECT_FALSE(brotli_decompress(extended.data(), extended.size()).has_value());

    const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(brotli_decompress(garbage, sizeof garbage).has_value());
    // No input at all is an error, not empty content.
    EXPECT_FALSE(brotli_decompress(nullptr, 0).has_value());
}

TEST(BrotliDecompress, EmptyContent) {
    // Empty content still packs to a stream of at least one byte, which is what sets it apart from
    // the refused zero-length input.
    const auto packed = compress("");
    auto unpacked = brotli_decompress(packed.data(), packed.size());
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
    EXPECT_EQ(*unpacked, "");
}

}  // namespace
}  // namespace quorvelle::shell
