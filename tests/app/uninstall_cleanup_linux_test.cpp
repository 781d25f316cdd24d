/*
 * Runs the Linux uninstall clean-up against a temporary home and checks what is deleted and what
 * stays. The home is filled with entries of this installation, an entry of another program, a
 * cache and a database. linux_uninstall_cleanup() returns a callable that takes the command-line
 * options and gives an exit code; messages go to the console and the report to the file named in
 * the options.
 */
#include "app/uninstall_cleanup_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fakes/temp_folder.h"
#include "platform/linux/processes_linux.h"

namespace quorvelle::app {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

// Keeps the error text for the test to compare and drops ordinary output.
class Console : public platform::Console {
  public:
    std::string err_text;
    void out(std::string_view) override {}
    void flush_out() override {}
    void err(std::string_view text) override { err_text += text; }
};

// The whole clean-up on real folders: the user's HOME is a temporary folder and the running test binary
// stands for the installed program.
TEST(LinuxUninstallCleanup, RemovesThisInstallationsEntriesAndCaches) {
    // The variables are set before the clean-up is made; with the XDG ones unset, its paths fall
    // back to .config and .local/share under this HOME.
    TempFolder temp;
    ::setenv("HOME", temp.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    platform::LinuxProcesses processes;
    auto executable = processes.current_executable();
    ASSERT_TRUE(executable.has_value());
    // Built at run time from the running binary's folder, since that is what marks an autostart
    // entry as this installation's.
    const fs::path ours = executable->parent_path() / "QUORVELLE";
    // The path is quoted and followed by an argument, so the whole Exec value is not simply the
    // path.
    write_file(temp / ".config/autostart/Quorvelle.desktop",
               "[Desktop Entry]\nType=Application\nExec=\"" + ours.string() + "\" --tivelark-autostart\n");
    // Exec names a program elsewhere, so this entry has to survive.
    write_file(temp / ".config/autostart/tivelark.desktop", "[Desktop Entry]\nExec=/elsewhere/tivelark\n");
    // Differs from the first entry only in case and has no Exec line, yet it is removed as well.
    write_file(temp / ".config/autostart/quorvelle.desktop", "[Desktop Entry]\nHidden=true\n");
    write_file(temp / ".local/share/applications/cn.tivelark.desktop.desktop", "[Desktop Entry]\n");
    write_file(temp / ".config/cn.tivelark.desktop.notifyrc", "");
    write_file(temp / ".local/share/cn.tivelark.desktop/Code Cache/x", "1");
    // Sits beside the cache folder and must remain when the cache goes.
    write_file(temp / ".local/share/cn.tivelark.desktop/tivelark.db", "db");

    Console console;
    auto cleanup = linux_uninstall_cleanup(console, processes);
    const std::vector<std::string> options = {"--cleanup-report", (temp / "report").string()};
    EXPECT_EQ(cleanup(options), 0);
    EXPECT_EQ(console.err_text, "");
    // An exact match: the report holds the UTF-16 little-endian byte order mark and nothing after
    // it.
    EXPECT_EQ(read_file(temp / "report"), "\xFF\xFE");
    EXPECT_FALSE(fs::exists(temp / ".config/autostart/Quorvelle.desktop"));
    EXPECT_TRUE(fs::exists(temp / ".config/autostart/tivelark.desktop"));
    EXPECT_FALSE(fs::exists(temp / ".config/autostart/quorvelle.desktop"));
    EXPECT_FALSE(fs::exists(temp / ".local/share/applications/cn.tivelark.desktop.desktop"));
    EXPECT_FALSE(fs::exists(temp / ".config/cn.tivelark.desktop.notifyrc"));
    EXPECT_FALSE(fs::exists(temp / ".local/share/cn.tivelark.desktop/Code Cache"));
    EXPECT_TRUE(fs::exists(temp / ".local/share/cn.tivelark.desktop/tivelark.db"));
}

}  // namespace
}  // namespace quorvelle::app
