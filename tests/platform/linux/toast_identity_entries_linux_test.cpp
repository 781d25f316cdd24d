#include "platform/linux/toast_identity_entries_linux.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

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

    fs::create_directories(settings / "inner");
    auto folder = entries.remove(ToastIdentityEntry::NotificationSettings);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(settings / "inner"));

    XdgToastIdentityEntries nowhere(std::nullopt, std::nullopt);
    EXPECT_FALSE(nowhere.remove(ToastIdentityEntry::Identity).has_value());
}

}  // namespace
}  // namespace quorvelle::platform
