/*
 * Checks the two files behind the toast identity: a desktop entry below the data folder and a
 * settings file directly in the config folder. Registering writes the desktop entry, and removal
 * takes either file, treating an absent one as success. Either folder may be absent, and
 * operations that need it then fail.
 */
#include "platform/linux/toast_identity_entries_linux.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "platform/linux/startup_entries_linux.h"

namespace quorvelle::platform {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;
using fakes::write_file;

TEST(XdgToastIdentityEntries, RemovesBothFilesAndRefusesAFolder) {
    TempFolder temp;
    XdgToastIdentityEntries entries(temp / "share", temp / "config");
    const fs::path identity = temp / "share/applications/cn.tivelark.desktop.desktop";
    const fs::path settings = temp / "config/cn.tivelark.desktop.notifyrc";
    EXPECT_EQ(entries.entry_path(ToastIdentityEntry::Identity), identity);
    EXPECT_EQ(entries.entry_path(ToastIdentityEntry::NotificationSettings), settings);

    EXPECT_TRUE(entries.remove(ToastIdentityEntry::Identity).has_value());
    write_file(identity, "[Desktop Entry]\nName=Quorvelle提醒\n");
    EXPECT_TRUE(entries.remove(ToastIdentityEntry::Identity).has_value());
    EXPECT_FALSE(fs::exists(identity));

    // The inner folder makes it visible if removal ever turned recursive: the call must fail and
    // leave the content in place.
    fs::create_directories(settings / "inner");
    auto folder = entries.remove(ToastIdentityEntry::NotificationSettings);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(settings / "inner"));

    XdgToastIdentityEntries nowhere(std::nullopt, std::nullopt);
    EXPECT_FALSE(nowhere.remove(ToastIdentityEntry::Identity).has_value());
}

TEST(XdgToastIdentityEntries, RegistersTheIdentityAsAHiddenDesktopEntry) {
    TempFolder temp;
    XdgToastIdentityEntries entries(temp / "share", temp / "config");
    const fs::path identity = temp / "share/applications/cn.tivelark.desktop.desktop";
    // The old content must vanish entirely, as the exact comparison below shows.
    write_file(identity, "old");
    ASSERT_TRUE(entries.register_identity("Quorvelle", "/opt/q/quorvelle").has_value());
    EXPECT_EQ(fakes::read_file(identity),
              "[Desktop Entry]\nType=Application\nName=Quorvelle\nExec=\"/opt/q/quorvelle\"\n"
              "NoDisplay=true\nX-GNOME-UsesNotifications=true\n");
    // A single directory entry means that replacing the file left nothing else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(identity.parent_path()), fs::directory_iterator()), 1);

    // Characters a launcher would interpret stay literal inside the quoted argument.
    ASSERT_TRUE(entries.register_identity("Quorvelle提醒", "/opt/a\"$`\\%b/q").has_value());
    const std::string text = fakes::read_file(identity);
    // The reader has already undone the file's own escaping, so this is the quoted argument: `"`,
    // `$`, the backtick and `\` each gain a backslash, and `%` is doubled because a single one
    // starts a field code in Exec. The one backslash of the path is thus two here and four in the
    // file.
    EXPECT_EQ(desktop_entry_value(text, "Exec"), "\"/opt/a\\\"\\$\\`\\\\%%b/q\"");
    EXPECT_EQ(desktop_entry_value(text, "Name"), "Quorvelle提醒");

    // The uninstall clean-up removes exactly this file.
    ASSERT_TRUE(entries.remove(ToastIdentityEntry::Identity).has_value());
    EXPECT_FALSE(fs::exists(identity));

    // A regular file stands where the data folder should be, so nothing can be created below it
    // and the system's error text comes through.
    write_file(temp / "blocked", "");
    XdgToastIdentityEntries blocked(temp / "blocked", std::nullopt);
    auto refused = blocked.register_identity("Quorvelle", "/opt/q/quorvelle");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(XdgToastIdentityEntries(std::nullopt, std::nullopt)
                     .register_identity("Quorvelle", "/opt/q/quorvelle")
                     .has_value());
}

}  // namespace
}  // namespace quorvelle::platform
