/*
 * Exercises the store's file operations on real files: replacing a target atomically, copying
 * durably, making private work and checkpoint folders, and checking a database file. Each test
 * builds its own TempFolder, so none sees another's files. Failures are injected by swapping one
 * function in a FileSteps value while the other steps stay the system's. The sweep of old work
 * folders and the damaged database need a whole Store, which is opened with a FakeRestoreJournal
 * and closed again before its files are examined.
 */
#include "store/file_replacement.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/folder_tree.h"
#include "store/database_backups.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

// The mask drops the file type bits, so a regular file with mode 0100600 compares equal to 0600;
// the setuid, setgid and sticky bits stay in and would show up as a difference. A failed stat
// fails the test but does not stop it.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

TEST(WriteFileAtomicallyTest, ReplacesTheTargetAndMakesAMissingFolder) {
    TempFolder temp;
    write_file(temp / "source.json", "new content");
    write_file(temp / "existing.json", "old content");
    ASSERT_TRUE(write_file_atomically(temp / "source.json", temp / "existing.json").has_value());
    EXPECT_EQ(read_file(temp / "existing.json"), "new content");
    ASSERT_TRUE(write_file_atomically(temp / "source.json", temp / "not/yet/there.json").has_value());
    EXPECT_EQ(read_file(temp / "not/yet/there.json"), "new content");
    EXPECT_EQ(read_file(temp / "source.json"), "new content");
    EXPECT_EQ(fakes::tree_of(temp.path()).size(), 5U);  // three files, two folders: no temporary left

    // A bare file name has an empty parent path, so the target names no folder. That case is
    // reported with a message of its own, not with an operating system error.
    EXPECT_EQ(write_file_atomically(temp / "source.json", "there.json").error(), "文件位置无效");
}

TEST(WriteFileAtomicallyTest, AFailedCopyOrMoveLeavesTheTargetAndNoTemporaryFile) {
    for (const bool copy_fails : {true, false}) {
        SCOPED_TRACE(copy_fails ? "copy" : "move");
        TempFolder temp;
        write_file(temp / "source.json", "new content");
        write_file(temp / "app/target.json", "old content");
        FileSteps steps = system_file_steps();
        const auto refuse = [](const fs::path&, const fs::path&) -> Result<> {
            return std::unexpected(std::string("No space left on device (os error 28)"));
        };
        if (copy_fails) {
            // The copy got halfway before it failed.
            steps.copy = [&](const fs::path& source, const fs::path& destination) {
                // The destination handed to this step has to be a temporary, not the target:
                // otherwise "new co" would replace the old content and the final comparison would
                // fail.
                write_file(destination, "new co");
                return refuse(source, destination);
            };
        } else {
            // The copy stays the system's here, so the temporary is already complete when the move
            // is refused and must still be removed.
            steps.replace = refuse;
        }
        auto written = write_file_atomically(temp / "source.json", temp / "app/target.json", steps);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), "No space left on device (os error 28)");
        // Each entry joins a file's name and its content, so this one comparison proves both that
        // the old bytes survived and that nothing was left beside them.
        EXPECT_EQ(fakes::tree_of(temp / "app"), std::set<std::string>{"target.json=old content"});
    }
}

TEST(CopyFileDurablyTest, TheCopyKeepsTheSourcesModificationTime) {
    TempFolder temp;
    write_file(temp / "source", "bytes");
    // Fifty hours back is far enough that a copy stamped with the current time could not pass by
    // accident.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(temp / "source", when);
    // The old content is longer than the five bytes copied over it, so a copy that did not
    // truncate would leave a visible tail.
    write_file(temp / "copy", "something longer to replace");
    ASSERT_TRUE(copy_file_durably(temp / "source", temp / "copy").has_value());
    EXPECT_EQ(read_file(temp / "copy"), "bytes");
    EXPECT_EQ(fs::last_write_time(temp / "copy"), when);
    EXPECT_EQ(mode_of(temp / "copy"), 0600U);
    EXPECT_FALSE(copy_file_durably(temp / "missing", temp / "copy").has_value());
}

TEST(WorkFolderTest, IsHiddenPrivateAndNamedByTwelveHexDigits) {
    TempFolder temp;
    auto folder = create_backup_work_folder(temp / "data/new");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(folder->parent_path(), temp / "data/new");
    EXPECT_TRUE(std::regex_match(folder->filename().string(), std::regex(R"(\.qvl-[0-9a-f]{12})")));
    EXPECT_EQ(mode_of(*folder), 0700U);
    auto other = create_backup_work_folder(temp / "data/new");
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(*other, *folder);

    // The message is a fixed explanation followed by the system's text and number, here 2 for a
    // missing folder.
    EXPECT_EQ(protect_backup_folder(temp / "absent").error(),
              "无法建立受保护的备份临时目录，请检查本机存储位置：No such file or directory (os error 2)");
}

TEST(WorkFolderTest, TheOpeningSweepsOnlyFoldersOlderThanTheProcess) {
    TempFolder temp;
    fakes::FakeRestoreJournal journal;
    auto killed = create_backup_work_folder(temp.path());
    auto current = create_backup_work_folder(temp.path());
    ASSERT_TRUE(killed && current);
    write_file(*killed / "profile.sqlite", "notes in the clear");
    // The time is set after profile.sqlite is written, because creating an entry in a folder
    // updates that folder's own modification time. The other work folder keeps its fresh time and
    // so counts as belonging to the running process.
    fs::last_write_time(*killed, process_start_time() - std::chrono::minutes(5));
    write_file(temp / ".qvl-notafolder", "a file of that name is not ours to remove");
    fs::last_write_time(temp / ".qvl-notafolder", process_start_time() - std::chrono::minutes(5));

    drop_store(testing::open_ok(temp.path(), journal));
    EXPECT_FALSE(fs::exists(*killed));
    EXPECT_TRUE(fs::is_directory(*current));
    EXPECT_TRUE(fs::exists(temp / ".qvl-notafolder"));
}

TEST(CheckpointFolderTest, TwoInTheSameMillisecondGetANumberBehind) {
    TempFolder temp;
    const auto now = std::chrono::system_clock::now();
    // Passing the same instant three times makes the name collision certain instead of leaving it
    // to the speed of the machine. With a first name ending in _042, the next two end in _042_2
    // and _042_3.
    auto first = create_checkpoint_folder(temp / "restore-records", now);
    auto second = create_checkpoint_folder(temp / "restore-records", now);
    auto third = create_checkpoint_folder(temp / "restore-records", now);
    ASSERT_TRUE(first && second && third);
    const std::string name = first->filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(恢复前_\d{8}_\d{6}_\d{3})"))) << name;
    EXPECT_EQ(second->filename().string(), name + "_2");
    EXPECT_EQ(third->filename().string(), name + "_3");
    EXPECT_EQ(mode_of(*first), 0700U);
}

TEST(QuickCheckDatabaseTest, PassesAFreshDatabaseAndRefusesADamagedCopy) {
    TempFolder temp;
    fakes::FakeRestoreJournal journal;
    {
        Store store = testing::open_ok(temp / "live", journal);
        testing::exec(store.connection(), "CREATE TABLE filler(x)");
        for (int i = 0; i < 200; ++i)
            testing::exec(store.connection(), "INSERT INTO filler VALUES (randomblob(500))");
        // The rows must be in the main file before it is read as plain bytes below; in WAL mode
        // some of them could still sit in the separate log.
        leave_wal_mode(store);
    }
    EXPECT_TRUE(quick_check_database(temp / "live/tivelark.db").has_value());

    // A page in the middle overwritten: the header still says SQLite, the tree does not hold.
    std::string bytes = read_file(temp / "live/tivelark.db");
    // 200 rows of 500 random bytes make about 100,000 bytes, so the overwritten range from 8192 up
    // to 40000 lies well inside the file and leaves its start intact.
    ASSERT_GT(bytes.size(), 40000U);
    for (std::size_t i = 8192; i < 40000; ++i)
        bytes[i] = static_cast<char>(i * 7);
    write_file(temp / "damaged.db", bytes);
    auto checked = quick_check_database(temp / "damaged.db");
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, StoreError::Kind::InvalidBackup);
    EXPECT_TRUE(store_error_text(checked.error()).starts_with("备份文件无效：数据库快速检查失败："))
        << store_error_text(checked.error());
}

}  // namespace
}  // namespace quorvelle::store
