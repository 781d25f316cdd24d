#include "store/data_home_move.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/store/data_home_fixtures.h"
#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"
#include "store/data_files.h"
#include "store/data_home_startup.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::make_tree;
using fakes::mode_of;
using fakes::read_file;
using fakes::TempFolder;
using fakes::tree_of;
using fakes::write_file;
using namespace data_home_fixtures;

TEST(DataHomeFolders, FollowXdgWithHomeFallbacks) {
    using Env = std::map<std::string, std::string>;
    auto lookup = [](Env env) -> EnvironmentLookup {
        return [env](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            return found == env.end() ? std::nullopt : std::optional(found->second);
        };
    };
    EXPECT_EQ(local_app_data_folder(lookup({{"HOME", "/home/u"}})),
              fs::path("/home/u/.local/share/cn.tivelark.desktop"));
    EXPECT_EQ(roaming_app_data_folder(lookup({{"HOME", "/home/u"}})),
              fs::path("/home/u/.config/cn.tivelark.desktop"));
    EXPECT_EQ(local_app_data_folder(lookup({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}})),
              fs::path("/d/cn.tivelark.desktop"));
    EXPECT_EQ(roaming_app_data_folder(lookup({{"XDG_CONFIG_HOME", "/c"}})),
              fs::path("/c/cn.tivelark.desktop"));
    EXPECT_EQ(local_app_data_folder(lookup({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}})),
              fs::path("/home/u/.local/share/cn.tivelark.desktop"));
    EXPECT_EQ(local_app_data_folder(lookup({{"XDG_DATA_HOME", ""}})), std::nullopt);
    EXPECT_EQ(default_data_home("/d/cn.tivelark.desktop"), fs::path("/d/Quorvelle"));
}

struct PointerCase {
    const char* name;
    std::optional<std::string> content;   // none: no file
    std::optional<std::string> expected;  // none: no pointer
};

class HomePointerForms : public ::testing::TestWithParam<PointerCase> {};

TEST_P(HomePointerForms, ReadsTheTrimmedPath) {
    const auto& param = GetParam();
    TempFolder temp;
    if (param.content)
        write_file(temp / "data-home.txt", *param.content);
    auto pointer = read_home_pointer(temp.path());
    ASSERT_TRUE(pointer.has_value()) << pointer.error();
    if (param.expected)
        EXPECT_EQ(*pointer, fs::path(*param.expected));
    else
        EXPECT_FALSE(pointer->has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HomePointerForms,
    ::testing::Values(PointerCase{"Missing", std::nullopt, std::nullopt},
                      PointerCase{"Empty", "", std::nullopt}, PointerCase{"Blank", " \r\n\t", std::nullopt},
                      PointerCase{"Plain", "/data/Quorvelle", "/data/Quorvelle"},
                      PointerCase{"LineBreaks", "  /data/Quorvelle\r\n", "/data/Quorvelle"},
                      PointerCase{"WideSpaces", "\u3000/data/我的 Quorvelle\u00A0", "/data/我的 Quorvelle"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HomePointer, WritesThePathWithoutALineBreakAndReportsAnUnreadableFile) {
    TempFolder temp;
    ASSERT_TRUE(write_home_pointer(temp.path(), "/data/Quorvelle").has_value());
    EXPECT_EQ(read_file(temp / "data-home.txt"), "/data/Quorvelle");
    ASSERT_TRUE(write_home_marker(temp / "home").has_value());
    EXPECT_EQ(read_file(temp / "home/.quorvelle-home"), "Quorvelle");

    fs::remove(temp / "data-home.txt");
    fs::create_directories(temp / "data-home.txt");
    auto unreadable = read_home_pointer(temp.path());
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), "无法读取保存位置：Is a directory (os error 21)");
}

TEST(MoveStateFormat, WritesKeysInOrderWithoutWhiteSpace) {
    auto text = serialize_move_state({"/a/老", "/b/Quorvelle", MoveStage::Copied});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, R"({"from":"/a/老","to":"/b/Quorvelle","stage":"copied"})");
    auto back = parse_move_state(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (MoveState{"/a/老", "/b/Quorvelle", MoveStage::Copied}));

    auto invalid = serialize_move_state({std::string("/a/\xff"), "/b", MoveStage::Copying});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), "path contains invalid UTF-8 characters");
}

TEST(MoveStateFormat, SkipsUnknownKeysAndRefusesDamagedRecords) {
    auto extra = parse_move_state(R"({"stage":"switched","note":1,"to":"/t","from":"/f"})");
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(*extra, (MoveState{"/f", "/t", MoveStage::Switched}));

    const std::vector<std::pair<std::string, std::string>> damaged = {
        {R"({"from":"/f","to":"/t"})", "missing field `stage`"},
        {R"({"from":"/f","to":"/t","stage":"copied","to":"/u"})", "duplicate field `to`"},
        {R"({"from":"/f","to":"/t","stage":"moving"})",
         "unknown variant `moving`, expected one of `copying`, `copied`, `switched`"},
        {R"({"from":1,"to":"/t","stage":"copied"})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [text, error] : damaged) {
        auto parsed = parse_move_state(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), error);
    }
    EXPECT_FALSE(parse_move_state("{\"from\":").has_value());
    EXPECT_FALSE(parse_move_state("[]").has_value());
}

TEST(DataHomePredicates, TellDataHomesAndUserData) {
    TempFolder temp;
    make_tree(temp.path(), {"marker/.quorvelle-home=Quorvelle", "profiles-only/profiles/",
                            "db/tivelark.db=", "owned/profiles/" + kId + "/.owner=" + kId, "plain/x="});
    EXPECT_TRUE(is_data_home(temp / "marker"));
    EXPECT_TRUE(is_data_home(temp / "profiles-only"));
    EXPECT_TRUE(is_data_home(temp / "db"));
    EXPECT_FALSE(is_data_home(temp / "plain"));
    EXPECT_FALSE(holds_user_data(temp / "marker"));
    EXPECT_FALSE(holds_user_data(temp / "profiles-only"));
    EXPECT_TRUE(holds_user_data(temp / "db"));
    EXPECT_TRUE(holds_user_data(temp / "owned"));
}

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
    make_tree(temp.path(), {"disk/", "disk/Quorvelle/", "cur/Quorvelle/", "cur/Other/", "file="});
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

TEST(MoveDataHome, CarriesEverythingButCachesAndRemovesTheOldFolder) {
    Layout layout;
    make_data_home(layout.default_home);
    const Tree before = tree_of(layout.default_home);
    make_tree(layout.default_home, {"tivelark.db-wal=", "tivelark.db-shm=s", "Cache/x=c", "LOCK="});
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";

    auto moved = move_data_home(layout.app_data, layout.default_home, target);
    ASSERT_TRUE(moved.has_value()) << moved.error().text;
    EXPECT_EQ(*moved, fs::canonical(target));
    EXPECT_EQ(tree_of(target), before);
    EXPECT_FALSE(fs::exists(layout.default_home));
    EXPECT_EQ(layout.pointer(), target.string());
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
    fs::create_directories(target);
    for (const auto& entry : param.target)
        make_tree(target, {entry});
    const Tree target_before = tree_of(target);

    auto moved = move_data_home(layout.app_data, layout.default_home, target);
    if (!param.accepted) {
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().text, "该位置已有Quorvelle数据：" + target.string() + "\n请选择其他文件夹。");
        EXPECT_EQ(tree_of(target), target_before);
        EXPECT_EQ(tree_of(layout.default_home), before);
        return;
    }
    ASSERT_TRUE(moved.has_value()) << moved.error().text;
    Tree expected = before;
    expected.insert(param.left_in_target.begin(), param.left_in_target.end());
    EXPECT_EQ(tree_of(target), expected);
    EXPECT_FALSE(fs::exists(layout.default_home));
}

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
        write_file(layout.default_home / "tivelark.db", std::string(4096, 'x'));
        make_tree(layout.default_home, {"tivelark.db-wal=commits"});
        // SQLite itself drops a log it cannot make sense of; everything else stays as it was.
        const auto without_log = [](Tree tree) {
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
        fs::remove(database);
        commit_then_die(database, kNotes);
        auto reader = Connection::open(database, false);
        ASSERT_TRUE(reader.has_value());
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
        reader->close();
        EXPECT_EQ(notes_in(database), kNotes);
    }
}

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

TEST(MoveDataHome, FromTheAppDataFolderRemovesOnlyItsDataEntries) {
    Layout layout;
    make_data_home(layout.app_data);
    make_tree(layout.app_data, {"autostart-preference.json={}"});
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.app_data).has_value());
    const fs::path target = layout.elsewhere / "Quorvelle";
    auto moved = move_data_home(layout.app_data, layout.app_data, target);
    ASSERT_TRUE(moved.has_value()) << moved.error().text;
    EXPECT_EQ(tree_of(layout.app_data),
              (Tree{"data-home.txt=" + target.string(), "autostart-preference.json={}",
                    "foreign.txt=kept too", "empty/"}));
    EXPECT_TRUE(fs::exists(target / "profiles" / kId / ".owner"));
}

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
    if (child == 0) {
        MoveOptions options;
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
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the move never reached its step";

    auto home = prepare_data_home(layout.app_data);
    ASSERT_TRUE(home.has_value()) << home.error();
    const bool switched = step >= MoveStep::PointerSwitched;
    const fs::path kept = switched ? target : old_home;
    const fs::path given_up = switched ? old_home : target;
    EXPECT_TRUE(same_path(*home, kept));
    EXPECT_EQ(layout.pointer(), kept.string());

    Tree kept_data = data_of(kept);
    if (target_kind == TargetKind::ExistingWithFiles && switched)
        kept_data.erase("mine.txt=stays");
    std::erase_if(kept_data, walled_entry);
    EXPECT_EQ(kept_data, data);
    EXPECT_EQ(notes_in(kept / "profiles" / walled / "tivelark.db"), kNotes);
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

std::string interrupted_move_name(
    const ::testing::TestParamInfo<std::tuple<MoveStep, Origin, TargetKind>>& info) {
    static const char* kSteps[] = {"TargetCleared",    "StagingCleared", "CopyingRecorded", "StagingFilled",
                                   "CopiedRecorded",   "TargetFilled",   "TargetChecked",   "PointerSwitched",
                                   "SwitchedRecorded", "OldDiscarded"};
    return std::string(kSteps[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) == Origin::AppDataFolder ? "FromAppData" : "FromDefault") +
           (std::get<2>(info.param) == TargetKind::Missing ? "IntoNewFolder" : "IntoExistingFolder");
}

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
        if (c.pointer_elsewhere)
            write_file(layout.app_data / "data-home.txt", (layout.temp / "third").string());
        ASSERT_TRUE(write_move_state(layout.app_data, {layout.default_home, target, c.stage}).has_value());
        ASSERT_TRUE(recover_interrupted_move(layout.app_data).has_value());
        EXPECT_EQ(tree_of(target), data);
        EXPECT_FALSE(fs::exists(layout.elsewhere / ".quorvelle-moving"));
        EXPECT_FALSE(fs::exists(layout.app_data / "data-home-move.json"));
    }
}

TEST(RecoverInterruptedMove, StopsStartUpOnADamagedOrUnreadableRecord) {
    Layout layout;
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
    const mode_t saved = ::umask(0);
    Layout layout;
    auto home = prepare_data_home(layout.app_data);
    ::umask(saved);
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(mode_of(layout.app_data), 0700u);
    EXPECT_EQ(mode_of(layout.app_data / "data-home.txt"), 0600u);
    EXPECT_EQ(mode_of(layout.default_home), 0700u);
    EXPECT_EQ(mode_of(layout.default_home / ".quorvelle-home"), 0600u);
}

TEST(DataHomeModes, StartUpTightensAnExistingHome) {
    Layout layout;
    make_data_home(layout.default_home);
    make_tree(layout.default_home, {"tivelark.db-wal=", "tivelark.db-shm=s", "session-locked/tivelark.db=x"});
    ASSERT_TRUE(write_home_pointer(layout.app_data, layout.default_home).has_value());
    fs::permissions(layout.app_data, fs::perms(0755));
    fs::permissions(layout.default_home, fs::perms(0755));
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
