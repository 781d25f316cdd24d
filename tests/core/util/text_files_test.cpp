#include "util/text_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "fakes/temp_folder.h"

namespace quorvelle::util {
namespace {

namespace fs = std::filesystem;

enum class Entry { file, link_to_file, missing };
enum class Outcome { content, none, refused };

struct ReadCase {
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
    if (c.entry == Entry::link_to_file)
        fs::create_symlink(folder / "target", path);

    auto read = read_file_if_present(path, c.link);
    if (c.outcome == Outcome::refused) {
        ASSERT_FALSE(read);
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
    EXPECT_FALSE(write_all(fd, content));
    ::close(fd);
    EXPECT_EQ(fakes::read_file(path), content);

    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(write_all(reader, "x"), std::errc::bad_file_descriptor);
    ::close(reader);
}

}  // namespace
}  // namespace quorvelle::util
