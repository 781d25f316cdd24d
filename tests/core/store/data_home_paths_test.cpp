/*
 * Checks where the data folders lie and how the small files that name and mark a home are read and
 * written. The folder rules are tested through an environment lookup passed in by the test, so the
 * real environment plays no part. The pointer and marker tests use real files in temporary
 * folders. Reading a pointer has a result in two layers: a missing or blank pointer is a success
 * without a path, a refused one is an error.
 */
#include "store/data_home_paths.h"

#include <gtest/gtest.h>

#include <map>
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

TEST(DataHomeFolders, FollowXdgWithHomeFallbacks) {
    using Env = std::map<std::string, std::string>;
    // The map is captured by value because the returned function outlives the argument; a
    // reference would dangle. A name that is not in the map gives nullopt, which differs from one
    // set to an empty string.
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
    // A relative XDG path is ignored and the HOME fallback applies, as if the variable were unset.
    EXPECT_EQ(local_app_data_folder(lookup({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}})),
              fs::path("/home/u/.local/share/cn.tivelark.desktop"));
    // An empty variable counts as unset, and without HOME there is nothing to fall back on, so the
    // answer is none rather than a relative path.
    EXPECT_EQ(local_app_data_folder(lookup({{"XDG_DATA_HOME", ""}})), std::nullopt);
    // The default home is a sibling of the app data folder: the last component is replaced, not
    // extended.
    EXPECT_EQ(default_data_home("/d/cn.tivelark.desktop"), fs::path("/d/Quorvelle"));
}

struct PointerCase {
    const char* name;
    std::optional<std::string> content;   // none: no file
    std::optional<std::string> expected;  // none: no pointer (or the error below)
    const char* error = nullptr;          // the pointer is refused with this text
};

class HomePointerForms : public ::testing::TestWithParam<PointerCase> {};

TEST_P(HomePointerForms, ReadsTheTrimmedPath) {
    const auto& param = GetParam();
    TempFolder temp;
    if (param.content)
        write_file(temp / "data-home.txt", *param.content);
    auto pointer = read_home_pointer(temp.path());
    if (param.error) {
        // The message is built when the assertion fails, so the pointer is dereferenced there only
        // if it does hold a value.
        ASSERT_FALSE(pointer.has_value()) << (*pointer ? (*pointer)->string() : "none");
        EXPECT_EQ(pointer.error(), param.error);
        return;
    }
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
                      PointerCase{"WideSpaces", "\u3000/data/我的 Quorvelle\u00A0", "/data/我的 Quorvelle"},
                      // The system would see only "/tmp", the part before the NUL.
                      PointerCase{"Nul", std::string("/tmp\0nonexistent-folder", 23), std::nullopt,
                                  "自定义保存位置不可访问或校验失败，已停止加载：/tmp\\0nonexistent-folder"},
                      PointerCase{"Relative", "data/Quorvelle", std::nullopt,
                                  "自定义保存位置不可访问或校验失败，已停止加载：data/Quorvelle"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HomePointer, WritesThePathWithoutALineBreakAndReportsAnUnreadableFile) {
    TempFolder temp;
    ASSERT_TRUE(write_home_pointer(temp.path(), "/data/Quorvelle").has_value());
    EXPECT_EQ(read_file(temp / "data-home.txt"), "/data/Quorvelle");
    ASSERT_TRUE(write_home_marker(temp / "home").has_value());
    EXPECT_EQ(read_file(temp / "home/.quorvelle-home"), "Quorvelle");

    // A directory under the pointer's name yields EISDIR on reading even for root, whom removed
    // permissions would not stop.
    fs::remove(temp / "data-home.txt");
    fs::create_directories(temp / "data-home.txt");
    auto unreadable = read_home_pointer(temp.path());
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), "无法读取保存位置：Is a directory (os error 21)");
}

TEST(DataHomePredicates, TellDataHomesAndUserData) {
    TempFolder temp;
    make_tree(temp.path(), {"marker/.quorvelle-home=Quorvelle", "profiles-only/profiles/",
                            "db/tivelark.db=", "owned/profiles/" + kId + "/.owner=" + kId, "plain/x="});
    EXPECT_TRUE(is_data_home(temp / "marker"));
    EXPECT_TRUE(is_data_home(temp / "profiles-only"));
    EXPECT_TRUE(is_data_home(temp / "db"));
    EXPECT_FALSE(is_data_home(temp / "plain"));
    // A marker or an empty profiles folder is enough to recognise a home, yet neither counts as
    // user data. A database file does, even an empty one, and so does a profile with its owner
    // marker.
    EXPECT_FALSE(holds_user_data(temp / "marker"));
    EXPECT_FALSE(holds_user_data(temp / "profiles-only"));
    EXPECT_TRUE(holds_user_data(temp / "db"));
    EXPECT_TRUE(holds_user_data(temp / "owned"));
}

}  // namespace
}  // namespace quorvelle::store
