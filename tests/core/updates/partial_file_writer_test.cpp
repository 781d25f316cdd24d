#include "updates/partial_file_writer.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::updates {
namespace {

namespace fs = std::filesystem;

std::string digest_of(std::string_view bytes) {
    RunningDigest digest;
    digest.update(bytes);
    return digest.finish();
}

// Several blocks' worth in pieces that straddle the block edges, more than the writer holds at once,
// after bytes already in the file: the file and the digest get every byte once, in order.
TEST(PartialFileWriterTest, PiecesReachTheFileAndTheDigestInOrder) {
    fakes::TempFolder folder;
    const fs::path path = folder / "quorvelle-1.2.0.download";
    const std::string kept = "kept before";
    fakes::write_file(path, kept);
    std::string body;
    for (std::size_t i = 0; body.size() < (PartialFileWriter::kBlocks + 3) * PartialFileWriter::kBlockBytes; ++i)
        body += std::string(1 + (i * 7919) % 40000, static_cast<char>('a' + i % 26));

    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "from empty");
        RunningDigest digest;
        if (append)
            digest.update(kept);
        auto writer = PartialFileWriter::open(path, append, digest);
        ASSERT_TRUE(writer) << writer.error();
        for (std::size_t at = 0, i = 0; at < body.size(); ++i) {
            const std::size_t piece = std::min<std::size_t>(1 + (i * 104729) % 70000, body.size() - at);
            ASSERT_TRUE((*writer)->append(std::string_view(body).substr(at, piece)));
            at += piece;
        }
        EXPECT_TRUE((*writer)->finish());
        EXPECT_TRUE((*writer)->finish());
        const std::string whole = append ? kept + body : body;
        EXPECT_EQ(fakes::read_file(path), whole);
        EXPECT_EQ(digest.finish(), digest_of(whole));
    }
}

// A device that refuses the bytes: once the writer has needed a block back, appends are refused, and the
// end reports the failure too.
TEST(PartialFileWriterTest, AFailedWriteIsReported) {
    RunningDigest digest;
    auto writer = PartialFileWriter::open("/dev/full", false, digest);
    ASSERT_TRUE(writer) << writer.error();
    const std::string block(PartialFileWriter::kBlockBytes, 'x');
    bool accepted = true;
    for (std::size_t i = 0; i < 4 * PartialFileWriter::kBlocks && accepted; ++i)
        accepted = (*writer)->append(block);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE((*writer)->finish());

    EXPECT_FALSE(PartialFileWriter::open("/nonexistent-folder/x.download", false, digest));
}

}  // namespace
}  // namespace quorvelle::updates
