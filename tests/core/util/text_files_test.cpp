/*
 * Checks reading and writing whole files through the real file system, and the UTF-8 helpers on
 * in-memory text. The parameterized cases combine the kind of directory entry with the rule for a
 * final symbolic link; each creates its own temporary folder. Failures are compared as system
 * error codes, so callers can tell a missing file from a refused link.
 */
#include "util/text_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fakes/temp_folder.h"

namespace quorvelle::util {
namespace {

namespace fs = std::filesystem;

enum class Entry { file, link_to_file, missing };
// none is a successful read that found no file, whereas refused is an error.
enum class Outcome { content, none, refused };

struct ReadCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Entry entry;
    FinalLink link;
    Outcome outcome;
};

class ReadFileIfPresentTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFileIfPresentTest, ReadsOrRefusesTheEntry) {
    const ReadCase& c = GetParam();
    fakes::TempFolder folder;
    // Larger than one read so that the whole file, not its first block, comes back.
    const std::string content = std::string(5000, 'x') + " 标记\n";
    fakes::write_file(folder / "target", content);
    const fs::path path = folder / "entry";
    if (c.entry == Entry::file)
        fakes::write_file(path, content);
    // The target exists in every case, so a refusal is due to the link itself and not to a
    // dangling one.
    if (c.entry == Entry::link_to_file)
        fs::create_symlink(folder / "target", path);

    auto read = read_file_if_present(path, c.link);
    if (c.outcome == Outcome::refused) {
        ASSERT_FALSE(read);
        // This is ELOOP, the code that open() gives for a final link under O_NOFOLLOW.
        // read_whole_file() must refuse the same entry.
        EXPECT_EQ(read.error(), std::errc::too_many_symbolic_link_levels);
        EXPECT_FALSE(read_whole_file(path, c.link));
        return;
    }
    ASSERT_TRUE(read) << read.error().message();
    if (c.outcome == Outcome::content)
        EXPECT_EQ(*read, content);
    else
        EXPECT_EQ(*read, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReadFileIfPresentTest,
    ::testing::Values(ReadCase{"file_followed", Entry::file, FinalLink::follow, Outcome::content},
                      ReadCase{"file_refusing_links", Entry::file, FinalLink::refuse, Outcome::content},
                      ReadCase{"link_followed", Entry::link_to_file, FinalLink::follow, Outcome::content},
                      ReadCase{"link_refused", Entry::link_to_file, FinalLink::refuse, Outcome::refused},
                      ReadCase{"missing", Entry::missing, FinalLink::follow, Outcome::none},
                      ReadCase{"missing_refusing_links", Entry::missing, FinalLink::refuse, Outcome::none}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike read_file_if_present(), this function reports a missing file as an error.
TEST(ReadWholeFileTest, MissingFileKeepsTheSystemCode) {
    fakes::TempFolder folder;
    auto read = read_whole_file(folder / "absent");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), std::errc::no_such_file_or_directory);
}

TEST(WriteAllTest, WritesEveryByteAndReportsAClosedDescriptor) {
    fakes::TempFolder folder;
    const fs::path path = folder / "out";
    const std::string content = std::string(200000, 'y') + "尾";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // write_all() returns an error code, so false means that everything was written.
    EXPECT_FALSE(write_all(fd, content));
    ::close(fd);
    EXPECT_EQ(fakes::read_file(path), content);

    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The descriptor is open, but only for reading, and write() reports that as EBADF.
    EXPECT_EQ(write_all(reader, "x"), std::errc::bad_file_descriptor);
    ::close(reader);
}

}  // namespace
}  // namespace quorvelle::util

namespace quorvelle::util {
namespace {

// Long ASCII runs are checked a word at a time: a sequence anywhere in a long text is judged as alone.
TEST(Utf8Test, ASequenceIsJudgedAloneWhereverItStandsInLongAsciiText) {
    // The invalid entries include an overlong form (C0 AF), a surrogate (ED A0 80) and a value
    // above U+10FFFF (F4 90 80 80). NUL is valid text, and is built with a length because a plain
    // literal would give an empty string.
    const std::vector<std::pair<std::string, bool>> sequences = {
        {"\xC3\xA9", true},          {"\xE4\xB8\xAD", true},     {"\xF0\x9F\x98\x80", true},
        {"\xFF", false},             {"\xC3", false},            {"\x80", false},
        {"\xC0\xAF", false},         {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false},
        {"\xE4\xB8", false},         {std::string(1, '\0'), true}, {"\x7F", true},
    };
    for (const auto& [sequence, valid] : sequences) {
        ASSERT_EQ(is_valid_utf8(sequence), valid) << "alone";
        // Offsets 0 to 20 put the sequence at every position within an eight-byte word, including
        // across a word boundary, with 20 ASCII bytes around it in total.
        for (std::size_t at = 0; at <= 20; ++at) {
            std::string text(at, 'a');
            text += sequence;
            text += std::string(20 - at, 'b');
            EXPECT_EQ(is_valid_utf8(text), valid) << "at " << at << " of " << text.size();
        }
        // At the very end of a long text, cut after its first byte.
        if (sequence.size() > 1) {
            // Sixteen ASCII bytes fill whole words, so the lone first byte is left for the end of
            // the text, where its missing continuation must be noticed.
            EXPECT_FALSE(is_valid_utf8(std::string(16, 'a') + sequence.substr(0, 1)));
        }
    }
    // The bad byte stands at index 17, inside a word. It alone becomes the three bytes of U+FFFD,
    // so 27 bytes grow to 29 and the ASCII on both sides stays as it was.
    EXPECT_EQ(lossy_utf8(std::string(17, 'a') + "\xFF" + std::string(9, 'b')),
              std::string(17, 'a') + "\xEF\xBF\xBD" + std::string(9, 'b'));
}

}  // namespace
}  // namespace quorvelle::util
