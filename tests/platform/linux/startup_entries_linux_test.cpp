/*
 * Checks how autostart commands are stored as desktop entry files under a config folder, and how
 * single values are read back from such text. Each test that touches files works in its own
 * temporary folder, passed in as the config home. A result has two layers: an error means the
 * entry could not be looked at, while a success holding nothing means there is no command. The
 * tests also pin down which removal may delete a file that holds a command and which may not.
 */
#include "platform/linux/startup_entries_linux.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::platform {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;
using fakes::write_file;

// The second case shows the unescaping: the text `/opt/my\sapp/quorvelle\\x ` followed by a
// carriage return gives `/opt/my app/quorvelle\x`, with blanks around the value cut off. The
// others show that comments, localized keys such as Exec[de], other groups and keys that merely
// end in "Exec" do not count.
TEST(DesktopEntryValue, ReadsTheKeyOfTheDesktopEntryGroupOnly) {
    const struct {
        const char* text;
        std::optional<std::string> exec;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=\"/opt/q/quorvelle\" --tivelark-autostart\n",
         "\"/opt/q/quorvelle\" --tivelark-autostart"},
        {"[Desktop Entry]\r\nExec = /opt/my\\sapp/quorvelle\\\\x \r\n", "/opt/my app/quorvelle\\x"},
        {"# Exec=/commented\n[Desktop Entry]\nExec[de]=/localized\nHidden=true\n", std::nullopt},
        {"[Desktop Action new]\nExec=/action\n[Desktop Entry]\nName=Q\n", std::nullopt},
        {"[Desktop Entry]\nTryExec=/try\nExec=/real\n", "/real"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_entry_value(c.text, "Exec"), c.exec) << c.text;
}

TEST(XdgStartupEntries, MapsNamesToAutostartFiles) {
    TempFolder temp;
    XdgStartupEntries entries(temp.path());
    EXPECT_EQ(entries.entry_path("Quorvelle"), temp / "autostart/Quorvelle.desktop");

    // No file is a normal state: reading succeeds with an empty inner optional, and both removals
    // succeed too.
    auto missing = entries.read_command("Quorvelle");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    EXPECT_TRUE(entries.remove_command("Quorvelle").has_value());
    EXPECT_TRUE(entries.remove_approval("Quorvelle").has_value());

    write_file(temp / "autostart/Quorvelle.desktop",
               "[Desktop Entry]\nExec=/opt/q/quorvelle --tivelark-autostart\n");
    auto command = entries.read_command("Quorvelle");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, "/opt/q/quorvelle --tivelark-autostart");
    // A file with a command is not a bare approval record: only removing the command takes it.
    EXPECT_TRUE(entries.remove_approval("Quorvelle").has_value());
    EXPECT_TRUE(fs::exists(temp / "autostart/Quorvelle.desktop"));
    EXPECT_TRUE(entries.remove_command("Quorvelle").has_value());
    EXPECT_FALSE(fs::exists(temp / "autostart/Quorvelle.desktop"));

    // A file without Exec is a bare approval record, so it reads as no command and
    // `remove_approval` may delete it. The name differs from the earlier one in case, which the
    // file name keeps.
    write_file(temp / "autostart/quorvelle.desktop", "[Desktop Entry]\nHidden=true\n");
    auto hidden = entries.read_command("quorvelle");
    ASSERT_TRUE(hidden.has_value());
    EXPECT_FALSE(hidden->has_value());
    EXPECT_TRUE(entries.remove_approval("quorvelle").has_value());
    EXPECT_FALSE(fs::exists(temp / "autostart/quorvelle.desktop"));
}

TEST(XdgStartupEntries, WritesACommandThatReadsBackAndKeepsTheDesktopsSwitchOff) {
    TempFolder temp;
    XdgStartupEntries entries(temp.path());
    const fs::path file = temp / "autostart/Quorvelle.desktop";
    // The single backslash and the trailing space are there to test escaping. In the file they
    // become `\\` and `\s`; a plain space at the end would be trimmed on reading and the command
    // would not read back equal.
    const std::string command = "\"/opt/my app\\x/quorvelle\" --tivelark-autostart ";
    ASSERT_TRUE(entries.write_command("Quorvelle", command).has_value());
    EXPECT_EQ(fakes::read_file(file),
              "[Desktop Entry]\nType=Application\nName=Quorvelle\n"
              "Exec=\"/opt/my app\\\\x/quorvelle\" --tivelark-autostart\\s\n");
    EXPECT_EQ(entries.read_command("Quorvelle").value(), std::optional<std::string>(command));

    // The desktop turned the entry off in the file; a new command must not turn it back on.
    write_file(file, "[Desktop Entry]\nExec=/old\nHidden=true\nX-GNOME-Autostart-enabled=false\nName=X\n");
    ASSERT_TRUE(entries.write_command("Quorvelle", "/new").has_value());
    const std::string text = fakes::read_file(file);
    EXPECT_EQ(desktop_entry_value(text, "Exec"), "/new");
    // Name is rewritten along with Exec, so X gives way to the entry's own name while the two
    // switches survive.
    EXPECT_EQ(desktop_entry_value(text, "Name"), "Quorvelle");
    EXPECT_EQ(desktop_entry_value(text, "Hidden"), "true");
    EXPECT_EQ(desktop_entry_value(text, "X-GNOME-Autostart-enabled"), "false");
    // Exactly one directory entry shows that writing left no extra file beside the result.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "autostart"), fs::directory_iterator()), 1);

    // What is written is what the uninstall clean-up takes away.
    ASSERT_TRUE(entries.remove_command("Quorvelle").has_value());
    // Removing the command deletes the whole file, the desktop's switches included.
    EXPECT_FALSE(fs::exists(file));

    EXPECT_FALSE(XdgStartupEntries(std::nullopt).write_command("Quorvelle", "/new").has_value());
}

TEST(XdgStartupEntries, FailsWithoutAConfigHomeOrOnAnUnreadableEntry) {
    XdgStartupEntries nowhere(std::nullopt);
    // Without a config home the answer is an error and not "no command", so a caller can tell the
    // two apart.
    EXPECT_FALSE(nowhere.read_command("Quorvelle").has_value());
    EXPECT_FALSE(nowhere.remove_approval("Quorvelle").has_value());

    TempFolder temp;
    // A folder in the entry's place makes reading fail whatever the account's rights, which a
    // permission bit would not do for root.
    fs::create_directories(temp / "autostart/tivelark.desktop");
    XdgStartupEntries entries(temp.path());
    auto unreadable = entries.read_command("tivelark");
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quorvelle::platform
