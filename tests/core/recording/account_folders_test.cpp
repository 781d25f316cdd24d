/*
 * Checks how recordings are tied to the account that owns them, using real folders in a temporary
 * place. An account folder lies under the recording root, is named after a phone number, carries
 * the account's key in .owner and holds one folder per day. The fixture opens a data space with a
 * key and calls account_recording_dir, which finds, makes or renames that folder in step with the
 * recording service's current recording. The later tests take the rules for names and days alone,
 * and then search several roots with locate_recording_file, where the owner key and not the
 * folder's name decides whose folder it is.
 */
#include "recording/account_folders.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "recording/recording_directory.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;

const std::string kKey = std::string(commands::fixtures::kDataSpace);
// Stands for a second account, both in planted .owner files and as the key handed to
// account_recording_dir when a switch of accounts is wanted.
const std::string kOtherKey(64, 'a');

// An open data space, a data folder whose default root holds the account folders, and the service.
class AccountFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { open_space(kKey); }

    // Runs from SetUp with the good key and again in a test that needs other keys, so it has to
    // cope with a data folder that is already there.
    void open_space(std::optional<std::string> key) {
        fs::create_directories(data);
        state->set_data_dir(data);
        commands::fixtures::open_data_space(*state, space, journal, std::move(key));
    }
    // Leaves the third argument, the key the caller expects, empty. The test for a switched
    // account therefore calls account_recording_dir itself.
    Result<AccountFolders> resolve(std::optional<std::string> phone) {
        return account_recording_dir(*state, app_data, std::nullopt, std::move(phone), *service);
    }
    void set_phase(const char* phase) {
        // The lock ends with this function, so a following resolve does not run while the test
        // holds the service's mutex.
        std::lock_guard held(service->mutex);
        service->current.phase = phase;
    }
    // A folder of the root with the given ".owner" text.
    fs::path owned_folder(const std::string& name, const std::string& owner) {
        fakes::write_file(root / name / ".owner", owner);
        return root / name;
    }

    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    std::shared_ptr<commands::AppState> state =
        std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    // These paths are built from temp, and root from data, so their order of declaration matters:
    // members are initialised from top to bottom.
    fs::path data = temp / "data";
    fs::path space = temp / "space";
    fs::path app_data = temp / "app-data";
    fs::path root = data / "录音";
    std::shared_ptr<RecordingService> service = new_recording_service();
};

TEST_F(AccountFolderTest, TheFirstCallMakesTheOwnedFolderAndLaterCallsFindIt) {
    auto first = resolve("13800000000");
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->account, root / "13800000000");
    EXPECT_EQ(first->older, space / "recordings");
    EXPECT_EQ(fakes::read_file(root / "13800000000/.owner"), kKey);
    // The second round gives no phone. The folder is then found by its .owner key and keeps the
    // name it has.
    for (std::optional<std::string> phone : {std::optional<std::string>("13800000000"), std::optional<std::string>()}) {
        auto again = resolve(phone);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(again->account, root / "13800000000");
    }
}

TEST_F(AccountFolderTest, ABadOwnerKeyStopsBeforeAnyFolderIsTouched) {
    // One character short, the right length with a first character that is refused, and one
    // character too long.
    for (std::optional<std::string> key : {std::optional<std::string>(kKey.substr(1)),
                                           std::optional<std::string>("g" + kKey.substr(1)),
                                           std::optional<std::string>(kKey + "0")}) {
        open_space(key);
        auto refused = resolve("13800000000");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), kOwnerKeyInvalidText);
        EXPECT_FALSE(fs::exists(root));
    }
}

TEST_F(AccountFolderTest, ANewPhoneRenamesTheFolderButNotWhileARecordingRuns) {
    ASSERT_TRUE(resolve("13800000000").has_value());
    set_phase("recording");
    // A rename now would move the folder under a running recording, so the call succeeds with the
    // old folder and the new number has to wait.
    auto busy = resolve("13900000000");
    ASSERT_TRUE(busy.has_value()) << busy.error();
    EXPECT_EQ(busy->account, root / "13800000000");
    EXPECT_FALSE(fs::exists(root / "13900000000"));

    // Once the phase is "saved" the next call catches up with the rename. The .owner file moves
    // along, so the account can still be recognised under its new name.
    set_phase("saved");
    auto moved = resolve("13900000000");
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(moved->account, root / "13900000000");
    EXPECT_FALSE(fs::exists(root / "13800000000"));
    EXPECT_EQ(fakes::read_file(root / "13900000000/.owner"), kKey);
}

TEST_F(AccountFolderTest, AFinishedRecordingFollowsTheRenamedFolder) {
    ASSERT_TRUE(resolve("13800000000").has_value());
    fakes::write_file(root / "13800000000/2026-01-05/Quorvelle录音_20260105_093012.wav", "w");
    {
        // The block ends the lock before resolve is called, since that call gets the same service
        // and changes its current recording.
        std::lock_guard held(service->mutex);
        service->current.owner_key = kKey;
        service->current.phase = "saved";
        service->current.file_name = "Quorvelle录音_20260105_093012.wav";
        service->current.folder = root / "13800000000/2026-01-05";
        // The same place is held twice, as a path and as text, and a rename has to update both.
        service->current.directory = service->current.folder.string();
    }
    ASSERT_TRUE(resolve("13900000000").has_value());
    std::lock_guard held(service->mutex);
    // Only the account part changes, from 13800000000 to 13900000000; the day folder below it
    // stays.
    EXPECT_EQ(service->current.folder, root / "13900000000/2026-01-05");
    EXPECT_EQ(service->current.directory, (root / "13900000000/2026-01-05").string());
}

// A phone folder that is not provably this account's is left exactly as it was.
TEST_F(AccountFolderTest, APhoneFolderOfAnotherOwnerIsNeverTouched) {
    struct Case {
        const char* name;
        // Receives the path of the phone folder, which does not exist yet, and puts one kind of
        // obstacle there.
        std::function<void(const fs::path&)> plant;
    };
    // The owner text is compared whole, so the right key with a line end is already another owner.
    // Both link cases lead to the right key on purpose: judged by content they would pass, so the
    // refusal has to come from the link itself.
    const std::vector<Case> cases = {
        {"another key", [](const fs::path& f) { fakes::write_file(f / ".owner", kOtherKey); }},
        {"a line end", [](const fs::path& f) { fakes::write_file(f / ".owner", kKey + "\n"); }},
        {"no owner file", [](const fs::path& f) { fs::create_directories(f); }},
        {"an owner file that is a link",
         [this](const fs::path& f) {
             fakes::write_file(temp / "elsewhere", kKey);
             fs::create_directories(f);
             fs::create_symlink(temp / "elsewhere", f / ".owner");
         }},
        {"a link to our own folder",
         [this](const fs::path& f) {
             fakes::write_file(temp / "ours/.owner", kKey);
             fs::create_directory_symlink(temp / "ours", f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so leftovers go first. Removing root deletes a planted link
        // but not what it leads to, which is why the two targets are removed separately.
        fs::remove_all(root);
        fs::remove_all(temp / "ours");
        fs::remove_all(temp / "elsewhere");
        fs::create_directories(root);
        c.plant(root / "13800000000");
        // symlink_status does not follow links, so replacing a planted link with a real folder
        // would show up as a changed type.
        const auto before = fs::symlink_status(root / "13800000000").type();
        auto refused = resolve("13800000000");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), kOwnershipMismatchText);
        EXPECT_EQ(fs::symlink_status(root / "13800000000").type(), before);
        EXPECT_FALSE(fs::exists(root / "13800000000/2026-01-01"));
    }
}

TEST_F(AccountFolderTest, WithoutAUsablePhoneOnlyTheOwnedFolderServes) {
    // No phone, ten digits, a second digit of 2, twelve digits, a letter in the last place, and a
    // first digit of 2.
    const std::vector<std::optional<std::string>> phones = {std::nullopt, "1380000000", "12800000000",
                                                            "138000000001", "1380000000x", "23800000000"};
    for (const auto& phone : phones) {
        SCOPED_TRACE(phone.value_or("none"));
        auto refused = resolve(phone);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), kPhoneUnknownText);
        EXPECT_FALSE(fs::exists(root));
    }
    // Planted only now, because the loop above checks that a refusal does not even make the root.
    // Our folder bears a number that no case gives, so it can be found only by its key.
    owned_folder("anything", kOtherKey);
    const fs::path ours = owned_folder("13700000000", kKey);
    for (const auto& phone : phones) {
        auto found = resolve(phone);
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_EQ(found->account, ours);
    }
}

TEST_F(AccountFolderTest, ALinkedRootAndAnotherAccountAreRefused) {
    fs::create_directories(temp / "real");
    fs::create_directory_symlink(temp / "real", temp / "linked");
    // Makes the linked folder the current root in place of the default one, for both calls of this
    // test.
    fakes::write_file(app_data / std::string(kRecordingDirectoryFileName),
                      "{\"current\":\"" + (temp / "linked").string() + "\"}");
    auto linked = resolve("13800000000");
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error(), kRootNotPlainText);
    EXPECT_TRUE(fs::is_empty(temp / "real"));

    // The linked root is still configured here, so getting the switch error shows that the
    // expected key is compared before the root is looked at.
    auto switched = account_recording_dir(*state, app_data, kOtherKey, "13800000000", *service);
    ASSERT_FALSE(switched.has_value());
    EXPECT_EQ(switched.error(), kRecordingAccountSwitchedText);
}

TEST(RecordingNameTest, DayFolderNames) {
    for (const char* day : {"2026-01-05", "2024-02-29", "0001-12-31"})
        EXPECT_TRUE(is_day_folder_name(day)) << day;
    // Shape and calendar both count: 2025-02-29 is well formed, but 2025 is no leap year.
    // "+026-01-05" has the right ten characters, so a length check followed by a number parser
    // that takes signs would let it pass.
    for (const char* day : {"2026-1-5", "2026-02-30", "2025-02-29", "2026-01-05x", "2026-13-01", "2026-00-10",
                            "2026/01/05", "+026-01-05", "２026-01-05", ""})
        EXPECT_FALSE(is_day_folder_name(day)) << day;
}

TEST(RecordingNameTest, TheDayANameShows) {
    struct Case {
        std::string name;
        std::optional<std::string> day, legacy;
    };
    // The compact form needs eight digits after the prefix, so seven give nothing, and 20260230
    // gives nothing because there is no such day. The hyphenated form is reported by the legacy
    // function alone. In the last name an eight-byte cut takes "2026", the three bytes of 录 and
    // one byte of 音, so it ends inside a character.
    const std::vector<Case> cases = {
        {"Quorvelle录音_20260105_093012.wav", "2026-01-05", std::nullopt},
        {"Quorvelle录音_20260105.m4a", "2026-01-05", std::nullopt},
        {"Quorvelle录音_2026010.wav", std::nullopt, std::nullopt},
        {"Quorvelle录音_20260230_000000.wav", std::nullopt, std::nullopt},
        {"Quorvelle录音_2025-12-31 1.m4a", std::nullopt, "2025-12-31"},
        {"Quorvelle录音_2025-02-30 1.m4a", std::nullopt, std::nullopt},
        {"Quorvelle录音_notes.wav", std::nullopt, std::nullopt},
        {"录音_20260105_093012.wav", std::nullopt, std::nullopt},
        {"Quorvelle录音_2026录音05.wav", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recording_name_day(c.name), c.day) << c.name;
        EXPECT_EQ(legacy_recording_name_day(c.name), c.legacy) << c.name;
    }
}

TEST(RecordingNameTest, RecordingFileNames) {
    // A name may consist of the ending alone, and text after the time does no harm.
    for (const char* name : {"x.m4a", "x.wav", "Quorvelle录音_20260105_093012_已恢复.wav", ".wav"})
        EXPECT_TRUE(is_recording_file_name(name)) << name;
    // The ending must be in lower case and a part file does not count as a recording. Separators
    // are refused because they would lead out of the day folder, and so are control characters,
    // here tab, DEL and U+0085, and bytes that are not UTF-8. Two literals are split because the
    // hexadecimal escape would otherwise swallow the b that follows.
    for (std::string name : {"", "x.part.wav", "x.part.m4a", "x.WAV", "x.mp3", "a|b.wav", "a/b.wav", "../x.wav",
                             "a\\b.wav", "a:b.wav", "a?b.m4a", "a*b.m4a", "a<b.wav", "a\"b.wav", "a\tb.wav",
                             "a\x7f" "b.wav", "a\xc2\x85" "b.wav", "a\xff.wav", ".."})
        EXPECT_FALSE(is_recording_file_name(name)) << name;
    // The length of 7 keeps the NUL inside the name. Without it the string would end after "a" and
    // be refused merely for having no ending.
    EXPECT_FALSE(is_recording_file_name(std::string("a\0b.wav", 7)));
}

TEST(RecordingNameTest, DayFoldersAreMadeOnlyAsPlainFolders) {
    fakes::TempFolder account;
    EXPECT_EQ(day_folder_path(account.path(), "2026-02-30").error(), kInvalidDayText);
    // The end of this text is a real day, but the whole text has to be one; otherwise the path
    // would climb out of the account folder.
    EXPECT_EQ(day_folder_path(account.path(), "../2026-01-05").error(), kInvalidDayText);
    // Asking for the path also makes the folder, as the next check shows.
    EXPECT_EQ(day_folder_path(account.path(), "2026-01-05").value(), account / "2026-01-05");
    EXPECT_TRUE(is_plain_folder(account / "2026-01-05"));
    fakes::TempFolder outside;
    fs::create_directory_symlink(outside.path(), account / "2026-01-06");
    EXPECT_EQ(day_folder_path(account.path(), "2026-01-06").error(), kDayFolderNotPlainText);
}

// Recordings found across roots: by the given day only, by the day of the name, or in any day folder;
// links in place of a day folder or a recording are not recordings.
TEST(LocateRecordingTest, TheFirstRootThatHoldsTheRecordingWins) {
    fakes::TempFolder temp;
    const std::string name = "Quorvelle录音_20260105_093012.wav";
    const fs::path current = temp / "current", former = temp / "former", missing = temp / "missing";
    fakes::write_file(current / "13800000000/.owner", kKey);
    fakes::write_file(former / "13700000000/.owner", kKey);
    fakes::write_file(former / "13900000000/.owner", kOtherKey);
    // The day folder disagrees with the date in the name, so a search limited to 2026-01-05 must
    // miss this copy.
    fakes::write_file(current / "13800000000/2026-01-07" / name, "moved day");
    fakes::write_file(former / "13700000000/2026-01-05" / name, "former");
    fakes::write_file(former / "13900000000/2026-01-05/other.wav", "not ours");
    fakes::write_file(current / "13800000000/2026-01-08/renamed.m4a", "any day");
    fakes::write_file(temp / "outside/linked.wav", "outside");
    fs::create_directory_symlink(temp / "outside", current / "13800000000/2026-01-09");
    fs::create_symlink(temp / "outside/linked.wav", current / "13800000000/2026-01-08/link.wav");
    // The order decides which copy wins. The absent root comes first to show that it is passed
    // over without ending the search.
    const std::vector<fs::path> roots = {missing, current, former};

    struct Case {
        std::string name;
        std::optional<std::string> day;
        // When this is empty the search must fail with the text in error; otherwise error is not
        // looked at.
        std::optional<fs::path> found;
        std::string error = {};
    };
    // One name gets three answers: without a day the copy in current wins, although it lies under
    // 2026-01-07; with 2026-01-05 only former has it; with 2026-01-06 no root does. other.wav
    // exists, but in a folder with the other key. link.wav is refused even when its day is given.
    const std::vector<Case> cases = {
        {name, std::nullopt, current / "13800000000/2026-01-07" / name},
        {name, "2026-01-05", former / "13700000000/2026-01-05" / name},
        {name, "2026-01-06", std::nullopt, std::string(kRecordingGoneEverywhereText)},
        {"renamed.m4a", std::nullopt, current / "13800000000/2026-01-08/renamed.m4a"},
        {"other.wav", std::nullopt, std::nullopt, std::string(kRecordingGoneEverywhereText)},
        {"linked.wav", std::nullopt, std::nullopt, std::string(kRecordingGoneEverywhereText)},
        {"link.wav", "2026-01-08", std::nullopt, std::string(kRecordingGoneEverywhereText)},
        {"x.part.wav", std::nullopt, std::nullopt, std::string(kInvalidRecordingNameText)},
        {name, "2026-1-5", std::nullopt, std::string(kInvalidDayText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.day.value_or("-"));
        auto located = locate_recording_file(roots, kKey, c.name, c.day);
        if (c.found) {
            ASSERT_TRUE(located.has_value()) << located.error();
            EXPECT_EQ(located->file, *c.found);
            // A recording lies at account, day, file, so the account folder is two levels up.
            EXPECT_EQ(located->account, c.found->parent_path().parent_path());
        } else {
            ASSERT_FALSE(located.has_value());
            EXPECT_EQ(located.error(), c.error);
        }
    }
    // Within one account folder a given day is not searched further.
    EXPECT_EQ(find_recording_in_account_dir(current / "13800000000", name, "2026-01-05").error(), kRecordingGoneText);
}

TEST(LocateRecordingTest, AnUnreadableRootIsNamedWhenTheRecordingIsNowhere) {
    fakes::TempFolder temp;
    // A plain file in place of a root exists but cannot be listed, while a missing root merely
    // holds nothing.
    fakes::write_file(temp / "not-a-folder", "x");
    const std::vector<fs::path> roots = {temp / "not-a-folder", temp / "missing"};
    auto located = locate_recording_file(roots, kKey, "x.wav", std::nullopt);
    ASSERT_FALSE(located.has_value());
    EXPECT_EQ(located.error(), fmt::format("{}；部分原目录无法读取：{}", kRecordingGoneEverywhereText,
                                           "Not a directory (os error 20)"));
    // With the missing root alone the message has no second part, so the addition above came from
    // the plain file.
    EXPECT_EQ(locate_recording_file({temp / "missing"}, kKey, "x.wav", std::nullopt).error(),
              kRecordingGoneEverywhereText);
}

}  // namespace
}  // namespace quorvelle::recording
