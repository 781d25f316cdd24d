/*
 * Checks the making, spacing, pruning, listing and sweeping of database copies in a store's
 * backups folder. The fixture opens a real store in a temporary folder, adds rows through its
 * connection and then calls the backup functions; the listing and sweeping tests need no store and
 * use small text files under backup names. Age drives the rules for spacing, pruning and sweeping,
 * so the tests set modification times instead of waiting. The prefix tivelark-auto- tells
 * automatic copies from manual ones.
 */
#include "store/database_backups.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>


#include "core/store/store_test_support.h"
#include "fakes/folder_tree.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using fakes::FakeRestoreJournal;
using fakes::mode_of;
using fakes::TempFolder;
using fakes::write_file;
using testing::exec;
using testing::int_of;
using testing::open_ok;

// The system clock and the file clock may count from different epochs, so the instant is
// converted. The file must exist already, as last_write_time throws otherwise.
void set_modified(const fs::path& file, Clock::time_point instant) {
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(instant));
}

std::vector<std::string> names(const std::vector<BackupEntry>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list)
        out.push_back(entry.file_name);
    return out;
}

// A missing backups folder gives an empty set, since directory_iterator would throw on it. A test
// that has to tell missing from empty must check the folder itself.
std::set<std::string> backup_files(const fs::path& folder) {
    std::set<std::string> files;
    if (fs::exists(folder / "backups")) {
        for (const auto& entry : fs::directory_iterator(folder / "backups"))
            files.insert(entry.path().filename().string());
    }
    return files;
}

class DatabaseBackupsTest : public ::testing::Test {
  protected:
    void add_todo(std::string_view id) {
        exec(store.connection(),
             fmt::format("INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,"
                         "sort_order,priority,category_id) VALUES ('{}','t',0,'c',0,'',0,0,'l')",
                         id));
    }
    std::vector<std::string> automatic_files() {
        std::vector<std::string> files;
        for (const auto& name : backup_files(temp.path()))
            if (name.starts_with("tivelark-auto-"))
                files.push_back(name);
        return files;
    }

    // Members are destroyed in reverse order: the store goes before the journal and the folder it
    // was opened with, so it has to stay last.
    TempFolder temp;
    FakeRestoreJournal journal;
    Store store = open_ok(temp.path(), journal);
};

TEST_F(DatabaseBackupsTest, ACopyIsACompleteDatabaseNamedByItsTime) {
    add_todo("t1");
    auto manual = create_manual_backup(store);
    ASSERT_TRUE(manual.has_value()) << store_error_text(manual.error());
    auto automatic = create_database_backup(store, true);
    ASSERT_TRUE(automatic.has_value());

    const std::string manual_name = manual->filename().string();
    const std::string automatic_name = automatic->filename().string();
    EXPECT_EQ(manual->parent_path(), temp / "backups");
    // The digit after the dash is the start of the year, which sets a manual name apart from an
    // automatic one. The length check then pins the date and time pattern to 31 characters without
    // depending on the clock.
    EXPECT_TRUE(manual_name.starts_with("tivelark-2")) << manual_name;
    EXPECT_EQ(manual_name.size(), std::string("tivelark-20250101-120000-123.db").size()) << manual_name;
    EXPECT_TRUE(automatic_name.starts_with("tivelark-auto-")) << automatic_name;
    EXPECT_EQ(backup_files(temp.path()), (std::set<std::string>{manual_name, automatic_name}));

    // The row sat in the WAL; the copy holds it all the same.
    auto copy = Connection::open(*manual, false);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(int_of(*copy, "SELECT COUNT(*) FROM todos"), 1);
    EXPECT_EQ(testing::text_of(*copy, "PRAGMA quick_check"), "ok");
}

TEST_F(DatabaseBackupsTest, AStoreWithoutUserDataIsNotBackedUp) {
    // A fresh store's default note: "便签" with no content.
    exec(store.connection(),
         "INSERT INTO "
         "categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
         "float_height,is_float_pinned,is_archived) VALUES ('n','便签',0,0,'  ','t','t',0,300,340,0,0),"
         "('l','待办',1,1,'','t','t',0,300,340,0,0)");
    exec(store.connection(), "INSERT INTO legacy_notes VALUES ('o',' ','','t','t',0)");
    auto made = auto_backup_before_save(store);
    ASSERT_TRUE(made.has_value());
    // The outer result says that nothing failed, the inner one that no copy was made. The folder
    // must not appear either when no copy is due.
    EXPECT_FALSE(made->has_value());
    EXPECT_FALSE(fs::exists(temp / "backups"));
}

TEST_F(DatabaseBackupsTest, AtMostOneAutomaticCopyPerSixHours) {
    add_todo("t1");
    auto first = auto_backup_before_save(store);
    ASSERT_TRUE(first.has_value() && first->has_value());
    auto second = auto_backup_before_save(store);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(automatic_files().size(), 1u);

    // 21600 seconds are six hours. The clock does not stand still until the next call reads it, so
    // the copy is then at least six hours old and another one is due.
    set_modified(**first, Clock::now() - std::chrono::seconds(21600));
    auto third = auto_backup_before_save(store);
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(third->has_value());
    EXPECT_EQ(automatic_files().size(), 2u);
}

TEST_F(DatabaseBackupsTest, ACopyFromTheFutureDoesNotHoldBackTheNext) {
    add_todo("t1");
    write_file(temp / "backups/tivelark-auto-20991231-000000-000.db", "x");
    // Its age is minus two hours, which a plain test for less than six hours would take for a
    // recent copy and so skip the backup.
    set_modified(temp / "backups/tivelark-auto-20991231-000000-000.db", Clock::now() + std::chrono::hours(2));
    auto made = auto_backup_before_save(store);
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(made->has_value());
}

TEST_F(DatabaseBackupsTest, KeepsTheEightNewestAutomaticCopiesAndEveryManualOne) {
    add_todo("t1");
    const auto now = Clock::now();
    std::vector<std::string> old;
    // Ages run from 15 hours for i = 0 down to 8 hours for i = 7. All are past six hours, so a new
    // copy is made; it is the ninth, and the oldest has to go.
    for (int i = 0; i < 8; ++i) {
        const std::string name = fmt::format("tivelark-auto-2024010{}-000000-000.db", i + 1);
        write_file(temp / "backups" / name, "old");
        // Seven hours and more ago; the oldest is the first.
        set_modified(temp / "backups" / name, now - std::chrono::hours(7 + 8 - i));
        old.push_back(name);
    }
    // At 100 hours both are older than the automatic copies here, so pruning by age alone would
    // remove them first. The second name shows that a manual copy needs no time in its name to be
    // kept.
    for (const char* manual : {"tivelark-20240101-000000-000.db", "tivelark-renamed-by-hand.db"}) {
        write_file(temp / "backups" / manual, "manual");
        set_modified(temp / "backups" / manual, now - std::chrono::hours(100));
    }

    auto made = auto_backup_before_save(store);
    ASSERT_TRUE(made.has_value() && made->has_value());
    const auto files = backup_files(temp.path());
    EXPECT_FALSE(files.contains(old[0]));
    for (std::size_t i = 1; i < old.size(); ++i)
        EXPECT_TRUE(files.contains(old[i])) << old[i];
    EXPECT_TRUE(files.contains((*made)->filename().string()));
    EXPECT_TRUE(files.contains("tivelark-20240101-000000-000.db"));
    EXPECT_TRUE(files.contains("tivelark-renamed-by-hand.db"));
    EXPECT_EQ(automatic_files().size(), 8u);
}

TEST(BackupListTest, AMissingFolderIsAnEmptyList) {
    TempFolder temp;
    auto list = list_auto_backups(temp.path());
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
}

// Sets a zone with daylight saving for one test and restores the previous one.
class ScopedZone {
  public:
    // The old value is copied into a string because setenv may overwrite the storage getenv points
    // to. The call to tzset makes the C library pick up the new zone.
    explicit ScopedZone(const char* zone) {
        if (const char* previous = std::getenv("TZ"))
            previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        // A TZ that was not set before is removed again, since the C library does not treat an
        // empty value as unset.
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> previous_;
};

TEST(BackupListTest, NewestFirstByInstantAcrossAnOffsetChangeWithUnreadableTimesLast) {
    // Without the zone files the C library cannot apply the daylight saving rules and the expected
    // offsets would not appear, so the test is skipped rather than failed.
    if (!fs::exists("/usr/share/zoneinfo/America/New_York"))
        GTEST_SKIP() << "no time zone data";
    ScopedZone zone("America/New_York");
    TempFolder temp;
    // 01:30 daylight time comes before 01:10 standard time on the night the clocks go back, though its local
    // text sorts after it.
    const auto daylight = Clock::from_time_t(1730611800);  // 2024-11-03T01:30:00-04:00
    const auto standard = Clock::from_time_t(1730614200);  // 2024-11-03T01:10:00-05:00
    write_file(temp / "backups/tivelark-auto-a.db", "a");
    write_file(temp / "backups/tivelark-auto-b.db", "b");
    write_file(temp / "backups/tivelark-c.db", "c");
    write_file(temp / "backups/notes.txt", "not a backup");
    set_modified(temp / "backups/tivelark-auto-a.db", daylight);
    set_modified(temp / "backups/tivelark-auto-b.db", standard);
    set_modified(temp / "backups/tivelark-c.db", standard - std::chrono::hours(30));
    // A link to nothing: its time cannot be read.
    fs::create_symlink(temp / "gone.db", temp / "backups/tivelark-auto-z.db");

    auto list = list_auto_backups(temp.path());
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(names(*list), (std::vector<std::string>{"tivelark-auto-b.db", "tivelark-auto-a.db",
                                                      "tivelark-c.db", "tivelark-auto-z.db"}));
    EXPECT_EQ((*list)[0].modified, "2024-11-03T01:10:00-05:00");
    EXPECT_EQ((*list)[1].modified, "2024-11-03T01:30:00-04:00");
    EXPECT_TRUE((*list)[0].automatic);
    EXPECT_FALSE((*list)[2].automatic);
    // The dangling link is listed last instead of being dropped or failing the whole list: it has
    // no instant to sort by, yet its text is still filled.
    EXPECT_FALSE((*list)[3].modified_at.has_value());
    EXPECT_FALSE((*list)[3].modified.empty());
}

TEST_F(DatabaseBackupsTest, TheFolderAndTheCopiesArePrivate) {
    add_todo("t1");
    const mode_t saved = ::umask(0);
    auto manual = create_manual_backup(store);
    ::umask(saved);
    ASSERT_TRUE(manual.has_value()) << store_error_text(manual.error());
    EXPECT_EQ(mode_of(temp / "backups"), 0700u);
    EXPECT_EQ(mode_of(*manual), 0600u);
}

// A copy cut short by a kill stays as ".tmp-…" in "backups"; the start-up sweeps those older than the
// running process, in every store folder of the data home, and leaves younger ones to their writer.
TEST(BackupLeftoversTest, OnlyCopiesOlderThanTheProcessAreSwept) {
    TempFolder home;
    const std::string id(64, 'c');
    const std::vector<std::string> folders = {"backups", "session-locked/backups",
                                              "profiles/" + id + "/backups"};
    // Plays the part of the process start. The files dated an hour back lie before it, those
    // written just now after it.
    const auto started = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const auto& folder : folders) {
        write_file(
            home / folder / ".tmp-tivelark-20250101-120000-000.db-1b4e28ba-2fa1-11d2-883f-0016d3cca427",
            "cut");
        set_modified(
            home / folder / ".tmp-tivelark-20250101-120000-000.db-1b4e28ba-2fa1-11d2-883f-0016d3cca427",
            Clock::now() - std::chrono::hours(1));
        write_file(home / folder / ".tmp-tivelark-20250101-130000-000.db-young", "being written");
        // As old as the swept leftover but without the .tmp- prefix: age alone must not remove a
        // finished copy.
        write_file(home / folder / "tivelark-20250101-120000-000.db", "kept");
        set_modified(home / folder / "tivelark-20250101-120000-000.db", Clock::now() - std::chrono::hours(1));
    }
    sweep_backup_leftovers(home.path(), started);
    for (const auto& folder : folders) {
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(home / folder))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{".tmp-tivelark-20250101-130000-000.db-young",
                                               "tivelark-20250101-120000-000.db"}))
            << folder;
    }
    // The sweep above got a start time chosen by the test, so the real one is checked by its
    // range: in the past on the file clock, and within the last day.
    EXPECT_LT(process_start_time(), fs::file_time_type::clock::now());
    EXPECT_GT(process_start_time(), fs::file_time_type::clock::now() - std::chrono::hours(24));
}

}  // namespace
}  // namespace quorvelle::store
