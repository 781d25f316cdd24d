/*
 * Checks that start-up settles on one data home and that a move cut off at some step ends with the
 * data whole in one place. The tests lay out folders, run start-up or the recovery alone, and
 * compare the returned path, the pointer file and the trees on disk. The interrupted moves run in
 * a forked child that kills itself, and the parent then starts up on what is left. Two files in
 * the app data folder carry state between runs: data-home.txt names the home and
 * data-home-move.json records a move in progress.
 */
#include "store/data_home_startup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/store/data_home_fixtures.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"
#include "store/account_data_claims.h"
#include "store/account_data_spaces.h"
#include "store/data_files.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::mode_of;
using fakes::write_file;
using namespace data_home_fixtures;

TEST(PrepareDataHome, FirstStartCreatesTheDefaultHome) {
    Layout layout;
    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(*home, layout.default_home);
    EXPECT_EQ(layout.pointer(), layout.default_home.string());
    EXPECT_EQ(tree_of(layout.default_home), (Tree{".quorvelle-home=Quorvelle"}));
    auto again = prepare_data_home(layout.app_data);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, layout.default_home);
}

TEST(PrepareDataHome, AnAppDataFolderHoldingDataIsTheHome) {
    Layout layout;
    make_tree(layout.app_data, {"tivelark.db=old"});
    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(*home, layout.app_data);
    EXPECT_EQ(layout.pointer(), layout.app_data.string());
    EXPECT_EQ(read_file(layout.app_data / ".quorvelle-home"), "Quorvelle");
}

TEST(PrepareDataHome, FollowsThePointerAndNeverReplacesAMissingHomeWithEmptyData) {
    Layout layout;
    const fs::path custom = layout.elsewhere / "Quorvelle";
    make_data_home(custom);
    write_file(layout.app_data / "data-home.txt", custom.string() + "\n");
    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(*home, custom);

    fs::remove_all(custom);
    auto gone = prepare_data_home(layout.app_data);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), "自定义保存位置不可访问或校验失败，已停止加载：" + custom.string());
    // An empty home made at either place would hide the missing data behind a start that looks
    // normal, so the failed start must leave no folder behind.
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_FALSE(fs::exists(layout.default_home));
}

TEST(PrepareDataHome, MovesTheOneOlderHomeWithDataIntoTheDefaultHome) {
    Layout layout;
    const fs::path older = layout.xdg / "Quorvelle数据" / "old";
    make_data_home(older);
    const Tree before = tree_of(older);
    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(*home, layout.default_home);
    EXPECT_EQ(layout.pointer(), layout.default_home.string());
    EXPECT_EQ(data_of(layout.default_home), before);
    EXPECT_FALSE(fs::exists(older));
}

// A run killed with its databases open leaves its last commits in their "-wal"; moving the older home
// into the default one at start-up carries them, and what arrives is private to the user.
TEST(PrepareDataHome, AnOlderHomeArrivesWithTheCommitsOnlyInItsWal) {
    Layout layout;
    const fs::path older = layout.xdg / "Quorvelle数据" / "old";
    make_tree(older, {"profiles/" + kId + "/.owner=" + kId});
    commit_then_die(older / "tivelark.db", kNotes);
    commit_then_die(older / "profiles" / kId / "tivelark.db", kNotes);
    // This profile's database is left in the middle of a transaction. Below it is expected to hold
    // the same kNotes as the others, so the unfinished transaction neither adds notes nor blocks
    // the move.
    const std::string torn(64, 'f');
    make_tree(older, {"profiles/" + torn + "/.owner=" + torn});
    die_mid_transaction(older / "profiles" / torn / "tivelark.db", kNotes);

    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(*home, layout.default_home);
    EXPECT_FALSE(fs::exists(older));
    EXPECT_EQ(notes_in(layout.default_home / "tivelark.db"), kNotes);
    EXPECT_EQ(notes_in(layout.default_home / "profiles" / kId / "tivelark.db"), kNotes);
    EXPECT_EQ(notes_in(layout.default_home / "profiles" / torn / "tivelark.db"), kNotes);
    EXPECT_EQ(mode_of(layout.default_home), 0700u);
    for (const auto& entry : fs::recursive_directory_iterator(layout.default_home))
        EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
}

// With two candidates nothing tells which one holds the current data, so neither is moved or
// deleted. The new home holds just its marker, and both databases must still be where they were.
TEST(PrepareDataHome, TwoOlderHomesWithDataAreLeftAloneAndAnEmptyHomeIsMade) {
    Layout layout;
    const fs::path first = layout.xdg / std::string(64, 'e');
    const fs::path second = layout.xdg / "Quorvelle数据" / "b";
    make_data_home(first);
    make_data_home(second);
    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(*home, layout.default_home);
    EXPECT_EQ(tree_of(layout.default_home), (Tree{".quorvelle-home=Quorvelle"}));
    EXPECT_TRUE(fs::exists(first / "tivelark.db"));
    EXPECT_TRUE(fs::exists(second / "tivelark.db"));
}

// Where the data lies before the move. The app data folder also holds the pointer and the move
// record, so unlike the default home it cannot be deleted as a whole.
enum class Origin { DefaultHome, AppDataFolder };
enum class TargetKind { Missing, ExistingWithFiles };

// A move killed right after each of its steps is settled by the next start-up: the
// data ends whole in exactly one place, named by the pointer, with no staging copy or record left.
class InterruptedMove : public ::testing::TestWithParam<std::tuple<MoveStep, Origin, TargetKind>> {};

TEST_P(InterruptedMove, StartUpFinishesOrUndoesIt) {
    const auto [step, origin, target_kind] = GetParam();
    Layout layout;
    const fs::path old_home = origin == Origin::AppDataFolder ? layout.app_data : layout.default_home;
    make_data_home(old_home);
    ASSERT_TRUE(write_home_pointer(layout.app_data, old_home).has_value());
    // Taken before the second profile is added, since that profile's files may change when its log
    // is folded in. It is compared by its notes instead, and its entries are filtered out of the
    // later tree.
    const Tree data = data_of(old_home);
    // A second profile whose last commits only its "-wal" holds, as a killed run leaves them.
    const std::string walled(64, 'e');
    const auto walled_entry = [&](const std::string& entry) {
        return entry.starts_with("profiles/" + walled);
    };
    commit_then_die(old_home / "profiles" / walled / "tivelark.db", kNotes);
    const fs::path target = layout.elsewhere / "Quorvelle";
    if (target_kind == TargetKind::ExistingWithFiles)
        make_tree(target, {"mine.txt=stays"});

    // The move runs in a child that is killed (SIGKILL, no clean-up of any kind) right after the step.
    const fs::path from = fs::canonical(old_home);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must not return from the test: _exit ends it without running destructors, so it
    // cannot clean up the Layout folders the parent still uses, nor go on to run further tests.
    if (child == 0) {
        MoveOptions options;
        // For a step other than the chosen one the hook returns false, which lets the move run on
        // to the later steps.
        options.stop_after = [step](MoveStep reached) {
            if (reached == step)
                ::kill(::getpid(), SIGKILL);
            return false;
        };
        (void)move_data_home(layout.app_data, from, target, options);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A move that fails early or skips the step ends with exit status 0, which this line tells
    // from a death by SIGKILL. Without it such a case could pass with nothing interrupted.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the move never reached its step";

    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    // The pointer switch decides the outcome: before it the old home wins and the move is undone,
    // from it on the target wins and the move is finished. The comparison relies on the declared
    // order of MoveStep, so TargetChecked falls back to the old home while PointerSwitched,
    // SwitchedRecorded and OldDiscarded keep the target.
    const bool switched = step >= MoveStep::PointerSwitched;
    const fs::path kept = switched ? target : old_home;
    const fs::path given_up = switched ? old_home : target;
    EXPECT_TRUE(same_path(*home, kept));
    EXPECT_EQ(layout.pointer(), kept.string());

    Tree kept_data = data_of(kept);
    // The user's own file shows up in the tree if the target was kept, but it was never part of
    // the moved data.
    if (target_kind == TargetKind::ExistingWithFiles && switched)
        kept_data.erase("mine.txt=stays");
    std::erase_if(kept_data, walled_entry);
    EXPECT_EQ(kept_data, data);
    EXPECT_EQ(notes_in(kept / "profiles" / walled / "tivelark.db"), kNotes);
    // The folder given up may itself stay, as the app data folder does or a target with files in
    // it, but no data home entry may be left there.
    EXPECT_TRUE(data_home_entries_gone(given_up));
    if (target_kind == TargetKind::ExistingWithFiles) {
        EXPECT_EQ(read_file(target / "mine.txt"), "stays");
    } else if (!switched) {
        EXPECT_FALSE(fs::exists(target));
    }
    if (origin == Origin::DefaultHome && switched) {
        EXPECT_FALSE(fs::exists(old_home));
    }
    EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json"));
    EXPECT_FALSE(fs::exists(layout.elsewhere / ".quorvelle-moving"));
}

// Builds the readable suffix of a test name. CopiedRecorded from the app data folder into a
// missing target gives CopiedRecordedFromAppDataIntoNewFolder. Gtest needs these names to be
// unique and made of letters, digits or underscores.
std::string interrupted_move_name(
    const ::testing::TestParamInfo<std::tuple<MoveStep, Origin, TargetKind>>& info) {
    // The step's numeric value is the index here, so the list must follow the order of MoveStep
    // from zero and grow with it; a step beyond the end would read past the array.
    static const char* kSteps[] = {"TargetCleared",    "StagingCleared", "CopyingRecorded", "StagingFilled",
                                   "CopiedRecorded",   "TargetFilled",   "TargetChecked",   "PointerSwitched",
                                   "SwitchedRecorded", "OldDiscarded"};
    return std::string(kSteps[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) == Origin::AppDataFolder ? "FromAppData" : "FromDefault") +
           (std::get<2>(info.param) == TargetKind::Missing ? "IntoNewFolder" : "IntoExistingFolder");
}

// Ten steps, two origins and two kinds of target give 40 tests. A new MoveStep has to be added
// here by hand, or no test interrupts the move after it.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, InterruptedMove,
    ::testing::Combine(::testing::Values(MoveStep::TargetCleared, MoveStep::StagingCleared,
                                         MoveStep::CopyingRecorded, MoveStep::StagingFilled,
                                         MoveStep::CopiedRecorded, MoveStep::TargetFilled,
                                         MoveStep::TargetChecked, MoveStep::PointerSwitched,
                                         MoveStep::SwitchedRecorded, MoveStep::OldDiscarded),
                       ::testing::Values(Origin::DefaultHome, Origin::AppDataFolder),
                       ::testing::Values(TargetKind::Missing, TargetKind::ExistingWithFiles)),
    interrupted_move_name);

TEST(RecoverInterruptedMove, ASwitchedMoveWithoutPointerIsCompleted) {
    Layout layout;
    make_data_home(layout.default_home);
    const fs::path target = layout.elsewhere / "Quorvelle";
    make_data_home(target);
    // The record says Switched although no pointer exists, and both folders hold a full home. The
    // record alone decides: the target gets the pointer and the old home is deleted.
    ASSERT_TRUE(
        write_move_state(layout.app_data, {layout.default_home, target, MoveStage::Switched}).has_value());
    ASSERT_TRUE(recover_interrupted_move(layout.app_data).has_value());
    EXPECT_EQ(layout.pointer(), target.string());
    EXPECT_FALSE(fs::exists(layout.default_home));
    EXPECT_TRUE(fs::exists(target / "tivelark.db"));
}

// When the old folder is no data home any more, the target may hold the only copy of the data: it is
// kept whole at every stage, and only the staging folder and the record go.
TEST(RecoverInterruptedMove, KeepsTheTargetWhenTheOldFolderIsGone) {
    struct Case {
        MoveStage stage;
        bool pointer_elsewhere;  // else there is no pointer
    };
    for (const Case& c : {Case{MoveStage::Copying, true}, Case{MoveStage::Copying, false},
                          Case{MoveStage::Copied, false}, Case{MoveStage::Switched, true}}) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        Layout layout;
        const fs::path target = layout.elsewhere / "Quorvelle";
        make_data_home(target);
        const Tree data = tree_of(target);
        make_tree(layout.elsewhere, {".quorvelle-moving/tivelark.db=partial"});
        // The pointer then names a third folder, neither the old home nor the target, so it gives
        // no hint about which one holds the data.
        if (c.pointer_elsewhere)
            write_file(layout.app_data / "data-home.txt", (layout.temp / "third").string());
        // The default home named as the source was never filled in this layout, which makes it the
        // old folder that is no data home any more.
        ASSERT_TRUE(write_move_state(layout.app_data, {layout.default_home, target, c.stage}).has_value());
        ASSERT_TRUE(recover_interrupted_move(layout.app_data).has_value());
        EXPECT_EQ(tree_of(target), data);
        EXPECT_FALSE(fs::exists(layout.elsewhere / ".quorvelle-moving"));
        EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json"));
    }
}

TEST(RecoverInterruptedMove, StopsStartUpOnADamagedOrUnreadableRecord) {
    Layout layout;
    // Valid JSON without its stage: from the two paths alone start-up cannot tell whether to
    // finish or undo the move, so it must stop instead of guessing.
    write_file(layout.app_data / "data-home-move.json", R"({"from":"/a","to":"/b"})");
    auto damaged = prepare_data_home(layout.app_data);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error(), "搬家状态损坏：missing field `stage`");

    fs::remove(layout.app_data / "data-home-move.json");
    fs::create_directories(layout.app_data / "data-home-move.json");
    auto unreadable = prepare_data_home(layout.app_data);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), "无法读取搬家状态：Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(layout.default_home));
}

TEST(DataHomeModes, NewFoldersAndFilesArePrivateWhateverTheUmask) {
    // With a umask of 0 the system takes no permission bits away, so the modes found are those the
    // code asked for or set. Under 077 a file created as 0666 would end as 0600 and hide the
    // mistake.
    const mode_t saved = ::umask(0);
    Layout layout;
    auto home = prepare_data_home(layout.app_data);
    fakes::FakeRestoreJournal journal;
    // An account's profile and the markers that say who owns which data.
    auto profile = ensure_account_profile(layout.default_home, kId, journal);
    auto claim = claim_legacy_marker(layout.default_home / ".legacy-data-claim", kId);
    auto owner = write_owner_marker(layout.default_home / ".legacy-data-owner", kId);
    ::umask(saved);
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could return early and leave it changed for later tests.
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(mode_of(layout.app_data), 0700u);
    EXPECT_EQ(mode_of(layout.app_data / "data-home.txt"), 0600u);
    EXPECT_EQ(mode_of(layout.default_home), 0700u);
    EXPECT_EQ(mode_of(layout.default_home / ".quorvelle-home"), 0600u);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    ASSERT_TRUE(claim.has_value()) << claim.error();
    ASSERT_TRUE(owner.has_value()) << owner.error();
    EXPECT_EQ(mode_of(layout.default_home / "profiles"), 0700u);
    EXPECT_EQ(mode_of(*profile), 0700u);
    EXPECT_EQ(mode_of(*profile / ".owner"), 0600u);
    EXPECT_EQ(mode_of(*profile / "tivelark.db"), 0600u);
    EXPECT_EQ(mode_of(layout.default_home / ".legacy-data-claim"), 0600u);
    EXPECT_EQ(mode_of(layout.default_home / ".legacy-data-owner"), 0600u);
}

TEST(DataHomeModes, StartUpTightensAnExistingHome) {
    Layout layout;
    make_data_home(layout.default_home);
    make_tree(layout.default_home, {"tivelark.db-wal=", "tivelark.db-shm=s", "session-locked/tivelark.db=x"});
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    fs::permissions(layout.app_data, fs::perms(0755));
    fs::permissions(layout.default_home, fs::perms(0755));
    // This walk does not visit its starting folder, which is why the home is loosened just above.
    // With everything opened up, private modes at the end can come from start-up alone and not
    // from how the fixture made the files.
    for (const auto& entry : fs::recursive_directory_iterator(layout.default_home))
        fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0755 : 0644));

    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(mode_of(layout.app_data), 0700u);
    EXPECT_EQ(mode_of(layout.default_home), 0700u);
    for (const auto& entry : fs::recursive_directory_iterator(layout.default_home))
        EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
}

}  // namespace
}  // namespace quorvelle::store
