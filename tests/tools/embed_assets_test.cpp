/*
 * Checks the front end embedded in this program, and the tool that embeds such files. The first
 * tests compare the linked-in assets with the fixture folder: paths, types, decompressed bytes and
 * script hashes. The EmbedAssetsTool tests run the tool as a separate process on a private copy of
 * that folder, then look at its exit code and at the file it wrote. They change the copy, the
 * output or the cache between runs to see what the tool rewrites.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/embedded_assets.h"

namespace quorvelle::app {
shell::EmbeddedFrontEnd embedded_front_end();
}

namespace quorvelle::tools {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = QUORVELLE_EMBED_FIXTURE;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
    const char* path;
    const char* mime_type;
};

// Sorted by path, as the tool writes them.
const Expected kFiles[] = {
    {"/assets/dot.png", "image/png"},
    {"/assets/index-abc.css", "text/css"},
    {"/assets/index-abc.js", "text/javascript"},
    {"/assets/vendor-x1.mjs", "text/javascript"},
    {"/data.bin", "application/octet-stream"},
    {"/empty.txt", "text/plain"},
    {"/index.html", "text/html"},
    {"/note-format-surface.html", "text/html"},
    {"/settings/index.html", "text/html"},
    {"/sounds/ding.wav", "audio/wav"},
    {"/中文 名.txt", "text/plain"},
};

// Compares by index, so the assets must come in the same order as kFiles; the size check first
// keeps the indexing in range.
TEST(EmbedAssets, EveryFileIsStoredCompressedUnderItsPath) {
    const auto front_end = app::embedded_front_end();
    ASSERT_EQ(front_end.assets.size(), std::size(kFiles));
    shell::AssetProvider provider(front_end);
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
        const auto& asset = front_end.assets[i];
        EXPECT_EQ(asset.path, kFiles[i].path);
        EXPECT_EQ(asset.mime_type, kFiles[i].mime_type) << asset.path;
        auto bytes = shell::brotli_decompress(asset.compressed, asset.compressed_size);
        ASSERT_TRUE(bytes.has_value()) << asset.path << ": " << bytes.error();
        // The leading slash is cut off because joining an absolute path would replace kFixture
        // instead of extending it. u8path reads the name as UTF-8, which the last file needs.
        EXPECT_EQ(*bytes, read_bytes(kFixture / fs::u8path(std::string(asset.path).substr(1)))) << asset.path;
        // Compares addresses: the provider has to hand out the entry in this very table, not a
        // copy.
        EXPECT_EQ(provider.find(asset.path), &asset);
    }
    // kFiles has no "/settings", only "/settings/index.html", so this covers a request for a
    // folder.
    auto served = provider.serve("/settings");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, "<p>settings</p>\n");
}

TEST(EmbedAssets, ScriptHashesInPathOrder) {
    const auto front_end = app::embedded_front_end();
    ASSERT_EQ(front_end.script_hashes.size(), 2u);
    // Digests taken with `openssl dgst -sha256 -binary FILE | base64`.
    EXPECT_EQ(front_end.script_hashes[0], "'sha256-XQA6plIlrOCopC/DerbegLM06A/nHQ0fpBEZpZt9c00='");
    EXPECT_EQ(front_end.script_hashes[1], "'sha256-KyhKcxFU+9/QqyWmlLnNF/Y6nbj3B0SpmBxZGXo/0W8='");
    // 53 is two quotes, the 7 characters of "sha256-" and the 44 base64 characters of a 32-byte
    // digest.
    for (auto hash : front_end.script_hashes)
        EXPECT_EQ(hash.size(), 53u);
}

// Gives the exit code, or -1 when the shell did not end normally. The tool's error output is
// dropped, so expected failures stay quiet.
int run_tool(const fs::path& dist, const fs::path& output) {
    const std::string command = std::string("'") + QUORVELLE_EMBED_TOOL + "' '" + dist.string() + "' '" +
                                output.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EmbedAssetsTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "quorvelle-embed-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        fs::copy(kFixture, dir_ / "dist", fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(EmbedAssetsTool, RewritesTheOutputOnlyWhenTheFrontEndChanged) {
    const fs::path output = dir_ / "front_end.cpp";
    ASSERT_EQ(run_tool(dir_ / "dist", output), 0);
    const std::string first = read_bytes(output);
    // An hour back, so a rewrite shows even where file times are coarse or the runs follow each
    // other closely.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(output, old_time);

    ASSERT_EQ(run_tool(dir_ / "dist", output), 0);
    EXPECT_EQ(fs::last_write_time(output), old_time) << "an unchanged front end must not touch the output";
    EXPECT_EQ(read_bytes(output), first);

    std::ofstream(dir_ / "dist" / "assets" / "index-abc.js", std::ios::app) << "console.log(1);\n";
    ASSERT_EQ(run_tool(dir_ / "dist", output), 0);
    EXPECT_NE(read_bytes(output), first);
    EXPECT_NE(fs::last_write_time(output), old_time);
}

TEST_F(EmbedAssetsTool, SameOutputWithOrWithoutTheCache) {
    const fs::path output = dir_ / "front_end.cpp";
    ASSERT_EQ(run_tool(dir_ / "dist", output), 0);
    const std::string fresh = read_bytes(output);
    // A damaged cache entry is recompressed, never embedded.
    for (const auto& entry : fs::directory_iterator(output.string() + ".cache")) {
        std::ofstream(entry.path(), std::ios::trunc) << "broken";
    }
    // With the output gone, the next run has to build it again while the damaged cache entries are
    // still there.
    fs::remove(output);
    ASSERT_EQ(run_tool(dir_ / "dist", output), 0);
    EXPECT_EQ(read_bytes(output), fresh);
}

// A failed run must also leave no output behind that could pass for a finished one.
TEST_F(EmbedAssetsTool, MissingFolderFails) {
    EXPECT_NE(run_tool(dir_ / "no-such-dist", dir_ / "out.cpp"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
}

}  // namespace
}  // namespace quorvelle::tools
