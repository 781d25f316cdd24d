/*
 * Tests how the autostart choice is stored and how it is applied again at program start. The
 * choice is one JSON boolean in a file; reading gives a value, nothing for an absent file, or an
 * error, and writing goes through a temporary file that replaces the target. The renewal takes the
 * stored choice, or a fallback flag when there is none, and passes it to the registration under a
 * lock. Failures of the file functions come from real file-system states, and a hook lets a test
 * step in between writing the temporary and replacing the target.
 */
#include "shell/autostart.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_autostart_registration.h"
#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempFolder;
using fakes::write_file;

using fakes::FakeAutostartRegistration;

// Sorted because directory_iterator gives no fixed order. Listing the whole folder lets a test
// notice a temporary file left behind.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AutostartPreferenceTest, ReadsTheStoredBooleanOrNothing) {
    const struct {
        std::optional<std::string> content;  // none: no file
        std::optional<bool> value;
        // Empty for a successful read, otherwise the start of the expected message.
        std::string error;
    } cases[] = {
        {std::nullopt, std::nullopt, ""},
        {"true", true, ""},
        {" false\n", false, ""},
        {"", std::nullopt, "本机启动设置格式无效："},
        {"1", std::nullopt, "本机启动设置格式无效：expected a boolean, found number"},
        {"\"true\"", std::nullopt, "本机启动设置格式无效：expected a boolean, found string"},
        {"tru", std::nullopt, "本机启动设置格式无效："},
    };
    // An absent file is a success without a value, while an empty file is a format error. Each row
    // gets its own folder, so no file carries over.
    for (const auto& c : cases) {
        TempFolder app_data;
        const fs::path file = autostart_preference_path(app_data.path());
        EXPECT_EQ(file, app_data / "autostart-preference.json");
        if (c.content)
            write_file(file, *c.content);
        auto read = read_startup_preferences(file);
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, c.value);
        } else {
            ASSERT_FALSE(read.has_value());
            // Only the start is compared, since for broken JSON such as "tru" the text after the
            // prefix is not spelled out in the table.
            EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
        }
    }

    TempFolder app_data;
    // A folder at the file's path makes the read fail whatever the user's rights, whereas removed
    // permissions would not stop root.
    fs::create_directories(app_data / "autostart-preference.json");
    auto unreadable = read_startup_preferences(autostart_preference_path(app_data.path()));
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), "读取本机启动设置失败：Is a directory (os error 21)");
}

TEST(AutostartPreferenceTest, WritesThroughARandomTemporaryFileAndReplacesTheOldOne) {
    TempFolder app_data;
    const fs::path file = app_data / "nested/autostart-preference.json";
    std::vector<fs::path> temporaries;
    // Runs once the temporary is complete but before it replaces the target, so its content can be
    // checked here. The path is stored first: the count is 1 during the first write, which expects
    // "true", and 2 during the second, which expects "false".
    PreferenceWriteHooks hooks{[&](const fs::path& temporary) {
        temporaries.push_back(temporary);
        EXPECT_EQ(read_file(temporary), temporaries.size() == 1 ? "true" : "false");
    }};
    // The nested folder does not exist yet; the write has to create it.
    ASSERT_TRUE(write_autostart_preference(file, true, hooks).has_value());
    EXPECT_EQ(read_file(file), "true");
    ASSERT_TRUE(write_autostart_preference(file, false, hooks).has_value());
    EXPECT_EQ(read_file(file), "false");

    ASSERT_EQ(temporaries.size(), 2u);
    // The shape of a random version 4 UUID, with the fixed 4 opening the third group.
    const std::regex name("autostart-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.tmp");
    for (const auto& temporary : temporaries) {
        // The temporary must share the target's folder, because rename(2) cannot move a file
        // across file systems.
        EXPECT_EQ(temporary.parent_path(), file.parent_path());
        EXPECT_TRUE(std::regex_match(temporary.filename().string(), name)) << temporary;
    }
    EXPECT_NE(temporaries[0], temporaries[1]);
    EXPECT_EQ(folder_names(file.parent_path()), std::vector<std::string>{"autostart-preference.json"});
}

TEST(AutostartPreferenceTest, ThePreferenceAndItsNewFolderArePrivateWhateverTheUmask) {
    TempFolder app_data;
    const fs::path file = app_data / "nested/autostart-preference.json";
    // With a umask of 0 nothing is masked off, so the private modes checked below must come from
    // the writer itself. The umask belongs to the whole process, so it is changed only around the
    // write.
    const mode_t saved = ::umask(0);
    auto written = write_autostart_preference(file, true);
    ::umask(saved);
    // Checked after the umask is restored, since a failing ASSERT returns at once and would leave
    // 0 in force for later tests.
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(fakes::mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(fakes::mode_of(file), 0600u);
}

TEST(AutostartPreferenceTest, AFailedReplaceLeavesNoTemporaryAndAPathWithoutFolderIsRefused) {
    TempFolder app_data;
    const fs::path file = app_data / "autostart-preference.json";
    write_file(file, "true");
    // The target turns into a folder holding something just before the replace: rename(2) must fail.
    PreferenceWriteHooks hooks{[&](const fs::path&) {
        fs::remove(file);
        fs::create_directories(file / "inner");
    }};
    auto failed = write_autostart_preference(file, false, hooks);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("保存本机启动设置失败：")) << failed.error();
    // The one name left is the folder made by the hook, so the temporary was removed after the
    // failed replace.
    EXPECT_EQ(folder_names(app_data.path()), std::vector<std::string>{"autostart-preference.json"});

    // A bare file name has no parent folder in which the temporary could be placed, so it is
    // refused up front.
    auto bare = write_autostart_preference("autostart-preference.json", true);
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error(), "本机启动设置路径无效");

    // A plain file stands where the folder should be, so the folder step fails, and its system
    // error comes back without the prefix used for a failed replace.
    write_file(app_data / "blocker", "");
    auto no_folder = write_autostart_preference(app_data / "blocker/autostart-preference.json", true);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error(), "Not a directory (os error 20)");
}

// A stored choice beats the flag and is registered again even when it is off: "false" with a flag
// of true writes false. Without a stored choice, a flag of true registers, while false leaves the
// registration untouched instead of switching it off.
TEST(RenewAutostartTest, AppliesTheStoredChoiceElseRegistersUnlessTurnedOff) {
    const struct {
        std::optional<std::string> preference;
        bool auto_start_not_false;
        std::vector<bool> writes;
    } cases[] = {
        {std::nullopt, true, {true}},
        {std::nullopt, false, {}},
        {"false", true, {false}},
        {"true", false, {true}},
    };
    for (const auto& c : cases) {
        TempFolder app_data;
        if (c.preference)
            write_file(app_data / "autostart-preference.json", *c.preference);
        FakeAutostartRegistration registration;
        AutostartLock lock;
        EXPECT_EQ(renew_autostart_at_start(app_data.path(), c.auto_start_not_false, registration, lock),
                  std::nullopt);
        EXPECT_EQ(registration.writes, c.writes);
        // The renewal re-applies a choice; it never records one.
        EXPECT_EQ(fs::exists(app_data / "autostart-preference.json"), c.preference.has_value());
    }
}

TEST(RenewAutostartTest, GivesTheErrorOfAnUnreadablePreferenceOrOfTheRegistration) {
    TempFolder app_data;
    // Not valid JSON. A malformed file stops the renewal and does not count as absent, or the flag
    // of true would have registered autostart.
    write_file(app_data / "autostart-preference.json", "yes");
    FakeAutostartRegistration registration;
    AutostartLock lock;
    auto malformed = renew_autostart_at_start(app_data.path(), true, registration, lock);
    ASSERT_TRUE(malformed.has_value());
    EXPECT_TRUE(malformed->starts_with("本机启动设置格式无效：")) << *malformed;
    EXPECT_TRUE(registration.writes.empty());

    fs::remove(app_data / "autostart-preference.json");
    registration.write_error = "登记开机启动失败：Permission denied (os error 13)";
    // The registration's error is handed back unchanged, with no prefix added.
    EXPECT_EQ(renew_autostart_at_start(app_data.path(), true, registration, lock), registration.write_error);
    // A refused change does not poison the lock: the next change may try again.
    registration.write_error.reset();
    EXPECT_EQ(renew_autostart_at_start(app_data.path(), true, registration, lock), std::nullopt);
    EXPECT_TRUE(registration.enabled);
}

TEST(RenewAutostartTest, AHolderLeftByAnExceptionMakesTheLockBusy) {
    AutostartLock lock;
    try {
        // The guard is still held when the exception leaves the block, and its destruction during
        // unwinding marks the lock as poisoned.
        auto guard = lock.acquire();
        ASSERT_TRUE(guard.has_value());
        throw std::runtime_error("stopped halfway");
    } catch (const std::runtime_error&) {
    }
    TempFolder app_data;
    FakeAutostartRegistration registration;
    EXPECT_EQ(renew_autostart_at_start(app_data.path(), true, registration, lock), "本机启动设置正忙");
    EXPECT_TRUE(registration.writes.empty());
    // The poisoning lasts: the refused renewal did not clear it, and taking the lock directly
    // gives the same error.
    auto again = lock.acquire();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "本机启动设置正忙");
}

}  // namespace
}  // namespace quorvelle::shell
