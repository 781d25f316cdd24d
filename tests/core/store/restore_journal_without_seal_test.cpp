/*
 * Checks the restore journal that cannot read sealed records: it refuses to replay a pending one,
 * yet can undo file changes handed to it directly. The first test follows the refusal through
 * open_storage, which must stop before it touches the data. The rollback tests give a list of
 * changes in the order they were made and examine the files after the walk back.
 */
#include "store/restore_journal_without_seal.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "store/storage.h"

namespace quorvelle::migration {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(RestoreJournalWithoutSealTest, APendingRestoreStopsTheOpeningAndStaysPending) {
    TempFolder temp;
    const store::RestoreJournalWithoutSeal journal;
    const fs::path marker = temp / "migration-pending.sealed";
    write_file(marker, "sealed bytes");

    auto read = journal.replay_migration_journal(marker);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "无法解开恢复记录（此版本尚不能读取加密的恢复记录）：" + marker.string());

    // The opening finds the marker in its folder by itself and passes the journal's refusal on,
    // with the prefix for an invalid backup in front.
    auto store = store::open_storage(temp.path(), journal);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store::store_error_text(store.error()), "备份文件无效：" + read.error());
    // Nothing is opened or created over the data the restore left half changed.
    EXPECT_EQ(read_file(marker), "sealed bytes");
    EXPECT_FALSE(fs::exists(temp / "tivelark.db"));
}

TEST(RestoreJournalWithoutSealTest, RollbackUndoesTheChangesLastFirst) {
    TempFolder temp;
    const store::RestoreJournalWithoutSeal journal;
    write_file(temp / "settings.json", "after");
    write_file(temp / "added.txt", "new");
    // The same target twice: only the earliest `before` may survive.
    const std::vector<FileChange> changes{
        {temp / "settings.json", bytes("original"), bytes("middle")},
        {temp / "settings.json", bytes("middle"), bytes("after")},
        {temp / "added.txt", std::nullopt, bytes("new")},
        {temp / "never-written.txt", std::nullopt, bytes("x")},
        {temp / "gone/inner.txt", bytes("restored"), {}},
    };

    // Going backwards, settings.json becomes "middle" and then "original"; going forwards it would
    // end as "middle". A change without earlier bytes means the file did not exist, so undoing it
    // deletes the file, and one that is already absent counts as undone. The missing folder of
    // inner.txt is created on the way.
    ASSERT_TRUE(journal.rollback_file_changes(changes).has_value());
    EXPECT_EQ(read_file(temp / "settings.json"), "original");
    EXPECT_FALSE(fs::exists(temp / "added.txt"));
    EXPECT_FALSE(fs::exists(temp / "never-written.txt"));
    EXPECT_EQ(read_file(temp / "gone/inner.txt"), "restored");
}

TEST(RestoreJournalWithoutSealTest, RollbackStopsAtTheFirstFailure) {
    TempFolder temp;
    const store::RestoreJournalWithoutSeal journal;
    write_file(temp / "first.txt", "changed");
    // Undoing the second change means removing "busy", and the child inside makes that removal
    // fail.
    fs::create_directories(temp / "busy/child");
    const std::vector<FileChange> changes{
        {temp / "first.txt", bytes("original"), bytes("changed")},
        {temp / "busy", std::nullopt, {}},
    };

    auto undone = journal.rollback_file_changes(changes);
    ASSERT_FALSE(undone.has_value());
    EXPECT_FALSE(undone.error().empty());
    // The walk goes from the last change; the earlier one is left as it was.
    EXPECT_EQ(read_file(temp / "first.txt"), "changed");
    EXPECT_TRUE(fs::is_directory(temp / "busy/child"));
}

}  // namespace
}  // namespace quorvelle::migration
