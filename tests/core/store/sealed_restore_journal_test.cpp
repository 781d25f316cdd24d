// The crash journal as a restore writes it and the store opening replays it: sealed files, the
// rollback on real files, refusals that leave everything as it was, and processes killed mid-recovery.
#include "store/sealed_restore_journal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "fakes/codec_sealer.h"
#include "fakes/fake_privacy.h"
#include "fakes/folder_tree.h"
#include "privacy/private_codec.h"
#include "store/file_replacement.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;
using migration::FileChange;
using migration::Journal;
using testing::exec;
using testing::open_ok;
using testing::raw_connection;
using testing::text_of;

using JournalSealer = fakes::CodecSealer;

// Reads through a raw connection, not through the store's opening, so a pending journal is left
// alone and the damaged state can be dumped before recovery. The connection closes on return,
// which leaves the database free for the next opening.
std::vector<std::string> dump_of_folder(const fs::path& folder) {
    Connection connection = raw_connection(folder);
    return testing::database_dump(connection);
}

// A data folder and an app data folder with a restore that stopped after it changed the files and the
// database: the journals are the writer's, the steps those of the restore's write protocol.
class RecoveryTest : public ::testing::Test {
  protected:
    // Builds the state before the restore, records it, then carries the restore out up to the
    // point where it stops. The order is the subject of the tests: copies and journals exist
    // before the first target changes. A failed ASSERT in here keeps the test body from running.
    void SetUp() override {
        fs::create_directories(app);
        write_file(app / "shortcuts.json", R"({"bindings":{"showPanel":"Ctrl+Shift+Space"}})");
        write_file(app / "calendar-fixed.json", "true");
        {
            Store live = open_ok(data, journal);
            // This row is what tells the states apart: the interrupted restore changes it, and
            // recovery has to bring the value back.
            exec(live.connection(), "INSERT INTO app_meta(key,value) VALUES ('state','before restore')");
            // The checkpoint below copies only tivelark.db. In WAL mode recent commits can sit in
            // a separate file next to it, and such a copy would miss them.
            leave_wal_mode(live);
        }
        // Taken once the store is closed and before anything is changed; expect_recovered compares
        // against exactly this.
        before_dump = dump_of_folder(data);
        // Holds only the two files that exist now. calendar-bottom.json is missing on purpose, and
        // expect_recovered checks separately that it is gone.
        before_files = {{"shortcuts.json", read_file(app / "shortcuts.json")},
                        {"calendar-fixed.json", read_file(app / "calendar-fixed.json")}};

        // Steps 1 to 5: checkpoint, copies of the targets, the journals.
        auto made = create_checkpoint_folder(data / "restore-records", std::chrono::system_clock::now());
        ASSERT_TRUE(made.has_value()) << made.error();
        checkpoint = *made;
        ASSERT_TRUE(copy_file_durably(data / "tivelark.db", checkpoint / "tivelark.db").has_value());
        // The staging folder holds the new contents before they are moved over the targets.
        auto staging = create_backup_work_folder(data);
        ASSERT_TRUE(staging.has_value());
        written.checkpoint = checkpoint;
        // One row for each kind of change: an existing file gets new content, a file is created,
        // and a file is removed, which an empty second value stands for.
        const std::vector<std::pair<std::string, std::optional<std::string>>> plan = {
            {"shortcuts.json", R"({"bindings":{"showPanel":"Ctrl+Alt+P"}})"},
            {"calendar-bottom.json", "true"},
            {"calendar-fixed.json", std::nullopt}};
        for (std::size_t i = 0; i < plan.size(); ++i) {
            FileChange change{app / plan[i].first, std::nullopt, std::nullopt};
            // Only a target that exists gets a copy; an empty before later tells the rollback to
            // delete the file. The copies are named by position in the plan, so external-0 and
            // external-2 are made and there is no external-1.
            if (fs::exists(change.target)) {
                change.before = checkpoint / ("external-" + std::to_string(i));
                ASSERT_TRUE(copy_file_durably(change.target, *change.before).has_value());
            }
            // An empty after means that the restore removes the target, as for
            // calendar-fixed.json.
            if (plan[i].second) {
                change.after = *staging / plan[i].first;
                write_file(*change.after, *plan[i].second);
            }
            written.changes.push_back(change);
        }
        // The checkpoint gets its own journal first. The pending one in the data folder is what
        // makes an opening recover, so it comes last, when every copy it names is in place.
        ASSERT_TRUE(journal.write_migration_journal(checkpoint / "changes.sealed", written).has_value());
        auto history = sealer.protect_private_text(R"({"kind":"restore"})", kJournalPurpose);
        ASSERT_TRUE(history.has_value());
        write_file(checkpoint / "history.sealed", *history);
        ASSERT_TRUE(journal.write_migration_journal(data / "migration-pending.sealed", written).has_value());

        // Step 6 and part of 7: the files and the database are the backup's now.
        for (const FileChange& change : written.changes) {
            // Follows the same plan as the journal, so each target is now in the state that its
            // entry says to undo.
            if (change.after)
                ASSERT_TRUE(write_file_atomically(*change.after, change.target).has_value());
            else
                fs::remove(change.target);
        }
        Connection live = raw_connection(data);
        // One changed value and one added row: recovery must put the old value back and also lose
        // the extra row, so merging the old rows in would not be enough.
        exec(live, "UPDATE app_meta SET value='from the backup' WHERE key='state'");
        exec(live, "INSERT INTO app_meta(key,value) VALUES ('restored','only in the backup')");
        live.close();
    }

    // The state a settled recovery leaves, whatever stopped it before.
    void expect_recovered() {
        // Dumped before the other checks, on the database as the recovery left it. The store must
        // have been given up by then, as this opens the file itself.
        EXPECT_EQ(dump_of_folder(data), before_dump);
        {
            Connection live = raw_connection(data);
            EXPECT_EQ(text_of(live, "PRAGMA integrity_check"), "ok");
        }
        // The name is printed with a mismatch, since several files share this check.
        for (const auto& [name, content] : before_files)
            EXPECT_EQ(read_file(app / name), content) << name;
        // The restore created this file, so going back means deleting it.
        EXPECT_FALSE(fs::exists(app / "calendar-bottom.json"));
        EXPECT_FALSE(fs::exists(data / "migration-pending.sealed"));
        // Recovery uses the checkpoint but doesn't consume it. external-1 is missing from the list
        // because calendar-bottom.json had no earlier content to copy.
        for (const char* kept : {"tivelark.db", "external-0", "external-2", "changes.sealed", "history.sealed"})
            EXPECT_TRUE(fs::is_regular_file(checkpoint / kept)) << kept;
    }

    // Every file of both folders with its content, to prove a refusal changed nothing.
    [[nodiscard]] std::set<std::string> all_files() const { return fakes::tree_of(temp.path()); }

    // A journal the writer seals as a restore would, or any text, put in place of the pending one.
    void replace_pending(const std::string& text) {
        fs::remove(data / "migration-pending.sealed");
        write_file(data / "migration-pending.sealed", text);
    }
    // Seals the text with the fixture's key and purpose, so it gets past the unsealing and is
    // judged by its content. An ASSERT that fails here leaves only this helper; the calling test
    // goes on.
    void replace_pending_sealed(const std::string& json) {
        auto sealed = sealer.protect_private_text(json, kJournalPurpose);
        ASSERT_TRUE(sealed.has_value());
        replace_pending(*sealed);
    }

    // Opens the store expecting an error with exactly this text, and compares all files before and
    // after. The pending journal is among them, so a refusal must leave it in place too. Set up
    // the faulty state before calling, as the first snapshot is taken here.
    void expect_refused(std::string_view text) {
        const auto files = all_files();
        auto opened = open_storage(data, journal);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(store_error_text(opened.error()), std::string(text));
        EXPECT_EQ(all_files(), files);
    }

    // The members are built in this order and depend on it: the paths come from temp, the sealer
    // keeps its key file there, and the journal takes the sealer and the app folder.
    TempFolder temp;
    fs::path data = temp / "data";
    fs::path app = temp / "app";
    JournalSealer sealer{temp / "sealing.key"};
    SealedRestoreJournal journal{sealer, app};
    fs::path checkpoint;
    // The journal as SetUp wrote it. Tests that need a faulty one change a copy or seal other
    // text, so this stays the reference.
    Journal written;
    std::vector<std::string> before_dump;
    std::map<std::string, std::string> before_files;
};

TEST_F(RecoveryTest, TheOpeningPutsBackTheCheckpointAndEveryFile) {
    ASSERT_TRUE(fs::exists(app / "calendar-bottom.json"));
    // Confirms that SetUp did change the database; otherwise the test would pass with nothing to
    // recover.
    ASSERT_NE(dump_of_folder(data), before_dump);
    Store store = open_ok(data, journal);
    // Gives the store up first, because expect_recovered opens the same database on raw
    // connections.
    drop_store(std::move(store));
    expect_recovered();
}

TEST_F(RecoveryTest, TheJournalReadsBackAsWritten) {
    // Reads the journal without acting on it, so the files keep their restored state during this
    // test.
    auto read = journal.replay_migration_journal(data / "migration-pending.sealed");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->checkpoint, written.checkpoint);
    // Fatal, since the loop indexes three entries.
    ASSERT_EQ(read->changes.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->changes[i].target, written.changes[i].target);
        // These compare optionals, so an empty before or after has to come back empty and not as
        // an empty path.
        EXPECT_EQ(read->changes[i].before, written.changes[i].before);
        EXPECT_EQ(read->changes[i].after, written.changes[i].after);
    }
    // The files hold the seal, never the paths in the clear.
    EXPECT_TRUE(read_file(data / "migration-pending.sealed").starts_with("quorvelle-private-v1:"));
    // The name of a target must not be found anywhere in the file, which backs up the check of the
    // prefix.
    EXPECT_EQ(read_file(data / "migration-pending.sealed").find("shortcuts"), std::string::npos);
    // A second journal onto the same file fails and leaves the first.
    const std::string first = read_file(data / "migration-pending.sealed");
    EXPECT_FALSE(journal.write_migration_journal(data / "migration-pending.sealed", Journal{checkpoint, {}}));
    EXPECT_EQ(read_file(data / "migration-pending.sealed"), first);
}

// A child that recovers and is killed at one point; the next opening must settle all the same.
struct KillPoint {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique.
    std::string name;
    // When empty, the child isn't killed at a step and the count below decides.
    std::optional<migration::RecoveryStep> step;
    // The count starts at 0 and is raised before it is compared, so -1 is never met.
    int after_replacements = -1;  // killed once this many files were put back
};

// Passes the three journal operations on to a real journal and adds only the kill, so the child
// runs the same recovery as a normal opening.
class KillingJournal final : public migration::RestoreJournal {
  public:
    KillingJournal(const SealedRestoreJournal& inner, std::optional<migration::RecoveryStep> step)
        : inner_(inner), step_(step) {}
    Result<> write_migration_journal(const fs::path& path, const Journal& journal) const override {
        return inner_.write_migration_journal(path, journal);
    }
    Result<Journal> replay_migration_journal(const fs::path& marker) const override {
        return inner_.replay_migration_journal(marker);
    }
    Result<> rollback_file_changes(const std::vector<FileChange>& changes) const override {
        return inner_.rollback_file_changes(changes);
    }
    // An empty step_ equals no step, so points defined by a count pass through here untouched.
    // SIGKILL can't be caught: no destructor runs and nothing is tidied up, as in a real crash.
    void before_recovery_step(migration::RecoveryStep step) const override {
        if (step_ == step)
            ::kill(::getpid(), SIGKILL);
    }

  private:
    // Held by reference, so the inner journal has to outlive this one; the child keeps both in the
    // same block.
    const SealedRestoreJournal& inner_;
    std::optional<migration::RecoveryStep> step_;
};

// SetUp runs afresh for every kill point, so each child starts from the same interrupted restore.
class KilledRecoveryTest : public RecoveryTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledRecoveryTest, TheNextOpeningEndsInTheSameState) {
    const KillPoint& point = GetParam();
    // The child gets a copy of the fixture's memory but works on the same folders, so the parent
    // sees the files as the kill left them. SetUp has closed its database connections by now,
    // which matters because SQLite connections must not be carried across a fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Counts files put back by either route, replaced or deleted. The rollback goes from last
        // to first, so 1 is calendar-fixed.json replaced, 2 calendar-bottom.json deleted and 3
        // shortcuts.json replaced.
        int replaced = 0;
        FileSteps steps = system_file_steps();
        steps.replace = [&](const fs::path& from, const fs::path& to) {
            // The real replacement is done before the count is checked, so the kill falls after
            // the file is back and before the caller learns of it.
            auto done = replace_file(from, to);
            if (++replaced == point.after_replacements)
                ::kill(::getpid(), SIGKILL);
            return done;
        };
        steps.remove = [&](const fs::path& path) {
            std::error_code error;
            fs::remove(path, error);
            if (++replaced == point.after_replacements)
                ::kill(::getpid(), SIGKILL);
            return error;
        };
        // The steps capture local variables by reference, so the journals using them live in this
        // block as well.
        const SealedRestoreJournal inner(sealer, app, steps);
        const KillingJournal killing(inner, point.step);
        // If the opening returns, the kill point was missed. The child then ends through _exit,
        // which skips destructors and exit handlers, so it can't clear away the folders the parent
        // still needs.
        auto opened = open_storage(data, killing);
        ::_exit(opened ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit code of 0 or 3 fails here: the child must have died from the signal, or the point
    // was not reached and the rest would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // The pending file has to outlast every kill point, the one just before its removal included,
    // because the next opening finds out from it that work is left.
    EXPECT_TRUE(fs::exists(data / "migration-pending.sealed"));

    // An ordinary journal repeats the whole recovery, including files already put back, so each
    // step has to give the same result when done twice.
    Store store = open_ok(data, journal);
    drop_store(std::move(store));
    expect_recovered();
}

// Four points stop before a named step and three after a number of files. Those without a third
// value keep -1 and are killed by step alone.
INSTANTIATE_TEST_SUITE_P(
    Points, KilledRecoveryTest,
    ::testing::Values(KillPoint{"BeforeTheRollback", migration::RecoveryStep::rollback},
                      KillPoint{"AfterTheFirstFileWentBack", std::nullopt, 1},
                      KillPoint{"AfterTheSecondFileWentBack", std::nullopt, 2},
                      KillPoint{"AfterEveryFileWentBack", std::nullopt, 3},
                      KillPoint{"BeforeTheDatabaseCopy", migration::RecoveryStep::copy_database},
                      KillPoint{"BeforeTheLogCheckpoint", migration::RecoveryStep::checkpoint_log},
                      KillPoint{"BeforeTheMarkerGoes", migration::RecoveryStep::remove_marker}),
    [](const auto& info) { return info.param.name; });

TEST_F(RecoveryTest, APlainJournalIsRefused) {
    // The content is the valid journal itself, so only the missing seal can be the reason for the
    // refusal.
    auto plain = journal_to_json(written);
    ASSERT_TRUE(plain.has_value());
    replace_pending(*plain);
    expect_refused("备份文件无效：恢复记录未按本机加密保存，已拒绝读取");
}

TEST_F(RecoveryTest, AJournalSealedForAnotherUserIsRefused) {
    // A sealer with its own key file stands for another user. Journal and purpose are the right
    // ones, so the key is the only difference.
    JournalSealer stranger(temp / "another.key");
    auto sealed = stranger.protect_private_text(*journal_to_json(written), kJournalPurpose);
    ASSERT_TRUE(sealed.has_value());
    replace_pending(*sealed);
    expect_refused("备份文件无效：无法读取隐私保护数据，请使用原Windows用户打开；原内容不会被覆盖");
}

// Sealed correctly when used, so each row tests one fault in the content. The texts are compared
// in full, so changed wording in the reader must be changed here as well.
struct BadJournal {
    std::string name;
    std::string json;  // "{cp}", "{app}" stand for the checkpoint and the app data folder
    std::string text;  // after "备份文件无效："; "{cp}", "{app}" likewise
};

class BadJournalTest : public RecoveryTest, public ::testing::WithParamInterface<BadJournal> {
  protected:
    // Puts the real paths in place of the marks, in the JSON and in the expected text alike, as
    // the messages quote the path. The search starts over after each replacement, so a path must
    // not contain the mark it replaces.
    [[nodiscard]] std::string filled(std::string text) const {
        for (const auto& [mark, path] : {std::pair{std::string("{cp}"), checkpoint.string()},
                                         std::pair{std::string("{app}"), app.string()}}) {
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), path);
        }
        return text;
    }
};

TEST_P(BadJournalTest, StopsTheOpeningAndChangesNothing) {
    replace_pending_sealed(filled(GetParam().json));
    expect_refused("备份文件无效：" + filled(GetParam().text));
}

// The rows go from broken JSON through wrong shape and repeated keys to paths that are well formed
// but not allowed. The truncated text is 22 characters long, so its end is reported at column 23.
// Two rows separate name and folder: data-home.txt lies in the right folder but isn't a known
// setting, while shortcuts.json is known but lies in the checkpoint.
INSTANTIATE_TEST_SUITE_P(
    Journals, BadJournalTest,
    ::testing::Values(
        BadJournal{"Truncated", R"({"changes":[{"target":)",
                   "parse error at line 1, column 23: syntax error while parsing value - unexpected end of input; "
                   "expected '[', '{', or a literal"},
        BadJournal{"NotAnObject", R"(["{cp}"])", "invalid type: sequence, expected struct Journal"},
        BadJournal{"NoCheckpoint", R"({"changes":[]})", "missing field `checkpoint`"},
        BadJournal{"NoChanges", R"({"checkpoint":"{cp}"})", "missing field `changes`"},
        BadJournal{"NoTarget", R"({"checkpoint":"{cp}","changes":[{"before":null}]})", "missing field `target`"},
        BadJournal{"ChangesNotAList", R"({"checkpoint":"{cp}","changes":{}})",
                   "invalid type: map, expected a sequence"},
        BadJournal{"TargetNotText", R"({"checkpoint":"{cp}","changes":[{"target":5}]})",
                   "invalid type: integer `5`, expected a string"},
        BadJournal{"RepeatedKey", R"({"checkpoint":"{cp}","checkpoint":"{cp}","changes":[]})",
                   "duplicate field `checkpoint`"},
        BadJournal{"RepeatedKeyInAChange",
                   R"({"checkpoint":"{cp}","changes":[{"target":"{app}/shortcuts.json","target":"/etc/passwd"}]})",
                   "duplicate field `target`"},
        BadJournal{"RelativeTarget", R"({"checkpoint":"{cp}","changes":[{"target":"shortcuts.json"}]})",
                   "恢复记录中的路径无效：shortcuts.json"},
        BadJournal{"ClimbingTarget",
                   R"({"checkpoint":"{cp}","changes":[{"target":"{app}/../app/shortcuts.json"}]})",
                   "恢复记录中的路径无效：{app}/../app/shortcuts.json"},
        BadJournal{"ClimbingCheckpoint", R"({"checkpoint":"{cp}/..","changes":[]})",
                   "恢复记录中的路径无效：{cp}/.."},
        BadJournal{"ATargetNoRestorePlans", R"({"checkpoint":"{cp}","changes":[{"target":"{app}/data-home.txt"}]})",
                   "恢复记录中的文件不是可恢复的本机设置：{app}/data-home.txt"},
        BadJournal{"ADeviceFileElsewhere", R"({"checkpoint":"{cp}","changes":[{"target":"{cp}/shortcuts.json"}]})",
                   "恢复记录中的文件不是可恢复的本机设置：{cp}/shortcuts.json"},
        BadJournal{"ACopyOutsideTheCheckpoint",
                   R"({"checkpoint":"{cp}","changes":[{"target":"{app}/shortcuts.json","before":"/etc/passwd"}]})",
                   "恢复记录中的原文件副本不在恢复记录目录中：/etc/passwd"},
        BadJournal{"ACheckpointOutsideTheRecords", R"({"checkpoint":"/tmp/elsewhere","changes":[]})",
                   "恢复记录位置无效，请保留原数据并联系支持"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RecoveryTest, AnOversizedJournalIsRefusedUnread) {
    // One byte over the limit, and not sealed either. The message is about the size, so that check
    // comes before any attempt to unseal.
    replace_pending(std::string(kJournalSizeLimit + 1, 'x'));
    expect_refused("备份文件无效：恢复记录过大");
}

TEST_F(RecoveryTest, ANestedCheckpointIsRefused) {
    Journal nested = written;
    // The folder name is that of the real checkpoint, but one level too deep, so being somewhere
    // below restore-records is not enough.
    nested.checkpoint = data / "restore-records" / "inner" / checkpoint.filename();
    // Without this the copies would lie outside the nested checkpoint, and the refusal could come
    // from them instead of the checkpoint's place.
    for (FileChange& change : nested.changes)
        change.before.reset();
    replace_pending_sealed(*journal_to_json(nested));
    expect_refused("备份文件无效：恢复记录位置无效，请保留原数据并联系支持");
}

TEST_F(RecoveryTest, LinksAreRefused) {
    // The target is a link: following it would write wherever it points.
    fs::remove(app / "shortcuts.json");
    // Lies inside the temporary folder, so the comparison in expect_refused also covers the file
    // the link leads to.
    write_file(temp / "elsewhere.json", "not ours");
    fs::create_symlink(temp / "elsewhere.json", app / "shortcuts.json");
    expect_refused("备份文件无效：恢复记录中的文件不能是链接：" + (app / "shortcuts.json").string());
    // Puts a regular file back so that the second refusal can only come from the copy. Its content
    // doesn't matter, since the opening is refused before any file is replaced.
    fs::remove(app / "shortcuts.json");
    write_file(app / "shortcuts.json", "back");

    // The checkpoint's copy is a link.
    fs::remove(checkpoint / "external-2");
    fs::create_symlink(temp / "elsewhere.json", checkpoint / "external-2");
    expect_refused("备份文件无效：恢复记录中的文件不能是链接：" + (checkpoint / "external-2").string());
}

TEST(JournalJsonTest, WritesCompactJsonInFieldOrderAndRefusesPathsThatAreNotUnicode) {
    // The two changes cover both empty fields: the first has no after, the second no before.
    Journal journal{"/d/restore-records/a", {{"/app/shortcuts.json", "/d/restore-records/a/external-0", std::nullopt},
                                             {"/app/calendar-bottom.json", std::nullopt, "/d/.qvl-1/b"}}};
    auto text = journal_to_json(journal);
    ASSERT_TRUE(text.has_value());
    // Compared to the letter: no spaces, target before before and after, and null written out for
    // an empty path.
    EXPECT_EQ(*text,
              R"({"checkpoint":"/d/restore-records/a","changes":[)"
              R"({"target":"/app/shortcuts.json","before":"/d/restore-records/a/external-0","after":null},)"
              R"({"target":"/app/calendar-bottom.json","before":null,"after":"/d/.qvl-1/b"}]})");
    // Keys in any order, unknown ones ignored, a missing `before` or `after` is null.
    auto read = journal_from_json(
        R"({"extra":1,"changes":[{"after":"/x/y","target":"/app/shortcuts.json"}],"checkpoint":"/d/restore-records/a"})");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->changes.at(0).after, fs::path("/x/y"));
    EXPECT_FALSE(read->changes.at(0).before.has_value());

    // The byte 0xff occurs in no valid UTF-8 text, yet a POSIX path may hold it. JSON can't carry
    // it unchanged, so writing fails instead of naming another file. The dot ends the hex escape.
    journal.changes[0].target = fs::path(std::string("/app/\xff.json"));
    EXPECT_EQ(journal_to_json(journal).error(), "path contains invalid UTF-8 characters");
}

// The rollback on real files: one row per case of the walk.
class RollbackTest : public ::testing::Test {
  protected:
    TempFolder temp;
    // The rollback is handed its list of changes directly, so no journal is sealed or read here.
    fakes::FakePrivacyLayer sealer;
};

TEST_F(RollbackTest, UndoesEachKindOfChange) {
    const SealedRestoreJournal journal(sealer, temp / "app");
    write_file(temp / "app/added.json", "made by the restore");
    write_file(temp / "cp/external-1", "first before");
    write_file(temp / "cp/external-2", "second before");
    write_file(temp / "app/twice.json", "after both");
    // The walk runs from the last entry to the first. The paths under "new" are never created, so
    // the rollback has to manage without the after files.
    const std::vector<FileChange> changes{
        {temp / "app/added.json", std::nullopt, temp / "new"},   // before null, target present: deleted
        {temp / "app/absent.json", std::nullopt, temp / "new"},  // before null, target absent: skipped
        {temp / "app/twice.json", temp / "cp/external-1", temp / "new"},
        {temp / "app/twice.json", temp / "cp/external-2", temp / "new"},  // undone last first
        {temp / "app/sub/made.json", temp / "cp/external-2", std::nullopt},
    };
    ASSERT_TRUE(journal.rollback_file_changes(changes).has_value());
    EXPECT_FALSE(fs::exists(temp / "app/added.json"));
    EXPECT_FALSE(fs::exists(temp / "app/absent.json"));
    // The later change is undone first, giving "second before", and the earlier one then gives
    // "first before", the content before both. Walking forwards would end with the wrong one.
    EXPECT_EQ(read_file(temp / "app/twice.json"), "first before");
    // The folder sub didn't exist, so the rollback has to create it. The same copy served
    // twice.json as well, so putting a file back must leave the copy where it is.
    EXPECT_EQ(read_file(temp / "app/sub/made.json"), "second before");
}

TEST_F(RollbackTest, TheFirstFailureStopsTheWalkAndTheOpeningKeepsThePendingFile) {
    // Counts the calls so that the second fails before touching anything, while the first does its
    // real work.
    int replacements = 0;
    FileSteps steps = system_file_steps();
    steps.replace = [&](const fs::path& from, const fs::path& to) -> Result<> {
        if (++replacements == 2)
            return std::unexpected(std::string("Input/output error (os error 5)"));
        return replace_file(from, to);
    };
    const SealedRestoreJournal journal(sealer, temp / "app", steps);
    write_file(temp / "cp/external-0", "zero");
    write_file(temp / "cp/external-1", "one");
    write_file(temp / "cp/external-2", "two");
    for (const char* name : {"a", "b", "c"})
        write_file(temp / "app" / name, "changed");
    const std::vector<FileChange> changes{{temp / "app/a", temp / "cp/external-0", std::nullopt},
                                          {temp / "app/b", temp / "cp/external-1", std::nullopt},
                                          {temp / "app/c", temp / "cp/external-2", std::nullopt}};
    auto undone = journal.rollback_file_changes(changes);
    ASSERT_FALSE(undone.has_value());
    // The step's error comes through word for word, with nothing added by the rollback.
    EXPECT_EQ(undone.error(), "Input/output error (os error 5)");
    // Going from last to first, c is put back, b meets the failure and a is not reached, so both
    // keep the changed content.
    EXPECT_EQ(read_file(temp / "app/c"), "two");
    EXPECT_EQ(read_file(temp / "app/b"), "changed");
    EXPECT_EQ(read_file(temp / "app/a"), "changed");
    EXPECT_EQ(fakes::tree_of(temp / "app").size(), 3U);  // no temporary file stays
}

TEST_F(RecoveryTest, AFailedRollbackStopsTheOpeningWithThePendingFileKept) {
    FileSteps steps = system_file_steps();
    // Only deleting fails. That affects calendar-bottom.json, the one target without an earlier
    // copy, so the rollback stops after calendar-fixed.json is already back.
    steps.remove = [](const fs::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };
    const SealedRestoreJournal failing(sealer, app, steps);
    auto opened = open_storage(data, failing);
    ASSERT_FALSE(opened.has_value());
    // Only the start is compared, which leaves room for further text after the system's message.
    EXPECT_TRUE(store_error_text(opened.error()).starts_with("备份文件无效：Device or resource busy")) 
        << store_error_text(opened.error());
    EXPECT_TRUE(fs::exists(data / "migration-pending.sealed"));
    // The next opening settles it.
    drop_store(open_ok(data, journal));
    // The second opening repeats the file that had already gone back and then finishes the rest,
    // so a half-done rollback needs no special treatment.
    expect_recovered();
}

}  // namespace
}  // namespace quorvelle::store
