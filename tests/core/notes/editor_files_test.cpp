/*
 * Exercises the file-name helpers and the on-disk copies behind opening, saving and cleaning up
 * attachments. Disk tests build a throwaway folder, make one call and then check both what changed
 * and what had to stay. Name tests are tables run through the same call, so a new rule needs only
 * a new row. Two tests alter process-wide settings (signal handling, file size limit, umask) and
 * put them back before their first fatal assertion, because a failed ASSERT returns from the test
 * at once.
 */
#include "notes/editor_files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::notes {
namespace {

namespace fs = std::filesystem;

TEST(OpenedCopiesTest, ReleasingDeletesEachCopyAndItsFolderWhenEmpty) {
    fakes::TempFolder root;
    fakes::write_file(root / "a" / "report.pdf", "pdf");
    fakes::write_file(root / "b" / "photo.png", "png");
    // A file the copies object was never told about: it must keep folder b alive although
    // photo.png beside it is deleted.
    fakes::write_file(root / "b" / "kept.txt", "not ours");
    {
        // The inner block ends the object's lifetime, so the deletion has already happened when
        // the expectations below run.
        OpenedCopies copies;
        copies.add(root / "a" / "report.pdf");
        copies.add(root / "b" / "photo.png");
        copies.add(root / "c" / "gone.txt");  // already removed by the user
    }
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_FALSE(fs::exists(root / "b" / "photo.png"));
    EXPECT_TRUE(fs::exists(root / "b" / "kept.txt"));
}

TEST(EditorFileNamesTest, StemsLoseOnlyWhatAFileNameCannotHold) {
    // Order matters in the length rows. With 99 a's then ":::bc", the colons go before the cut at
    // 100 characters, leaving room for b; cutting first would lose it. With 99 a's then " . b",
    // the cut leaves a trailing blank, so trimming must follow it and 99 characters remain. Some
    // literals are split in two because a hex escape would otherwise swallow a following letter
    // such as b or c.
    const struct {
        std::string stored;
        std::string stem;
    } cases[] = {
        {"report.pdf", "report"},
        {"archive.tar.gz", "archive.tar"},
        {".bashrc", "bashrc"},  // a leading dot alone starts no extension; trimming removes it
        {"a\"b<c>d:e|f?g*h\\i.txt", "abcdefghi"},
        {"tab\there\x01\x7f.txt", "tabhere"},
        {"c1\xc2\x85" "control.txt", "c1control"},
        {" . .. .txt", ""},
        {"  spaced name .txt", "spaced name"},
        {"图片 一.png", "图片 一"},
        {std::string(300, 'a') + ".txt", std::string(100, 'a')},
        {std::string(99, 'a') + ":::" + "bc.txt", std::string(99, 'a') + "b"},
        {std::string(99, 'a') + " . " + "b.txt", std::string(99, 'a')},
        {"bad\xff" "byte.txt", "bad\xef\xbf\xbd" "byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_file_stem(file_stem_of(c.stored)), c.stem) << c.stored;
    // Extensions come back in lower case and without the dot; a name whose only dot is the leading
    // one has none.
    EXPECT_EQ(file_extension_of("Report.PDF"), "pdf");
    EXPECT_EQ(file_extension_of(".bashrc"), "");
    EXPECT_EQ(file_extension_of("noext"), "");
}

TEST(EditorFileNamesTest, PicturesProposeTheirCleanedStem) {
    // The folder part is dropped at either slash, the stem is cleaned and the given extension is
    // put on, whatever the stored one was: "c:\x\照片.jpeg" with "jpg" gives "照片.jpg". When cleaning
    // leaves nothing, the stem becomes "图片".
    const struct {
        std::string stored, extension, proposal;
    } cases[] = {
        {"a/ 图.PNG", "png", "图.png"},
        {"c:\\x\\照片.jpeg", "jpg", "照片.jpg"},
        {" . .. ", "png", "图片.png"},
        {"", "webp", "图片.webp"},
        {"dir/", "png", "图片.png"},
        {"dir/..", "png", "图片.png"},
        {"<>.png", "png", "图片.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proposed_picture_name(c.stored, c.extension), c.proposal) << c.stored;
    const struct {
        std::string chosen, expected;
        // With alias set, "jpeg" also passes for "jpg"; without it, only letter case may differ. A
        // name that is just ".pdf" has no extension to keep, and one with an invalid UTF-8 byte is
        // refused even though its bytes equal the expected ones.
        bool alias, keeps;
    } extensions[] = {
        {"a.jpeg", "jpg", true, true}, {"a.JPG", "jpg", true, true},  {"a.png", "jpg", true, false},
        {"a.jpeg", "jpg", false, false}, {"a.JPEG", "jpeg", false, true}, {"a", "pdf", false, false},
        {".pdf", "pdf", false, false},   {"a.pd\xff", "pd\xff", false, false},
    };
    for (const auto& c : extensions)
        EXPECT_EQ(keeps_extension(c.chosen, c.expected, c.alias), c.keeps) << c.chosen;
}

// Reads in binary so the bytes compare exactly. A file that cannot be opened yields an empty
// string, the same as an empty file.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Looks for the temporary file's name prefix directly inside the folder, not in subfolders. The
// folder must exist, since the iterator throws otherwise.
bool has_part_file(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".quorvelle-"))
            return true;
    return false;
}

TEST(ChosenCopyTest, ReplacesTheTargetOnlyWhenTheNewContentIsComplete) {
    fakes::TempFolder root;
    fakes::write_file(root / "old.bin", "old content");
    // Far larger than the 4096-byte limit set below, so the same data succeeds here and cannot fit
    // there.
    const std::vector<std::uint8_t> bytes(200000, 0x5a);
    ASSERT_TRUE(write_chosen_copy(root / "old.bin", bytes, "open {}", "write {}"));
    EXPECT_EQ(fs::file_size(root / "old.bin"), 200000u);
    EXPECT_FALSE(has_part_file(root.path()));

    // A write cut short by the file size limit leaves the old file and no temporary file.
    fakes::write_file(root / "old.bin", "old content");
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write return an error that the code under test can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto failed = write_chosen_copy(root / "old.bin", bytes, "open {}", "write {}");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(failed);
    // The system's error text takes the place of {} in the template passed for the stage that
    // failed.
    EXPECT_TRUE(failed.error().starts_with("write File too large")) << failed.error();
    EXPECT_EQ(contents(root / "old.bin"), "old content");
    EXPECT_FALSE(has_part_file(root.path()));

    // A target that cannot be replaced (a folder with content) stays, and so does nothing else.
    fakes::write_file(root / "taken" / "inside.txt", "x");
    // A file cannot be renamed over a folder with content, and that failure is reported through
    // the write text, not the open one.
    auto moved = write_chosen_copy(root / "taken", bytes, "open {}", "write {}");
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("write ")) << moved.error();
    EXPECT_TRUE(fs::exists(root / "taken" / "inside.txt"));
    EXPECT_FALSE(has_part_file(root.path()));

    // No temporary file in a missing folder: the open-failure text.
    auto unopened = write_chosen_copy(root / "missing" / "a.bin", bytes, "open {}", "write {}");
    ASSERT_FALSE(unopened);
    EXPECT_EQ(unopened.error(), "open No such file or directory (os error 2)");
}

TEST(OpenedCopySweepTest, RemovesOnlyOurLeftoverFoldersWithoutFollowingLinks) {
    fakes::TempFolder root;
    fakes::TempFolder elsewhere;
    fakes::write_file(elsewhere / "keep.txt", "not ours");
    // The sweep recognises a folder by its prefix plus 32 hex digits.
    const std::string ours = "Quorvelle-attachment-0123456789abcdef0123456789abcdef";
    fakes::write_file(root / ours / "Quorvelle-a.pdf", "copy");
    // A link inside a folder that will be swept: the link itself must go, while keep.txt behind it
    // must survive the recursive delete.
    fs::create_directory_symlink(elsewhere.path(), root / ours / "link");
    // Here the link itself bears a matching name. It is neither followed nor removed, because only
    // real folders count as leftovers.
    fs::create_directory_symlink(elsewhere.path(), root / "Quorvelle-attachment-ffffffffffffffffffffffffffffffff");
    // The right prefix with the wrong tail is not enough to be deleted.
    fakes::write_file(root / "Quorvelle-attachment-short" / "x", "x");
    fakes::write_file(root / "other" / "x", "x");
    sweep_opened_copies(root.path());
    EXPECT_FALSE(fs::exists(root / ours));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "Quorvelle-attachment-ffffffffffffffffffffffffffffffff"));
    EXPECT_TRUE(fs::exists(root / "Quorvelle-attachment-short" / "x"));
    EXPECT_TRUE(fs::exists(root / "other" / "x"));
}

TEST(OpenedCopySweepTest, CopyFoldersArePrivate) {
    fakes::TempFolder root;
    // With no umask, the modes found on disk are the ones the code asked for. A strict umask such
    // as 077 would turn a requested 0666 into 0600 and hide the mistake.
    const ::mode_t previous = ::umask(0);
    auto copy = write_opened_copy(root.path(), {"name.pdf", "pdf", 3, {1, 2, 3}});
    ::umask(previous);
    ASSERT_TRUE(copy) << copy.error();
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(copy->c_str(), &file), 0);
    ASSERT_EQ(::stat(copy->parent_path().c_str(), &folder), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(copy->filename(), "Quorvelle-name.pdf");
    remove_opened_copy(*copy);
    // An empty root shows that removing the copy took its private folder along.
    EXPECT_TRUE(fs::is_empty(root.path()));
    // An empty stored name becomes "附件".
    auto unnamed = write_opened_copy(root.path(), {"", "txt", 1, {1}});
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->filename(), "Quorvelle-附件.txt");
}

}  // namespace
}  // namespace quorvelle::notes
