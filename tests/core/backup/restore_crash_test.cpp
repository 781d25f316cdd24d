// Restores killed at every step of the replacement: the next opening of the store finds either the
// data and device files as they were, or, once the restore has settled, the restored ones.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "backup/database_application.h"
#include "core/backup/restore_fixture.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::MachineSealing;

// Exit codes for a child that outlives its kill point: 7 when the restore succeeded, 8 when it
// returned an error. The setup steps in the child use 3, 4 and 5, so the code printed by the
// parent's assertion tells how far the child came.
constexpr int kFinishedCode = 7;
constexpr int kFailedCode = 8;
const std::string kOwner(64, 'b');

// Where the child dies: the `occurrence`-th time the restore reaches `step`. With `fail_first` the
// restore first fails there, so that the kill lands inside the rollback.
struct KillPoint {
    // Becomes the test name's suffix, so it has to be unique in the list and made of letters and
    // digits.
    std::string name;
    // Ignored for the kill when `rollback_file_step` is set, but expected_after() still reads it;
    // the `{}` in those entries must therefore not equal `pending_removed`.
    RestoreStep step;
    int occurrence = 1;
    // The error is returned each time this step is reached, and it is checked before the kill, so
    // `step` has to name a different one.
    std::optional<RestoreStep> fail_first;
    // Inside the rollback's file walk instead: after the `occurrence`-th "copy" (temporary file
    // written), "replace" (renamed over the target) or "remove".
    std::string rollback_file_step;
};

enum class Expect { as_before, restored };

// Removing the pending journal is the point of no return. A kill one step earlier, at
// `log_checkpointed`, still has to lead back to the old state, and so does every kill inside a
// rollback, `rollback_pending_removed` included.
Expect expected_after(const KillPoint& point) {
    return point.step == RestoreStep::pending_removed ? Expect::restored : Expect::as_before;
}

class RestoreCrashTest : public ::testing::TestWithParam<KillPoint> {
  protected:
    void SetUp() override {
        fs::create_directories(app_data);
        fakes::write_file(app_data / "calendar-bounds.json", R"({"x":1,"y":2,"width":300,"height":200})");
        fakes::write_file(app_data / "shortcuts.json", R"({"bindings":{"showPanel":"Ctrl+Alt+Q"}})");
        {
            // The inner scope ends the store's life before the test forks: an SQLite connection
            // must not be carried into a child process, and parent and child each open their own.
            store::Store live = store::testing::open_ok(data, journal);
            store::testing::exec(live.connection(),
                                 "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,"
                                 "is_floating,float_width,float_height,is_float_pinned,is_archived,tag_ids_json,"
                                 "title_references_json) VALUES('live-list','本机清单',1,0,'','c','u',0,300,340,0,0,'[]','[]');"
                                 R"(INSERT OR REPLACE INTO app_settings(id,json) VALUES(1,'{"theme":"dark"}'))");
            before = store::testing::database_dump(live.connection());
        }
        // Taken after the store has been opened once, so anything that opening leaves in the
        // folder counts as part of the old state.
        files_before = device_files();

        // The backup: its rows and enough picture bytes for the database copy to take several steps.
        const fs::path source = temp / "source";
        {
            store::Store made = store::testing::open_ok(source, journal);
            // The blob alone fills about 366 pages of 4096 bytes. The kill at the second
            // `database_copying` needs a copy of at least two steps; with a much smaller blob the
            // child could finish instead of being killed.
            store::testing::exec(made.connection(), std::string(testing::kBackupRows) +
                                                        "INSERT INTO note_attachments VALUES ('img','note','a.png',"
                                                        "'image/png',4,10,10,randomblob(1500000),'c')");
            // Only the main database file is packed below, so rows still sitting in a write-ahead
            // log would be missing from the archive.
            store::leave_wal_mode(made);
        }
        fakes::write_file(source / "preferences.json",
                          Json{{"settings", {{"theme", "light"}}}, {"device", testing::device_record()}}.dump());
        Manifest manifest;
        manifest.owner = kOwner;
        manifest.exported_at = "2025-03-01T10:20:30+08:00";
        manifest.app_version = "1.1.1";
        manifest.selection = {.data = true, .settings = true};
        manifest.counts = {{"todos", 1}, {"notes", 1}, {"lists", 1}, {"images", 1}};
        auto packed = pack_backup_archive(archive, manifest,
                                          {{"profile.sqlite", source / "tivelark.db"},
                                           {"preferences.json", source / "preferences.json"}});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no child is forked
        // without an archive.
        ASSERT_TRUE(packed.has_value()) << packed.error();
    }

    // Keyed by file name, so the order of the directory walk doesn't matter. Comparing whole maps
    // also catches leftover or missing files, not just changed contents.
    std::map<std::string, std::string> device_files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(app_data))
            files[entry.path().filename().string()] = fakes::read_file(entry.path());
        return files;
    }

    // In the forked child: the restore, killed at `point`. Never returns.
    [[noreturn]] void restore_until_killed(const KillPoint& point) {
        auto opened = store::open_storage(data, journal);
        if (!opened)
            ::_exit(3);
        auto record = open_backup_archive(archive, "", kOwner, data);
        if (!record)
            ::_exit(4);
        auto plan = stage_device_settings(record->preferences.at("device"), record->work_folder(), app_data, {});
        if (!plan)
            ::_exit(5);
        // One counter serves both kinds of kill point without mixing them: at_step counts only
        // while `rollback_file_step` is empty, and an empty name never matches "copy", "replace"
        // or "remove".
        int seen = 0;
        const auto counted = [&](std::string_view name) {
            if (name == point.rollback_file_step && ++seen == point.occurrence)
                ::kill(::getpid(), SIGKILL);
        };
        const store::FileSteps& system = store::system_file_steps();
        // Each wrapper does the real file operation first and counts afterwards, so the kill lands
        // with that operation already done on disk. For "replace" with occurrence 2, the first
        // rename sets `seen` to 1 and the second is carried out before the process dies.
        const store::SealedRestoreJournal killing(
            sealer, app_data,
            {.copy = [&](const fs::path& from, const fs::path& to) -> Result<> {
                 auto done = system.copy(from, to);
                 counted("copy");
                 return done;
             },
             .replace = [&](const fs::path& from, const fs::path& to) -> Result<> {
                 auto done = system.replace(from, to);
                 counted("replace");
                 return done;
             },
             .remove = [&](const fs::path& path) {
                 auto done = system.remove(path);
                 counted("remove");
                 return done;
             }});
        const RestoreContext context{
            .privacy = sealer,
            .journal = killing,
            .at_step = [&](RestoreStep step, int) -> Result<> {
                // Returning an error here is what sends the restore into its rollback, whose own
                // steps then come through this same callback and can meet the kill below.
                if (point.fail_first && step == *point.fail_first)
                    return std::unexpected(std::string("磁盘已满"));
                // The short-circuit order matters: `seen` grows only when the step matches. For
                // `file_replaced` with occurrence 2, the first match returns normally and the
                // second kills. SIGKILL can't be handled, so no destructor or cleanup runs, as in
                // a real crash.
                if (point.rollback_file_step.empty() && step == point.step && ++seen == point.occurrence)
                    ::kill(::getpid(), SIGKILL);
                return {};
            }};
        auto applied = apply_backup_database(*opened, *record, Json{{"settings", Json::object()}, {"device", Json::object()}},
                                             *plan, context);
        ::_exit(applied ? kFinishedCode : kFailedCode);
    }

    // Declaration order is initialization order: the paths are built from `temp`, and `journal`
    // from `sealer` and `app_data`, so these must stay above their users.
    fakes::TempFolder temp;
    fs::path data = temp / "data";
    fs::path app_data = temp / "appdata";
    fs::path archive = temp / "backup.qvlbackup";
    MachineSealing sealer;
    store::SealedRestoreJournal journal{sealer, app_data};
    std::vector<std::string> before;
    std::map<std::string, std::string> files_before;
};

TEST_P(RestoreCrashTest, TheNextOpeningFindsTheOldStateOrTheSettledRestore) {
    const KillPoint& point = GetParam();
    // The child works on copies of the fixture's objects but on the same files. It ends by signal
    // or `_exit`, never by unwinding, so its copy of `temp` is not destroyed and the half-restored
    // files remain for the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        restore_until_killed(point);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Guards against a test that passes without a crash: if the restore never reaches the point
    // often enough, the child exits normally and this fails.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child was not killed at its point; it ended with " << WEXITSTATUS(status);

    // Opening with the journal is what recovers from the crash, so it has to come before any look
    // at the rows or device files.
    store::Store reopened = store::testing::open_ok(data, journal);
    EXPECT_FALSE(fs::exists(data / "migration-pending.sealed"));
    EXPECT_EQ(store::testing::text_of(reopened.connection(), "PRAGMA integrity_check"), "ok");
    if (expected_after(point) == Expect::as_before) {
        EXPECT_EQ(store::testing::database_dump(reopened.connection()), before);
        EXPECT_EQ(device_files(), files_before);
        return;
    }
    EXPECT_EQ(store::testing::int_of(reopened.connection(), "SELECT count(*) FROM todos WHERE id='backup-todo'"), 1);
    // The live row must be gone, which shows that the database was replaced and not merged.
    EXPECT_EQ(store::testing::int_of(reopened.connection(), "SELECT count(*) FROM categories WHERE id='live-list'"), 0);
    const auto files = device_files();
    // SetUp wrote Ctrl+Alt+Q, so this value can only come from the backup. Parsing both sides
    // keeps formatting out of the comparison.
    EXPECT_EQ(Json::parse(files.at("shortcuts.json")), Json::parse(R"({"bindings":{"showPanel":"Ctrl+Alt+T"}})"));
    EXPECT_EQ(Json::parse(files.at("calendar-fixed.json")), true);
}

// The occurrences rely on the fixture: two external copies, four device files staged and replaced,
// and two of each file operation in the rollback. A change to the device files that lowers these
// numbers leaves some points unreached and their tests failing.
INSTANTIATE_TEST_SUITE_P(
    Points, RestoreCrashTest,
    ::testing::Values(
        KillPoint{"AfterTheCheckpoint", RestoreStep::checkpoint_copied},
        KillPoint{"AfterTheFirstExternalCopy", RestoreStep::external_copied, 1},
        KillPoint{"AfterTheSecondExternalCopy", RestoreStep::external_copied, 2},
        KillPoint{"AfterTheChangesJournal", RestoreStep::changes_written},
        KillPoint{"AfterTheHistoryRecord", RestoreStep::history_written},
        KillPoint{"AfterThePendingJournal", RestoreStep::pending_written},
        KillPoint{"FirstFileStaged", RestoreStep::file_staged, 1},
        KillPoint{"FirstFileRenamed", RestoreStep::file_replaced, 1},
        KillPoint{"SecondFileStaged", RestoreStep::file_staged, 2},
        KillPoint{"SecondFileRenamed", RestoreStep::file_replaced, 2},
        KillPoint{"ThirdFileStaged", RestoreStep::file_staged, 3},
        KillPoint{"ThirdFileRenamed", RestoreStep::file_replaced, 3},
        KillPoint{"FourthFileStaged", RestoreStep::file_staged, 4},
        KillPoint{"FourthFileRenamed", RestoreStep::file_replaced, 4},
        KillPoint{"AfterOneStepOfTheDatabaseCopy", RestoreStep::database_copying, 1},
        KillPoint{"AfterTwoStepsOfTheDatabaseCopy", RestoreStep::database_copying, 2},
        KillPoint{"AfterThePrivacyReload", RestoreStep::privacy_reloaded},
        KillPoint{"AfterTheLogCheckpoint", RestoreStep::log_checkpointed},
        KillPoint{"AfterThePendingJournalIsRemoved", RestoreStep::pending_removed},
        KillPoint{"RollbackFirstFileStaged", {}, 1, RestoreStep::log_checkpointed, "copy"},
        KillPoint{"RollbackFirstFileRenamed", {}, 1, RestoreStep::log_checkpointed, "replace"},
        KillPoint{"RollbackFirstFileRemoved", {}, 1, RestoreStep::log_checkpointed, "remove"},
        KillPoint{"RollbackSecondFileStaged", {}, 2, RestoreStep::log_checkpointed, "copy"},
        KillPoint{"RollbackSecondFileRenamed", {}, 2, RestoreStep::log_checkpointed, "replace"},
        KillPoint{"RollbackSecondFileRemoved", {}, 2, RestoreStep::log_checkpointed, "remove"},
        KillPoint{"RollbackAfterTheFiles", RestoreStep::rollback_files, 1, RestoreStep::log_checkpointed},
        KillPoint{"RollbackInsideTheDatabaseCopy", RestoreStep::rollback_copying, 1, RestoreStep::log_checkpointed},
        KillPoint{"RollbackAfterThePrivacyReload", RestoreStep::rollback_privacy, 1, RestoreStep::log_checkpointed},
        KillPoint{"RollbackAfterThePendingJournalIsRemoved", RestoreStep::rollback_pending_removed, 1,
                  RestoreStep::log_checkpointed}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvelle::backup
