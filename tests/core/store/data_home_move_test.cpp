/*
 * Tests the JSON record of a move, the choice of the target folder, and whole moves run on real
 * folders. A move test fills the old home of a fresh Layout, writes the home pointer and then
 * calls move_data_home. Its checks read the disk: what is in the old home and the target, and,
 * where they matter, the pointer, the record data-home-move.json and the staging folder
 * .quorvelle-moving. Snapshots from tree_of hold names and contents, so they must be taken before
 * the move to prove that nothing was lost or altered. Failures are provoked by the content of the
 * folders or by replacing a step through MoveOptions.
 */
#include "store/data_home_move.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/store/data_home_fixtures.h"
#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"
#include "store/data_files.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::write_file;
using namespace data_home_fixtures;

TEST(MoveStateFormat, WritesKeysInOrderWithoutWhiteSpace) {
    auto text = serialize_move_state({"/a/老", "/b/Quorvelle", MoveStage::Copied});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, R"({"from":"/a/老","to":"/b/Quorvelle","stage":"copied"})");
    auto back = parse_move_state(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (MoveState{"/a/老", "/b/Quorvelle", MoveStage::Copied}));

    // The byte 0xff never occurs in UTF-8, so this path cannot be put into JSON. The result must
    // be an error instead of a record with an altered path.
    auto invalid = serialize_move_state({std::string("/a/\xff"), "/b", MoveStage::Copying});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), "path contains invalid UTF-8 characters");
}

TEST(MoveStateFormat, SkipsUnknownKeysAndRefusesDamagedRecords) {
    // The keys come in another order than the writer uses and `note` is unknown; neither may keep
    // a valid record from being read.
    auto extra = parse_move_state(R"({"stage":"switched","note":1,"to":"/t","from":"/f"})");
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(*extra, (MoveState{"/f", "/t", MoveStage::Switched}));

    // Each text breaks one rule and must yield exactly its own error. A repeated `to` is refused
    // even though both values are valid, since /t and /u would name different targets. The last
    // text needs its explicit length of 44: the object takes 40 bytes, then come a NUL and three
    // braces. Without the length the string would end at the NUL and parse as a valid record; with
    // it, the error points at column 41, the NUL itself.
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {R"({"from":"/f","to":"/t"})", "missing field `stage`"},
        {R"({"from":"/f","to":"/t","stage":"copied","to":"/u"})", "duplicate field `to`"},
        {R"({"from":"/f","to":"/t","stage":"moving"})",
         "unknown variant `moving`, expected one of `copying`, `copied`, `switched`"},
        {R"({"from":1,"to":"/t","stage":"copied"})", "invalid type: integer `1`, expected a string"},
        {std::string("{\"from\":\"/f\",\"to\":\"/t\",\"stage\":\"copied\"}\0{{{", 44),
         "[json.exception.parse_error.101] parse error at line 1, column 41: syntax error while parsing value - invalid literal; last read: '<U+0000>'"},
    };
    for (const auto& [text, error] : damaged) {
        auto parsed = parse_move_state(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), error);
    }
    // A record cut off in the middle and valid JSON that is not an object are refused as well;
    // their texts are left open here.
    EXPECT_FALSE(parse_move_state("{\"from\":").has_value());
    EXPECT_FALSE(parse_move_state("[]").has_value());
}

// `expected` has two readings, chosen by `ok`: joined to the temporary folder when true, compared
// as the literal error text when false.
struct PlanCase {
    const char* name;
    const char* chosen;    // below the temporary folder
    const char* current;   // below the temporary folder
    std::string expected;  // a path below the temporary folder, or an error text
    bool ok;
};

class PlanDataHome : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanDataHome, ChoosesTheQuorvelleFolder) {
    const auto& param = GetParam();
    TempFolder temp;
    // A trailing slash makes a folder, while "file=" makes an empty file for the case that chooses
    // something other than a folder. "nowhere" is deliberately not created.
    make_tree(temp.path(), {"disk/", "disk/Quorvelle/", "cur/Quorvelle/", "cur/Other/", "file="});
    // The base is resolved first, so that a temporary folder reached through a link does not make
    // equal places compare as different paths.
    const fs::path base = fs::canonical(temp.path());
    auto planned = plan_data_home_directory(base / param.chosen, base / param.current);
    if (param.ok) {
        ASSERT_TRUE(planned.has_value()) << planned.error();
        EXPECT_EQ(*planned, base / param.expected);
    } else {
        ASSERT_FALSE(planned.has_value());
        EXPECT_EQ(planned.error(), param.expected);
    }
}

// The subfolder is added before the comparison with the current home. Choosing "cur" while
// "cur/Quorvelle" is current gives "cur/Quorvelle", the current home itself, which is accepted.
// Choosing "cur/Other" while it is current would give "cur/Other/Quorvelle", which lies inside the
// current home and is refused. The names become part of the test names, so they must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Choices, PlanDataHome,
    ::testing::Values(
        PlanCase{"AnyFolderGetsASubfolder", "disk", "cur/Quorvelle", "disk/Quorvelle", true},
        PlanCase{"QuorvelleIsTheTarget", "disk/Quorvelle", "cur/Quorvelle", "disk/Quorvelle", true},
        PlanCase{"CurrentQuorvelleItself", "cur/Quorvelle", "cur/Quorvelle", "cur/Quorvelle", true},
        PlanCase{"ParentOfCurrentQuorvelle", "cur", "cur/Quorvelle", "cur/Quorvelle", true},
        PlanCase{"CurrentOfAnotherName", "cur/Other", "cur/Other", "新位置不能放在当前数据目录内部", false},
        PlanCase{"InsideCurrent", "cur/Quorvelle", "cur", "新位置不能放在当前数据目录内部", false},
        PlanCase{"Missing", "nowhere", "cur/Quorvelle", "请选择一个已存在且可写入的文件夹", false},
        PlanCase{"NotAFolder", "file", "cur/Quorvelle", "请选择一个已存在且可写入的文件夹", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveDataHome, CarriesEverythingButCachesAndRemovesTheOldFolder) {
    Layout layout;
    make_data_home(layout.default_home);
    const Tree before = tree_of(layout.default_home);
    // Added after the snapshot, so the later comparison of the target with `before` fails if any
    // of these four is carried along. The "-wal" is empty and holds no commits; "tivelark.db" is
    // plain text here, and a "-wal" with content beside such a file stops the move.
    make_tree(layout.default_home, {"tivelark.db-wal=", "tivelark.db-shm=s", "Cache/x=c", "LOCK="});
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";

    auto moved = move_data_home(layout.app_data, layout.default_home, target);
    ASSERT_TRUE(moved.has_value()) << moved.error().text;
    EXPECT_EQ(*moved, fs::canonical(target));
    EXPECT_EQ(tree_of(target), before);
    // The old folder goes as a whole, including foreign.txt and empty/, which the target must hold
    // by now.
    EXPECT_FALSE(fs::exists(layout.default_home));
    EXPECT_EQ(layout.pointer(), target.string());
    // The record and the staging folder exist only for the time of a move; a finished one leaves
    // neither behind.
    EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json"));
    EXPECT_FALSE(fs::exists(layout.elsewhere / ".quorvelle-moving"));
}

struct TargetCase {
    const char* name;
    std::vector<std::string> target;  // entries of an existing target; empty: no target folder
    bool accepted;
    Tree left_in_target;  // besides the moved data
};

class MoveDataHomeTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(MoveDataHomeTargets, ReceivesTheDataOnlyWhereNothingIsLost) {
    const auto& param = GetParam();
    Layout layout;
    make_data_home(layout.default_home);
    const Tree before = tree_of(layout.default_home);
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";
    // The folder is created for every case, so an empty `target` list tests a folder that exists
    // and has nothing in it.
    fs::create_directories(target);
    for (const auto& entry : param.target)
        make_tree(target, {entry});
    const Tree target_before = tree_of(target);

    auto moved = move_data_home(layout.app_data, layout.default_home, target);
    if (!param.accepted) {
        ASSERT_FALSE(moved.has_value());
        // This refusal has a text of its own, without the prefix that the failed moves in the
        // other tests carry. Both folders must match their snapshots, so the target was not
        // touched.
        EXPECT_EQ(moved.error().text, "该位置已有Quorvelle数据：" + target.string() + "\n请选择其他文件夹。");
        EXPECT_EQ(tree_of(target), target_before);
        EXPECT_EQ(tree_of(layout.default_home), before);
        return;
    }
    ASSERT_TRUE(moved.has_value()) << moved.error().text;
    // Both sides are sets, so entries found in the data and in the old target count once. In
    // MarkersOnly the target already had .quorvelle-home and profiles/, which are part of the
    // moved data too; just "other=o" has to be added.
    Tree expected = before;
    expected.insert(param.left_in_target.begin(), param.left_in_target.end());
    EXPECT_EQ(tree_of(target), expected);
    EXPECT_FALSE(fs::exists(layout.default_home));
}

// Files unrelated to the data stay beside it, and a bare marker or an empty profiles/ does not
// block the move. A database, a profile with an owner, a backup or a recording does.
INSTANTIATE_TEST_SUITE_P(
    Targets, MoveDataHomeTargets,
    ::testing::Values(
        TargetCase{"EmptyFolder", {}, true, {}},
        TargetCase{"UnrelatedFiles",
                   {"notes/todo.txt=mine", "readme=r"},
                   true,
                   {"notes/", "notes/todo.txt=mine", "readme=r"}},
        TargetCase{"MarkersOnly", {".quorvelle-home=Quorvelle", "profiles/", "other=o"}, true, {"other=o"}},
        TargetCase{"WithDatabase", {"tivelark.db=theirs"}, false, {}},
        TargetCase{"WithOwnedProfile", {"profiles/" + std::string(64, 'd') + "/.owner=x"}, false, {}},
        // Older backups or recordings without a database are no user data by the predicate, yet they are
        // the user's: such a target is refused instead of cleared.
        TargetCase{"BackupsWithoutDatabase", {".quorvelle-home=Quorvelle", "backups/old.db=b"}, false, {}},
        TargetCase{"RecordingsWithoutMarker", {"录音/a.wav=w"}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The replaced copy reports success although a file is missing, so the loss can be noticed only by
// comparing the copy with its source. The target existed before with a file of its own, which the
// rollback must spare while it removes everything the move brought.
TEST(MoveDataHome, AFileLeftBehindByTheCopyFailsTheMoveAndKeepsTheOldFolder) {
    Layout layout;
    make_data_home(layout.default_home);
    const Tree before = tree_of(layout.default_home);
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";
    fs::create_directories(target);
    write_file(target / "mine.txt", "stays");

    MoveOptions options;
    // A copy that skips a file it could not read, as the tree copy does for files outside its list.
    options.copy = [](const fs::path& from, const fs::path& to) -> std::expected<void, std::string> {
        if (auto copied = copy_data_dir_tree(from, to, false); !copied)
            return copied;
        // The error can be ignored: if the file were not removed, the copy would be complete, the
        // move would succeed and the assertion after it would fail.
        std::error_code ignored;
        fs::remove(to / "foreign.txt", ignored);
        return {};
    };
    auto moved = move_data_home(layout.app_data, layout.default_home, target, options);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().text, "更改保存位置失败，仍使用原目录：复制后的数据校验失败");
    EXPECT_EQ(tree_of(layout.default_home), before);
    EXPECT_EQ(tree_of(target), (Tree{"mine.txt=stays"}));
    EXPECT_EQ(layout.pointer(), layout.default_home.string());
    EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json"));
    EXPECT_FALSE(fs::exists(layout.elsewhere / ".quorvelle-moving"));
}

// A "-wal" or "-journal" that cannot be folded into its database would be lost by the copy: the move
// is refused before anything changes, and both folders stay as they were.
TEST(MoveDataHome, ALogThatCannotBeFoldedInStopsTheMoveBeforeAnythingChanges) {
    {
        Layout layout;
        make_data_home(layout.default_home);
        // Replaces the short text with 4096 bytes that do not begin with the SQLite header, so
        // opening the log together with its database must fail with "file is not a database".
        write_file(layout.default_home / "tivelark.db", std::string(4096, 'x'));
        make_tree(layout.default_home, {"tivelark.db-wal=commits"});
        // SQLite itself drops a log it cannot make sense of; everything else stays as it was.
        const auto without_log = [](Tree tree) {
            // Entries are paths relative to the home, so this prefix matches only the files beside
            // the top database, not those under profiles/. The filter runs on both trees, whether
            // or not the log survived.
            std::erase_if(tree, [](const std::string& entry) { return entry.starts_with("tivelark.db-"); });
            return tree;
        };
        const Tree before = without_log(tree_of(layout.default_home));
        ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
        const fs::path target = layout.elsewhere / "Quorvelle";
        auto moved = move_data_home(layout.app_data, layout.default_home, target);
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().text, "更改保存位置失败，仍使用原目录：无法并入数据库日志 " +
                                          (layout.default_home / "tivelark.db").string() +
                                          "：file is not a database");
        EXPECT_EQ(without_log(tree_of(layout.default_home)), before);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(layout.pointer(), layout.default_home.string());
        EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json"));
        EXPECT_FALSE(fs::exists(layout.elsewhere / ".quorvelle-moving"));
    }
    {
        // Another connection still reading the database keeps its "-wal" from being emptied.
        Layout layout;
        make_data_home(layout.default_home);
        const fs::path database = layout.default_home / "profiles" / kId / "tivelark.db";
        // The fixture put plain text here; it has to go before the child can create a real
        // database under the same name.
        fs::remove(database);
        commit_then_die(database, kNotes);
        auto reader = Connection::open(database, false);
        ASSERT_TRUE(reader.has_value());
        // BEGIN alone takes no lock in SQLite. The SELECT starts the read, and the open
        // transaction then keeps its snapshot, so a checkpoint cannot empty the "-wal" during the
        // move.
        ASSERT_TRUE(reader->execute("BEGIN; SELECT count(*) FROM notes;").has_value());
        ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
        const fs::path target = layout.elsewhere / "Quorvelle";
        auto moved = move_data_home(layout.app_data, layout.default_home, target);
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().text,
                  "更改保存位置失败，仍使用原目录：数据库日志未能并入数据库，已停止更改位置：" +
                      database.string() + "-wal");
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(layout.pointer(), layout.default_home.string());
        EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json"));
        // Closing ends the read transaction. The fresh connection must then find all three notes;
        // two of them were only in the "-wal", so the refused move cannot have dropped it.
        reader->close();
        EXPECT_EQ(notes_in(database), kNotes);
    }
}

// The link sits inside exports/ and leads to a folder outside the home. The move neither follows
// nor skips it but fails, with the old home, link included, unchanged and no target created.
TEST(MoveDataHome, ALinkInTheDataStopsTheMove) {
    Layout layout;
    make_data_home(layout.default_home);
    make_tree(layout.temp.path(), {"outside/x=1"});
    make_tree(layout.default_home, {"exports/link@" + (layout.temp / "outside").string()});
    const Tree before = tree_of(layout.default_home);
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";

    auto moved = move_data_home(layout.app_data, layout.default_home, target);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().text,
              "更改保存位置失败，仍使用原目录：数据目录包含不支持的链接或特殊文件，已停止更改位置");
    EXPECT_EQ(tree_of(layout.default_home), before);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(layout.elsewhere / ".quorvelle-moving"));
}

// The target did not exist before, so the rollback has to remove it entirely, besides leaving the
// pointer on the old home. The text of the check reaches the caller behind the common prefix.
TEST(MoveDataHome, AFailedTargetCheckRestoresThePointer) {
    Layout layout;
    make_data_home(layout.default_home);
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";
    MoveOptions options;
    options.manual = true;
    options.check_target = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("账号数据归属校验失败，已停止加载以保护数据"));
    };
    auto moved = move_data_home(layout.app_data, layout.default_home, target, options);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().text,
              "更改保存位置失败，仍使用原目录：账号数据归属校验失败，已停止加载以保护数据");
    EXPECT_EQ(layout.pointer(), layout.default_home.string());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::exists(layout.default_home / "tivelark.db"));
}

// Only a stop asked for by `stop_after` leaves the move as a crash would; a step that fails, whatever
// its text, is rolled back.
TEST(MoveDataHome, AFailingStepIsRolledBackWhateverItsText) {
    const std::string text = "move abandoned";
    const auto fail = [text](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(text);
    };
    // Pairs the options with a name that is printed when an expectation fails, as both cases run
    // through the same loop.
    struct Case {
        std::string_view name;
        MoveOptions options;
    };
    Case cases[] = {{"copy", {}}, {"target check", {}}};
    // The copy step takes two paths and `fail` only one, hence the wrapper. The indexes must
    // follow the order of the names above.
    cases[0].options.copy = [fail](const fs::path& from, const fs::path&) { return fail(from); };
    cases[1].options.check_target = fail;
    for (const Case& c : cases) {
        // A new Layout for each case keeps leftovers of the first failure from influencing the
        // second.
        Layout layout;
        make_data_home(layout.default_home);
        const Tree before = tree_of(layout.default_home);
        ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
        const fs::path target = layout.elsewhere / "Quorvelle";
        auto moved = move_data_home(layout.app_data, layout.default_home, target, c.options);
        ASSERT_FALSE(moved.has_value()) << c.name;
        // The kind tells a failed step from a requested stop, so callers need not look at the
        // text, which any step may choose freely.
        EXPECT_EQ(moved.error().kind, MoveErrorKind::Failed) << c.name;
        EXPECT_EQ(moved.error().text, "更改保存位置失败，仍使用原目录：" + text) << c.name;
        EXPECT_EQ(tree_of(layout.default_home), before) << c.name;
        EXPECT_EQ(layout.pointer(), layout.default_home.string()) << c.name;
        EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json")) << c.name;
        EXPECT_FALSE(fs::exists(target)) << c.name;
    }
}

// Here the app data folder is itself the old home, so it must outlive the move: it keeps the
// pointer and files that are not part of the data home.
TEST(MoveDataHome, FromTheAppDataFolderRemovesOnlyItsDataEntries) {
    Layout layout;
    make_data_home(layout.app_data);
    make_tree(layout.app_data, {"autostart-preference.json={}"});
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.app_data).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";
    auto moved = move_data_home(layout.app_data, layout.app_data, target);
    ASSERT_TRUE(moved.has_value()) << moved.error().text;
    // The exact tree shows both sides of the rule. The database, profiles, backups, logs,
    // recordings, exports and the marker are gone, while foreign.txt and empty/ stay, unlike in a
    // home of its own, which is removed whole. The pointer file remains and now names the target.
    EXPECT_EQ(tree_of(layout.app_data),
              (Tree{"data-home.txt=" + target.string(), "autostart-preference.json={}",
                    "foreign.txt=kept too", "empty/"}));
    EXPECT_TRUE(fs::exists(target / "profiles" / kId / ".owner"));
}

}  // namespace
}  // namespace quorvelle::store
