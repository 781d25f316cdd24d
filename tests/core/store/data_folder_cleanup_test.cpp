#include "store/data_folder_cleanup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"

namespace quorvelle::store {
namespace {

namespace fs = std::filesystem;
using fakes::make_tree;
using fakes::TempFolder;
using fakes::tree_of;
using Tree = std::set<std::string>;

const std::string kId(64, 'a');
const std::string kOtherId(64, 'b');

TEST(CheckDataDirIsFolder, TellsFoldersFromLinksFilesAndNothing) {
    TempFolder temp;
    make_tree(temp.path(), {"real/", "file=x", "link@real"});
    auto folder = check_data_dir_is_folder(temp / "real");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, fs::canonical(temp / "real"));

    auto missing = check_data_dir_is_folder(temp / "missing");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());

    for (const char* refused : {"file", "link"}) {
        auto result = check_data_dir_is_folder(temp / refused);
        ASSERT_FALSE(result.has_value()) << refused;
        EXPECT_EQ(result.error().text(), "数据目录是链接或不是目录");
        EXPECT_EQ(result.error().code(), std::errc::invalid_argument);
        EXPECT_EQ(result.error().path_error(), nullptr);
    }
}

TEST(CleanupPathError, ShowsThePathAndTheCause) {
    const CleanupPathError error{"/data/Quorvelle/backups",
                                 IoError::system(std::make_error_code(std::errc::permission_denied))};
    EXPECT_EQ(error.text(), "/data/Quorvelle/backups：Permission denied (os error 13)");
    const CleanupError wrapped(error);
    EXPECT_EQ(wrapped.code(), std::errc::permission_denied);
    EXPECT_EQ(wrapped.text(), error.text());
}

// Links inside the tree are never followed: what they point at outside the root survives.
TEST(RemoveInsideRoot, NeverFollowsALinkOutOfTheRoot) {
    TempFolder temp;
    make_tree(temp.path(), {"outside/keep.txt=precious", "root/a/file=1",
                            "root/a/b/escape@" + (temp / "outside").string()});
    const fs::path root = fs::canonical(temp / "root");

    auto removed = remove_inside_root(root, root / "a");
    ASSERT_FALSE(removed.has_value());
    ASSERT_NE(removed.error().path_error(), nullptr);
    EXPECT_EQ(removed.error().path_error()->path, root / "a" / "b" / "escape");
    EXPECT_EQ(removed.error().text(), (root / "a/b/escape").string() + "：发现未能确认归属的数据路径");
    EXPECT_EQ(removed.error().code(), std::errc::invalid_argument);
    EXPECT_EQ(tree_of(temp / "outside"), (Tree{"keep.txt=precious"}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root / "a/b/escape")));
}

TEST(RemoveInsideRoot, RefusesALinkOrAPathOutsideTheRootItself) {
    TempFolder temp;
    make_tree(temp.path(), {"outside/keep.txt=x", "root/", "root/jump@" + (temp / "outside").string()});
    const fs::path root = fs::canonical(temp / "root");

    auto link = remove_inside_root(root, root / "jump");
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error().text(), (root / "jump").string() + "：发现未能确认归属的数据路径");

    auto outside = remove_inside_root(root, temp / "outside");
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().text(), (temp / "outside").string() + "：发现未能确认归属的数据路径");
    EXPECT_EQ(tree_of(temp / "outside"), (Tree{"keep.txt=x"}));

    auto missing = remove_inside_root(root, root / "gone");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(missing.error().path_error()->path, root / "gone");
}

TEST(RemoveInsideRoot, KeepsMigrationBackupsAndTheFoldersAboveThem) {
    TempFolder temp;
    make_tree(temp.path(), {"root/backups/old.db=1", "root/backups/nested/mine.QVLBackup=2",
                            "root/backups/nested/x=3", "root/backups/empty/", "root/single=4"});
    const fs::path root = fs::canonical(temp / "root");
    ASSERT_TRUE(remove_inside_root(root, root / "backups").has_value());
    ASSERT_TRUE(remove_inside_root(root, root / "single").has_value());
    EXPECT_EQ(tree_of(root), (Tree{"backups/", "backups/nested/", "backups/nested/mine.QVLBackup=2"}));
}

TEST(CleanProfileFolder, RemovesKnownEntriesAndReportsALinkedOne) {
    TempFolder temp;
    make_tree(
        temp.path(),
        {"elsewhere/b.db=backup", "p/tivelark.db=db", "p/tivelark.db-wal=w", "p/tivelark.dbx=keep",
         "p/backups@" + (temp / "elsewhere").string(), "p/logs/a.log=l", "p/recovery/corrupt-1/tivelark.db=c",
         "p/录音/r.wav=r", "p/recordings/x=y", "p/uploads/u=u", "p/.recovery-required=recovery",
         "p/.account-data-recovered=" + kOtherId, "p/.owner=" + kId, "p/notes.txt=mine", "p/exports/e=e"});
    auto cleaned = clean_profile_folder(temp / "p");
    ASSERT_FALSE(cleaned.has_value());
    EXPECT_EQ(cleaned.error().text(), (temp / "p/backups").string() + "：发现未能确认归属的数据路径");
    EXPECT_EQ(tree_of(temp / "p"), (Tree{"backups@", "tivelark.dbx=keep", ".owner=" + kId, "notes.txt=mine",
                                         "exports/", "exports/e=e"}));
    EXPECT_EQ(tree_of(temp / "elsewhere"), (Tree{"b.db=backup"}));
}

struct DataCleanupCase {
    const char* name;
    CleanupMode mode;
    Tree remaining;
};

// One data home with every kind of entry; each mode leaves its own set.
class CleanDataFolderModes : public ::testing::TestWithParam<DataCleanupCase> {};

TEST_P(CleanDataFolderModes, RemovesOnlyWhatTheModeNames) {
    const auto& param = GetParam();
    TempFolder temp;
    const fs::path home = temp / "Quorvelle";
    make_tree(home, {".quorvelle-home=Quorvelle",
                     "tivelark.db=db",
                     "tivelark.db-wal=w",
                     "session-active=now",
                     "UPGRADE-PENDING=x",
                     "force-reveal-once=",
                     "cache/c=1",
                     "Code Cache/c=1",
                     "GPUCache/",
                     "Crashpad/",
                     "EBWebView/Default/x=1",
                     "Local Storage/x=1",
                     "backups/a.db=1",
                     "backups/keep.qvlbackup=k",
                     "logs/diag.log=l",
                     "recovery/",
                     "录音/",
                     "uploads/",
                     "updates/",
                     "session-locked/tivelark.db=s",
                     "exports/e.html=e",
                     "profile-locations/",
                     "data-home.txt=/x",
                     "foreign.txt=f",
                     "profiles/" + kId + "/tivelark.db=mine",
                     "profiles/" + kId + "/.owner=" + kId,
                     "profiles/" + kOtherId + "/tivelark.db=theirs",
                     "profiles/" + kOtherId + "/.owner=" + kId + "-not",
                     "profiles/short/tivelark.db=odd"});
    ASSERT_TRUE(clean_data_folder(home, temp / "cn.tivelark.desktop", param.mode).has_value());
    EXPECT_EQ(tree_of(home), param.remaining);
}

const Tree kKeptInEveryMode = {".quorvelle-home=Quorvelle", "exports/",         "exports/e.html=e",
                               "profile-locations/",        "data-home.txt=/x", "foreign.txt=f"};

Tree with(Tree base, std::initializer_list<std::string> extra) {
    base.insert(extra.begin(), extra.end());
    return base;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CleanDataFolderModes,
    ::testing::Values(
        DataCleanupCase{"KeepData", CleanupMode::KeepData,
                        with(kKeptInEveryMode, {"tivelark.db=db",
                                                "tivelark.db-wal=w",
                                                "EBWebView/",
                                                "EBWebView/Default/",
                                                "EBWebView/Default/x=1",
                                                "Local Storage/",
                                                "Local Storage/x=1",
                                                "backups/",
                                                "backups/a.db=1",
                                                "backups/keep.qvlbackup=k",
                                                "logs/",
                                                "logs/diag.log=l",
                                                "recovery/",
                                                "录音/",
                                                "uploads/",
                                                "updates/",
                                                "session-locked/",
                                                "session-locked/tivelark.db=s",
                                                "profiles/",
                                                "profiles/" + kId + "/",
                                                "profiles/" + kId + "/tivelark.db=mine",
                                                "profiles/" + kId + "/.owner=" + kId,
                                                "profiles/" + kOtherId + "/",
                                                "profiles/" + kOtherId + "/tivelark.db=theirs",
                                                "profiles/" + kOtherId + "/.owner=" + kId + "-not",
                                                "profiles/short/",
                                                "profiles/short/tivelark.db=odd"})},
        DataCleanupCase{"Full", CleanupMode::Full,
                        with(kKeptInEveryMode,
                             {"backups/", "backups/keep.qvlbackup=k", "profiles/", "profiles/" + kId + "/",
                              "profiles/" + kId + "/.owner=" + kId, "profiles/" + kOtherId + "/",
                              "profiles/" + kOtherId + "/tivelark.db=theirs",
                              "profiles/" + kOtherId + "/.owner=" + kId + "-not", "profiles/short/",
                              "profiles/short/tivelark.db=odd"})}),
    [](const auto& info) { return std::string(info.param.name); });

struct OwnershipCase {
    const char* name;
    const char* folder;  // below the temporary folder
    std::vector<std::string_view> tree;
    bool accepted;
};

class CleanDataFolderOwnership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(CleanDataFolderOwnership, RemovesNothingUnlessTheFolderIsProvenOurs) {
    const auto& param = GetParam();
    TempFolder temp;
    const fs::path root = temp / param.folder;
    fs::create_directories(root);
    for (std::string_view entry : param.tree)
        make_tree(root, {entry});
    make_tree(root, {"session-active=now"});
    const Tree before = tree_of(root);
    auto cleaned = clean_data_folder(root, temp / "cn.tivelark.desktop", CleanupMode::Full);
    if (param.accepted) {
        EXPECT_TRUE(cleaned.has_value());
        EXPECT_EQ(before.size() - 1, tree_of(root).size());
    } else {
        ASSERT_FALSE(cleaned.has_value());
        EXPECT_EQ(cleaned.error().text(), "未能确认数据目录属于Quorvelle");
        EXPECT_EQ(cleaned.error().code(), std::errc::invalid_argument);
        EXPECT_EQ(tree_of(root), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roots, CleanDataFolderOwnership,
    ::testing::Values(OwnershipCase{"AppDataFolder", "cn.tivelark.desktop", {}, true},
                      OwnershipCase{"MarkedHome", "d/Quorvelle", {".quorvelle-home=Quorvelle"}, true},
                      OwnershipCase{
                          "MarkerWithLineBreak", "d/Quorvelle", {".quorvelle-home=Quorvelle\n"}, false},
                      OwnershipCase{"MarkerRemoved", "d/Quorvelle", {"tivelark.db=x"}, false},
                      OwnershipCase{"OtherName", "d/MyData", {".quorvelle-home=Quorvelle"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CleanDataFolder, MissingRootIsSuccessAndALinkedRootIsRefused) {
    TempFolder temp;
    EXPECT_TRUE(clean_data_folder(temp / "Quorvelle", temp / "app", CleanupMode::Full).has_value());
    make_tree(temp.path(), {"real/.quorvelle-home=Quorvelle", "real/session-active=x", "Quorvelle@real"});
    auto linked = clean_data_folder(temp / "Quorvelle", temp / "app", CleanupMode::Full);
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().text(), "数据目录是链接或不是目录");
    EXPECT_TRUE(fs::exists(temp / "real/session-active"));
}

TEST(CleanDataFolder, RemembersTheLastFailureAndCleansTheRest) {
    TempFolder temp;
    const fs::path home = temp / "Quorvelle";
    make_tree(temp.path(), {"outside/x=keep"});
    make_tree(home, {".quorvelle-home=Quorvelle", "logs@" + (temp / "outside").string(), "backups/b.db=1",
                     "tivelark.db=1"});
    auto cleaned = clean_data_folder(home, temp / "app", CleanupMode::Full);
    ASSERT_FALSE(cleaned.has_value());
    EXPECT_EQ(cleaned.error().text(),
              (fs::canonical(home) / "logs").string() + "：发现未能确认归属的数据路径");
    EXPECT_EQ(tree_of(home), (Tree{".quorvelle-home=Quorvelle", "logs@"}));
    EXPECT_EQ(tree_of(temp / "outside"), (Tree{"x=keep"}));
}

TEST(CleanDataFolder, FollowsProfilePointersOnlyToFoldersOwnedByTheirId) {
    TempFolder temp;
    const fs::path home = temp / "Quorvelle";
    const fs::path custom = temp / "custom" / kId;
    make_tree(custom, {"tivelark.db=mine", ".owner=" + kId, "notes=keep"});
    make_tree(home,
              {".quorvelle-home=Quorvelle", "profile-locations/" + kId + ".txt= " + custom.string() + "\n",
               "profile-locations/readme.txt=other"});
    ASSERT_TRUE(clean_data_folder(home, temp / "app", CleanupMode::Full).has_value());
    EXPECT_EQ(tree_of(custom), (Tree{".owner=" + kId, "notes=keep"}));
    EXPECT_EQ(tree_of(home / "profile-locations"), (Tree{"readme.txt=other"}));
}

TEST(CleanDataFolder, StopsAtAProfilePointerThatIsNoAbsolutePath) {
    TempFolder temp;
    const fs::path home = temp / "Quorvelle";
    make_tree(home, {".quorvelle-home=Quorvelle", "profile-locations/" + kId + ".txt=relative/path",
                     "tivelark.db=db"});
    auto cleaned = clean_data_folder(home, temp / "app", CleanupMode::Full);
    ASSERT_FALSE(cleaned.has_value());
    EXPECT_EQ(cleaned.error().code(), std::errc::invalid_argument);
    EXPECT_TRUE(fs::exists(home / "tivelark.db"));
}

TEST(ClearClosedProfile, ChecksTheOwnerAndTakesOnlyThatAccountsRecordings) {
    TempFolder temp;
    const fs::path home = temp / "Quorvelle";
    const fs::path profile = home / "profiles" / kId;
    make_tree(home, {"profiles/" + kId + "/tivelark.db=db", "profiles/" + kId + "/.owner=" + kId + "\n",
                     "录音/13800000000/.owner=" + kId, "录音/13800000000/a.wav=a",
                     "录音/13900000000/.owner=" + kOtherId, "录音/13900000000/b.wav=b",
                     "录音/12800000000/.owner=" + kId});
    auto wrong = clear_closed_profile(home, profile, kOtherId);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().text(), "本机账号数据目录归属不一致");
    EXPECT_TRUE(fs::exists(profile / "tivelark.db"));

    ASSERT_TRUE(clear_closed_profile(home, profile, kId).has_value());
    EXPECT_EQ(tree_of(profile), (Tree{".owner=" + kId + "\n"}));
    EXPECT_EQ(tree_of(home / "录音"),
              (Tree{"13900000000/", "13900000000/.owner=" + kOtherId, "13900000000/b.wav=b", "12800000000/",
                    "12800000000/.owner=" + kId}));
    EXPECT_TRUE(clear_closed_profile(home, home / "profiles" / kOtherId, kOtherId).has_value());
}

}  // namespace
}  // namespace quorvelle::store
