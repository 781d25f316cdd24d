/*
 * Exercises renaming a saved recording, showing or playing it and opening its folder, along with
 * the check of a new name's stem. The fixture lays out an account folder whose `.owner` file holds
 * the key of the open data space, with one recording in a day folder below it. Tests call the two
 * commands by name, then compare the answer with the files on disk and with what the fake file
 * manager and opener recorded. The shared service holds the status of the last recording, which a
 * rename may have to update. The last test calls the account check around such work directly.
 */
#include "recording/recording_files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/data_home_commands.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_file_manager.h"
#include "fakes/temp_folder.h"
#include "recording/account_folders.h"
#include "recording/recording_service.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;
using commands::Json;

// Names the account folder in the default root. Which account a folder belongs to is decided by
// its `.owner` file, as the test with `old-phone` shows.
constexpr const char* kPhone = "13800000000";
constexpr const char* kDay = "2026-01-05";
// The digits 20260105 agree with kDay; the import test counts on this to find the file under that
// day.
const std::string kFile = "Quorvelle录音_20260105_093012.wav";

// Counts pieces and not bytes: 120 times `录` is 120 characters but 360 bytes in UTF-8. Zero or
// fewer times gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(CheckedRecordingStemTest, NamesThatEveryDesktopTakes) {
    struct Case {
        std::string stem;
        // The stem after trimming; none where the name is refused.
        std::optional<std::string> checked;
    };
    // Blanks at the ends are cut, U+3000 and tab included, while a tab inside refuses the name.
    // The limit counts characters, so 120 of `录` pass and 121 do not. Windows device names are
    // refused whatever their case and also in front of a dot, as in `Con.old`, yet `CONSOLE`,
    // `com10` and `COM0` are ordinary names. The last case ends in a byte that is not valid UTF-8.
    const std::vector<Case> cases = {
        {"  会议记录  ", "会议记录"},
        {"\u3000会议记录\t", "会议记录"},
        {repeat("录", 120), repeat("录", 120)},
        {repeat("录", 121), std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"会议.", std::nullopt},
        {"会议?", std::nullopt},
        {"会议\t记录", std::nullopt},
        {"a\u0085b", std::nullopt},
        {"a<b", std::nullopt},
        {"a/b", std::nullopt},
        {"con", std::nullopt},
        {"Con.old", std::nullopt},
        {"lpt9", std::nullopt},
        {"COM1.notes", std::nullopt},
        {"nul", std::nullopt},
        {"CONSOLE", "CONSOLE"},
        {"com10", "com10"},
        {"COM0", "COM0"},
        {"A", "A"},
        {std::string("a\xff"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checked_recording_stem(c.stem), c.checked) << c.stem;
}

// Rename and open over an open data space whose account folder holds one recording of kDay.
class RecordingFilesTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    void SetUp() override {
        fs::create_directories(data);
        state->set_data_dir(data);
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data}));
        app.registry.manage(service);
        // Managed under the interface type, while the member keeps the fake's type so that tests
        // can set its result and read what it was handed.
        app.registry.manage(std::shared_ptr<platform::Opener>(opener));
        serve({rename_local_recording_command(lock), open_recording_location_command(lock, files)});
        DataSpaceFixture::SetUp();
        account = data / "录音" / kPhone;
        // Ties the folder to the data space the fixture opens. A folder with another key in this
        // file counts as another account's.
        fakes::write_file(account / ".owner", std::string(commands::fixtures::kDataSpace));
        fakes::write_file(account / kDay / kFile, "audio");
    }

    // Phone and day are fixed here, so a test that needs a bad day calls the command itself. The
    // default caller is the one allowed to rename.
    commands::Outcome rename(const std::string& name, const std::string& stem,
                                       const std::string& caller = "main") {
        return call("rename_local_recording",
                    Json{{"phone", kPhone}, {"day", kDay}, {"fileName", name}, {"newStem", stem}}, caller);
    }
    // Sorted because a directory is listed in no particular order. Sorting goes by bytes, which
    // puts `A.wav` before the `Quorvelle` names and those before names that begin with a Chinese
    // character. Every entry is listed, so a leftover file fails a comparison too.
    std::vector<std::string> day_files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(account / kDay))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    fs::path data = temp / "data";
    fs::path app_data = temp / "app-data";
    // Empty until SetUp has run.
    fs::path account;
    std::shared_ptr<RecordingService> service = new_recording_service();
    RecordingOperationsLock lock{service};
    fakes::FakeFileManager files;
    std::shared_ptr<fakes::FakeOpener> opener = std::make_shared<fakes::FakeOpener>();
};


TEST_F(RecordingFilesTest, ARenameMovesTheFileUnderTheCheckedStem) {
    struct Case {
        const char* what;
        std::string stem;
        std::optional<std::string> renamed;  // none: refused with `error`
        // The text for a stem that fails the check; a name that is valid but too long for the disk
        // sets its own.
        std::string_view error = kInvalidStemText;
    };
    // Two limits apply, one in characters and one in bytes. 80 times `录` is 240 bytes, 244 with
    // `.wav`, and fits. 120 times is within the character limit but takes 360 bytes, more than the
    // 255 that common Linux file systems allow for a name.
    const std::vector<Case> cases = {
        {"blanks around", "  会议记录  ", "会议记录.wav"},
        {"80 characters", repeat("录", 80), repeat("录", 80) + ".wav"},
        // Valid, but more bytes than a file name here holds.
        {"120 characters", repeat("录", 120), std::nullopt, kNameTooLongText},
        {"121 characters", repeat("录", 121), std::nullopt},
        {"empty", "", std::nullopt},
        {"blanks only", "  ", std::nullopt},
        {"a final dot", "会议.", std::nullopt},
        {"a question mark", "会议?", std::nullopt},
        {"a tab inside", "会议\t记录", std::nullopt},
        {"a device name", "Con.old", std::nullopt},
        {"not a device name", "com10", "com10.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases that succeed leave the recording under another name, so each one starts again from
        // a day folder with just the original file.
        fs::remove_all(account / kDay);
        fakes::write_file(account / kDay / kFile, "audio");
        auto outcome = rename(kFile, c.stem);
        if (c.renamed) {
            ASSERT_TRUE(outcome.ok) << outcome.value;
            EXPECT_EQ(outcome.value, Json(*c.renamed));
            EXPECT_EQ(day_files(), std::vector<std::string>{*c.renamed});
            EXPECT_EQ(fakes::read_file(account / kDay / *c.renamed), "audio");
        } else {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.value, Json(std::string(c.error)));
            // A refusal must leave the original name and nothing beside it, such as a half-moved
            // file.
            EXPECT_EQ(day_files(), std::vector<std::string>{kFile});
        }
    }
}

TEST_F(RecordingFilesTest, ARenameNeverReplacesAnotherRecording) {
    fakes::write_file(account / kDay / "a.wav", "first");
    fakes::write_file(account / kDay / "会议.wav", "other");

    auto clash = rename(kFile, "会议");
    EXPECT_FALSE(clash.ok);
    EXPECT_EQ(clash.value, Json("该日期已有同名录音，请换个名称"));
    EXPECT_EQ(fakes::read_file(account / kDay / "会议.wav"), "other");
    EXPECT_EQ(fakes::read_file(account / kDay / kFile), "audio");

    // The recording's present name is no clash with itself: the rename succeeds and answers with
    // the unchanged name.
    auto same = rename(kFile, "Quorvelle录音_20260105_093012");
    ASSERT_TRUE(same.ok) << same.value;
    EXPECT_EQ(same.value, Json(kFile));

    // A change of case alone is a rename of its own.
    auto upper = rename("a.wav", "A");
    ASSERT_TRUE(upper.ok) << upper.value;
    EXPECT_EQ(upper.value, Json("A.wav"));
    EXPECT_EQ(day_files(), (std::vector<std::string>{"A.wav", kFile, "会议.wav"}));

    // Here both may exist side by side; the case-only rename then refuses instead of replacing.
    fakes::write_file(account / kDay / "a.wav", "second");
    // The refusal carries the text of a failed move and not the one about an existing name, which
    // the clash above received. Both files must keep their content.
    auto onto = rename("a.wav", "A");
    EXPECT_FALSE(onto.ok);
    EXPECT_EQ(onto.value, Json("重命名失败，请关闭正在播放的文件后重试"));
    EXPECT_EQ(fakes::read_file(account / kDay / "A.wav"), "first");
    EXPECT_EQ(fakes::read_file(account / kDay / "a.wav"), "second");
}

TEST_F(RecordingFilesTest, TheSavedStatusFollowsTheRenameOfItsOwnFileOnly) {
    struct Case {
        const char* what;
        std::string owner;
        std::string phase;
        fs::path folder;
        bool follows;
    };
    // Each later case differs from the first in one field, so each shows that a mismatch in that
    // field alone keeps the status as it was.
    const std::vector<Case> cases = {
        {"its file", std::string(commands::fixtures::kDataSpace), "saved", account / kDay, true},
        {"another account", std::string(64, 'f'), "saved", account / kDay, false},
        {"still saving", std::string(commands::fixtures::kDataSpace), "saving", account / kDay, false},
        {"another day", std::string(commands::fixtures::kDataSpace), "saved", account / "2026-01-06", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(account / kDay);
        fakes::write_file(account / kDay / kFile, "audio");
        {
            std::lock_guard held(service->mutex);
            service->current.owner_key = c.owner;
            service->current.phase = c.phase;
            service->current.folder = c.folder;
            service->current.file_name = kFile;
        }
        // This holds for the `saving` case as well: a busy recorder does not block a rename, and
        // the phase just decides whether the status follows.
        ASSERT_TRUE(rename(kFile, "会议").ok);
        // Taken after the command has returned. The block above gave the mutex back earlier, so
        // the rename could take it for its update.
        std::lock_guard held(service->mutex);
        EXPECT_EQ(service->current.file_name, c.follows ? "会议.wav" : kFile);
    }
}

TEST_F(RecordingFilesTest, ARecordingOfAFormerRootIsRenamedAndShownThere) {
    const fs::path former = temp / "former";
    const fs::path chosen = temp / "chosen";
    fs::create_directories(chosen);
    // Written before the first command of this test, since a setting that was already read would
    // not be read again.
    fakes::write_file(app_data / "recording-directory.json",
                      Json{{"current", chosen.string()}, {"previous", {former.string()}}}.dump());
    // The folder's name differs from the phone sent with the commands, so finding the recording
    // depends on the key in this file.
    fakes::write_file(former / "old-phone" / ".owner", std::string(commands::fixtures::kDataSpace));
    fakes::write_file(former / "old-phone" / kDay / "旧.wav", "old");

    auto renamed = rename("旧.wav", "新");
    ASSERT_TRUE(renamed.ok) << renamed.value;
    EXPECT_EQ(fakes::read_file(former / "old-phone" / kDay / "新.wav"), "old");

    // Lets the fake show single files; otherwise the command would fall back to opening the day
    // folder.
    files.shows_items = true;
    auto shown = call("open_recording_location", Json{{"phone", kPhone}, {"day", kDay}, {"fileName", "新.wav"}, {"play", false}});
    ASSERT_TRUE(shown.ok) << shown.value;
    EXPECT_EQ(files.shown, std::vector<fs::path>{former / "old-phone" / kDay / "新.wav"});
}

TEST_F(RecordingFilesTest, BadArgumentsMoveAndOpenNothing) {
    struct Case {
        const char* what;
        Json day;
        std::string file;
        std::string error;
    };
    fakes::write_file(temp / "x" / kFile, "elsewhere");
    // The first four cases fail on the form of the day or the name. The last is well formed and
    // the file exists, but in a folder owned by another account, so it is reported as moved or
    // deleted and its presence is not given away.
    const std::vector<Case> cases = {
        {"a day that climbs", "../x", kFile, "无效的录音日期"},
        {"a day not padded", "2026-1-5", kFile, "无效的录音日期"},
        {"a name with a slash", kDay, "../" + kFile, "无效的录音文件名"},
        {"a part file", kDay, "Quorvelle录音_20260105_093012.part.wav", "无效的录音文件名"},
        {"another account's file", kDay, "别人的.wav", "录音文件已被移动或删除，可打开原录音文件夹查看"},
    };
    fakes::write_file(data / "录音" / "13900000000" / ".owner", std::string(64, 'f'));
    fakes::write_file(data / "录音" / "13900000000" / kDay / "别人的.wav", "theirs");
    files.shows_items = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto renamed = call("rename_local_recording",
                            Json{{"phone", kPhone}, {"day", c.day}, {"fileName", c.file}, {"newStem", "新"}});
        EXPECT_FALSE(renamed.ok);
        EXPECT_EQ(renamed.value, Json(c.error));
        // The arguments are refused with the same text whether the file is to be shown or played.
        for (bool play : {false, true}) {
            auto opened = call("open_recording_location",
                               Json{{"phone", kPhone}, {"day", c.day}, {"fileName", c.file}, {"play", play}});
            EXPECT_FALSE(opened.ok);
            EXPECT_EQ(opened.value, Json(c.error));
        }
    }
    EXPECT_EQ(day_files(), std::vector<std::string>{kFile});
    EXPECT_EQ(fakes::read_file(data / "录音" / "13900000000" / kDay / "别人的.wav"), "theirs");
    // Error texts alone would not show that nothing happened, so the records of both fakes must be
    // empty as well.
    EXPECT_TRUE(files.shown.empty());
    EXPECT_TRUE(files.opened.empty());
    EXPECT_TRUE(opener->files.empty());
}

TEST_F(RecordingFilesTest, OnlyTheMainPanelRenames) {
    // The same file and stem are accepted from `main` in the status test, so the caller is what is
    // refused here.
    auto outcome = rename(kFile, "会议", "settings");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json("请在主面板重命名录音"));
    EXPECT_EQ(day_files(), std::vector<std::string>{kFile});
}

TEST_F(RecordingFilesTest, OpeningShowsTheFileOrItsFolderOrPlaysIt) {
    const fs::path file = account / kDay / kFile;
    struct Case {
        const char* what;
        Json arguments;
        bool shows_items;
        std::expected<void, platform::OpenFailure> played;
        // The three lists are compared whole, so a case also fails if the command takes a second
        // route beside the expected one.
        std::vector<fs::path> shown;
        std::vector<fs::path> opened;
        std::vector<fs::path> handed;
        std::optional<std::string> error;
    };
    // Without a day and a file name the account folder is opened, even when the file manager could
    // show items. A file is shown if possible, otherwise its day folder is opened. Playing goes to
    // the opener alone, and its two kinds of failure give one text after the file was handed over.
    // Leaving out the phone makes no difference to these cases.
    const std::vector<Case> cases = {
        {"the account folder", Json{{"phone", kPhone}, {"play", false}}, true, {}, {}, {account}, {}, std::nullopt},
        {"the file shown", Json{{"phone", kPhone}, {"day", kDay}, {"fileName", kFile}, {"play", false}}, true, {},
         {file}, {}, {}, std::nullopt},
        {"no file manager shows it", Json{{"day", kDay}, {"fileName", kFile}, {"play", false}}, false, {}, {},
         {account / kDay}, {}, std::nullopt},
        {"played", Json{{"day", kDay}, {"fileName", kFile}, {"play", true}}, true, {}, {}, {}, {file}, std::nullopt},
        {"no player", Json{{"day", kDay}, {"fileName", kFile}, {"play", true}}, true,
         std::unexpected(platform::OpenFailure{platform::OpenFailure::Kind::NoApplication}), {}, {}, {file},
         "无法打开播放器，请在录音文件夹中手动播放"},
        {"the player failed", Json{{"day", kDay}, {"fileName", kFile}, {"play", true}}, true,
         std::unexpected(platform::OpenFailure{platform::OpenFailure::Kind::Status, 4}), {}, {}, {file},
         "无法打开播放器，请在录音文件夹中手动播放"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes live as long as the test and would carry the records of one case into the
        // next.
        files.shown.clear();
        files.opened.clear();
        files.shows_items = c.shows_items;
        opener->files.clear();
        opener->file_result = c.played;
        auto outcome = call("open_recording_location", c.arguments);
        EXPECT_EQ(outcome.ok, !c.error) << outcome.value;
        EXPECT_EQ(outcome.value, c.error ? Json(*c.error) : Json(nullptr));
        EXPECT_EQ(files.shown, c.shown);
        EXPECT_EQ(files.opened, c.opened);
        EXPECT_EQ(opener->files, c.handed);
    }
}

TEST_F(RecordingFilesTest, OpeningTheFolderFirstImportsOlderRecordings) {
    // Older recordings lie straight in one folder with no day folders. The day comes from the
    // name: 20260105 becomes `2026-01-05`.
    fakes::write_file(temp / "recordings" / "Quorvelle录音_20260105_093012.wav", "older");
    // Takes away the fixture's file of the same name, so content found there afterwards can come
    // from the import alone.
    fs::remove_all(account / kDay);
    auto outcome = call("open_recording_location", Json{{"phone", kPhone}, {"play", false}});
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(files.opened, std::vector<fs::path>{account});
    EXPECT_EQ(fakes::read_file(account / kDay / kFile), "older");
}

// The owner key is copied before the wait for the operations lock; another account opened meanwhile
// must not have its files renamed or shown.
TEST_F(RecordingFilesTest, AnAccountSwitchWhileWaitingRefuses) {
    bool ran = false;
    // The key passed in differs from that of the open data space, as if the account had changed
    // during the wait. The flag shows that the work was never started, beyond its answer being
    // dropped.
    auto outcome = in_recording_frame(*state, lock, std::string(64, 'e'), [&]() -> commands::CommandResult {
        ran = true;
        return Json(nullptr);
    });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().value, Json("账号已切换，请重新打开录音"));
    EXPECT_FALSE(ran);
    // With the matching key the work runs. It also needs the operations lock, so the refused call
    // before must have given it back.
    auto same = in_recording_frame(*state, lock, std::string(commands::fixtures::kDataSpace),
                                   [&]() -> commands::CommandResult { return Json("ok"); });
    ASSERT_TRUE(same.has_value());
}

}  // namespace
}  // namespace quorvelle::recording
