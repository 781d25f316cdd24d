/*
 * Tests the XDG autostart registration against a real .desktop file in a temporary config folder.
 * Each test builds a registration from the fixture, then writes the entry by hand or through
 * write_autostart_registration, and compares the file and autostart_enabled with what is expected.
 * Two things decide the outcome throughout: whether Exec holds this executable's command, and
 * whether the desktop's own switches, Hidden and X-GNOME-Autostart-enabled, leave the entry on.
 * Error texts are compared literally, so a changed wording breaks these tests.
 */
#include "platform/linux/autostart_linux.h"

#include <map>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "store/data_home_paths.h"

namespace quorvelle::platform {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

// The error expected when enabling has run but a switch in the entry still keeps autostart off.
constexpr std::string_view kEnableHint =
    "Windows 未确认开机启动已生效；请在任务管理器→启动应用中检查Quorvelle。若由组织或安全软件管理，"
    "请联系管理员，不会自动修改系统权限";

// A temporary XDG_CONFIG_HOME, resolved the way the program resolves it.
class AutostartLinuxTest : public ::testing::Test {
  protected:
    // Must stay declared before entry, whose initializer builds its path from this folder.
    TempFolder temp;
    fs::path exe = "/opt/Quorvelle App/quorvelle";
    fs::path entry = temp / "config/autostart/Quorvelle.desktop";

    // Takes an expected so that a test can also pass in a failed lookup of the executable path.
    // The config folder comes from a small map in place of the process environment, so the
    // developer's real autostart folder is not touched.
    XdgAutostartRegistration registration(std::expected<fs::path, std::string> executable) {
        // The transparent std::less<> lets find take the string_view without building a
        // std::string first.
        const std::map<std::string, std::string, std::less<>> env = {
            {"XDG_CONFIG_HOME", (temp / "config").string()}, {"HOME", (temp / "home").string()}};
        auto config_home = store::xdg_config_home([&](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(name);
            return found == env.end() ? std::nullopt : std::optional(found->second);
        });
        return XdgAutostartRegistration(config_home, std::move(executable));
    }
    XdgAutostartRegistration registration() { return registration(exe); }
};

TEST_F(AutostartLinuxTest, TheCommandIsTheQuotedPathAndRefusesCharactersALauncherReads) {
    EXPECT_EQ(autostart_command_text(exe), "\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart");
    // Apart from the empty path, each of these holds one character that is refused: a double
    // quote, dollar sign, backtick, backslash, percent sign or newline. The space in exe is
    // accepted, because the path is quoted.
    for (const char* path :
         {"", "/opt/a\"b/q", "/opt/$HOME/q", "/opt/`id`/q", "/opt/a\\b/q", "/opt/%f/q", "/opt/a\nb/q"}) {
        auto refused = autostart_command_text(path);
        ASSERT_FALSE(refused.has_value()) << path;
        EXPECT_EQ(refused.error(), "开机启动程序路径无效");
    }
    auto self = autostart_exe_path();
    ASSERT_TRUE(self.has_value()) << self.error();
    EXPECT_TRUE(self->is_absolute());
}

TEST_F(AutostartLinuxTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
    auto autostart = registration();
    // Comparing the expected itself with false also fails when it holds an error, so no separate
    // has_value check is needed.
    EXPECT_EQ(autostart.autostart_enabled(), false);
    // Disabling with no entry changes nothing and succeeds.
    ASSERT_TRUE(autostart.write_autostart_registration(false).has_value());
    // Not even the autostart folder may appear when there was nothing to disable.
    EXPECT_FALSE(fs::exists(entry.parent_path()));

    ASSERT_TRUE(autostart.write_autostart_registration(true).has_value());
    EXPECT_EQ(desktop_entry_value(read_file(entry), "Exec"),
              "\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart");
    EXPECT_EQ(desktop_entry_value(read_file(entry), "Type"), "Application");
    EXPECT_EQ(autostart.autostart_enabled(), true);
    // The uninstall clean-up reads the same entry.
    EXPECT_EQ(XdgStartupEntries(temp / "config").read_command("Quorvelle").value(),
              std::optional<std::string>("\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart"));

    ASSERT_TRUE(autostart.write_autostart_registration(false).has_value());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(autostart.autostart_enabled(), false);
}

TEST_F(AutostartLinuxTest, OnlyThisExecutablesCommandThatTheDesktopLeftOnCountsAsEnabled) {
    // The accepted texts show how loose the match is: letter case, spaces around the value and
    // absent quotes do not matter. Another program, a command without the autostart argument, or
    // either switch set to off makes the entry count as disabled.
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nExec=\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart\n", true},
        {"[Desktop Entry]\nExec=  \"/OPT/quorvelle app/QUORVELLE\" --TIVELARK-AUTOSTART  \n", true},
        {"[Desktop Entry]\nExec=/opt/Quorvelle App/quorvelle --tivelark-autostart\n", true},
        {"[Desktop Entry]\nExec=\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart\nHidden=false\n"
         "X-GNOME-Autostart-enabled=true\n",
         true},
        {"[Desktop Entry]\nExec=\"/usr/bin/other\" --tivelark-autostart\n", false},
        {"[Desktop Entry]\nExec=\"/opt/Quorvelle App/quorvelle\"\n", false},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart\n"
         "X-GNOME-Autostart-enabled=false\n",
         false},
    };
    // One registration serves all cases while the file changes underneath it, so the state has to
    // be read from disk on each call.
    auto autostart = registration();
    for (const auto& c : cases) {
        write_file(entry, c.text);
        EXPECT_EQ(autostart.autostart_enabled(), c.enabled) << c.text;
    }
}

TEST_F(AutostartLinuxTest, AnEntryTheDesktopSwitchedOffStaysOffAndEnablingGivesTheHint) {
    write_file(entry, "[Desktop Entry]\nExec=/old/quorvelle\nX-GNOME-Autostart-enabled=false\n");
    auto autostart = registration();
    // The call reports an error and still rewrites Exec: /old/quorvelle becomes the current
    // command, while the switch keeps its value false.
    auto refused = autostart.write_autostart_registration(true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kEnableHint);
    // The command follows the program; the user's switch in the desktop's settings is left to the user.
    const std::string text = read_file(entry);
    EXPECT_EQ(desktop_entry_value(text, "Exec"), "\"/opt/Quorvelle App/quorvelle\" --tivelark-autostart");
    EXPECT_EQ(desktop_entry_value(text, "X-GNOME-Autostart-enabled"), "false");

    // Disabling takes the whole entry away, the switch with it.
    ASSERT_TRUE(autostart.write_autostart_registration(false).has_value());
    EXPECT_FALSE(fs::exists(entry));

    // A bare switch-off record (no command) stays: it keeps an entry elsewhere off.
    write_file(entry, "[Desktop Entry]\nHidden=true\n");
    ASSERT_TRUE(autostart.write_autostart_registration(false).has_value());
    EXPECT_EQ(read_file(entry), "[Desktop Entry]\nHidden=true\n");
    // Enabling on top of the bare record gives the same hint, and Hidden=true survives the write.
    EXPECT_EQ(autostart.write_autostart_registration(true).error(), kEnableHint);
    EXPECT_EQ(desktop_entry_value(read_file(entry), "Hidden"), "true");
}

TEST_F(AutostartLinuxTest, FailuresAreTheirTexts) {
    // The lookup error given at construction comes back unchanged from both calls.
    auto no_exe = registration(std::unexpected(std::string("无法确定开机启动程序路径：gone")));
    EXPECT_EQ(no_exe.write_autostart_registration(true).error(), "无法确定开机启动程序路径：gone");
    EXPECT_EQ(no_exe.autostart_enabled().error(), "无法确定开机启动程序路径：gone");

    auto bad_path = registration(fs::path("/opt/a\"b/quorvelle"));
    EXPECT_EQ(bad_path.write_autostart_registration(true).error(), "开机启动程序路径无效");
    EXPECT_FALSE(fs::exists(entry));

    // Creating a child folder turns the entry's own path into a non-empty directory, so reading or
    // writing it as a file fails with EISDIR, number 21 on Linux. Disabling reports the read text
    // because it looks at the entry before removing it.
    fs::create_directories(entry / "inner");
    auto autostart = registration();
    EXPECT_EQ(autostart.autostart_enabled().error(),
              "读取系统开机启动状态失败：Is a directory (os error 21)");
    EXPECT_EQ(autostart.write_autostart_registration(true).error(),
              "登记开机启动失败：Is a directory (os error 21)");
    EXPECT_EQ(autostart.write_autostart_registration(false).error(),
              "读取系统开机启动状态失败：Is a directory (os error 21)");

    // Without a config folder there is no place for an entry, so both calls must give an error,
    // not a plain false.
    XdgAutostartRegistration nowhere(std::nullopt, exe);
    EXPECT_FALSE(nowhere.autostart_enabled().has_value());
    EXPECT_FALSE(nowhere.write_autostart_registration(true).has_value());
}

}  // namespace
}  // namespace quorvelle::platform
