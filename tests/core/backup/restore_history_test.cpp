// The list of earlier restores: history records sealed as a restore seals them, read in both JSON
// forms, sorted by their time text, and the refusals that stop the whole list.
#include "backup/restore_history.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/backup_commands.h"
#include "backup/backup_directory.h"
#include "commands/data_home_commands.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/codec_sealer.h"
#include "fakes/fake_auxiliary_windows.h"
#include "fakes/fake_file_manager.h"
#include "store/data_home_layout.h"
#include "store/sealed_restore_journal.h"
#include "windows/todo_editor_window.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::write_file;

// The codec's sealing under a key of the test's own.
class TestSealer : public fakes::CodecSealer {
  public:
    // The base is constructed before any ordinary member, so the key folder has to be static to
    // exist when its path is passed here. All tests in the process thus share one key.
    TestSealer() : CodecSealer(keys_.path() / "key") {}

  private:
    static inline fakes::TempFolder keys_;
};

// The device part is filled in so that a listing that leaked it would differ from the expected
// text. By default the record says that data was restored and settings were not.
History record(std::string id, std::string created_at, bool data = true, bool settings = false) {
    return {std::move(id), std::move(created_at), Json{{"settings", {{"theme", "dark"}}}, {"device", Json::object()}},
            data, settings};
}

// Records are planted straight on disk and read back through the real commands, so no restore has
// to run first. The folder name and the id in the text are separate inputs, which lets a test make
// them disagree.
class RestoreHistoryTest : public commands::fixtures::DataSpaceFixture<TestSealer> {
  protected:
    void SetUp() override {
        serve({migration_backup_info_command(), migration_backup_directory_command(),
               open_migration_backup_directory_command(files), windows::request_migration_editor_flush_command()});
        DataSpaceFixture::SetUp();
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data}));
        app.registry.manage(std::shared_ptr<platform::AuxiliaryWindows>(std::make_shared<fakes::FakeAuxiliaryWindows>()));
        // The file holds a JSON string, quotes included; the command's answer shows the path
        // inside it. With this file present, no test depends on the machine's documents folder
        // unless it deletes the file.
        write_file(app_data / kBackupDirectoryFileName, "\"/srv/backups\"");
    }

    // Records live beside the data under the temporary root, not in `app_data`.
    [[nodiscard]] fs::path records() const { return temp.path() / store::kRestoreRecordsName; }

    // `text` sealed as a restore seals it, in the checkpoint folder `id`.
    void plant(const std::string& id, const std::string& text) {
        // The purpose is part of the seal: a record sealed for another one is refused, as
        // OneBadRecordFailsTheWholeList shows.
        auto sealed = privacy->protect_private_text(text, store::kJournalPurpose);
        // A failed ASSERT in a helper leaves only the helper; the test goes on without the record.
        ASSERT_TRUE(sealed.has_value());
        write_file(records() / id / kHistoryRecordName, *sealed);
    }
    // Uses the record's own id as the folder name, so the two agree.
    void plant(const History& history) { plant(history.id, history_to_json(history)); }

    fakes::FakeFileManager files;
    fs::path app_data = temp.path() / "app-data";
};

TEST_F(RestoreHistoryTest, WithoutRecordsTheListIsEmptyAndTheFolderIsGiven) {
    const Outcome info = call("migration_backup_info", Json::object());
    ASSERT_TRUE(info.ok) << info.value;
    // Compares the ready text rather than parsed JSON, which pins the key order and the spacing
    // too.
    EXPECT_EQ(*info.ready_json, R"({"directory":"/srv/backups","history":[]})");

    // Folders a failed restore left without a record, and stray files, are skipped.
    fs::create_directories(records() / "恢复前_20250301_101500_000");
    // Together with the empty folder above, this covers both kinds of entry that hold no record:
    // neither adds a row nor causes an error.
    write_file(records() / "stray.txt", "x");
    EXPECT_EQ(*call("migration_backup_info", Json::object()).ready_json, R"({"directory":"/srv/backups","history":[]})");
}

// The records are planted as February, March, January, which is neither ascending nor descending,
// so the expected March, February, January needs a real sort. All times share one format and one
// offset, which makes text order equal to time order. The three flag pairs differ, so swapped or
// fixed flags would show.
TEST_F(RestoreHistoryTest, RecordsAreListedNewestFirstByTheirTimeTextWithoutTheDevicePart) {
    plant(record("恢复前_20250228_235959_000", "2025-02-28T23:59:59.000+08:00", true, false));
    plant(record("恢复前_20250301_080000_000", "2025-03-01T08:00:00.000+08:00", false, true));
    plant(record("恢复前_20250115_120000_000", "2025-01-15T12:00:00.000+08:00", true, true));
    const Outcome info = call("migration_backup_info", Json::object());
    ASSERT_TRUE(info.ok) << info.value;
    // The exact text also proves that the device part stays out, as `record` puts a theme into
    // every record.
    EXPECT_EQ(*info.ready_json,
              R"({"directory":"/srv/backups","history":[)"
              R"({"id":"恢复前_20250301_080000_000","createdAt":"2025-03-01T08:00:00.000+08:00","data":false,"settings":true},)"
              R"({"id":"恢复前_20250228_235959_000","createdAt":"2025-02-28T23:59:59.000+08:00","data":true,"settings":false},)"
              R"({"id":"恢复前_20250115_120000_000","createdAt":"2025-01-15T12:00:00.000+08:00","data":true,"settings":true}]})");
}

TEST_F(RestoreHistoryTest, TheArrayFormAndTheObjectFormReadAlike) {
    const History expected = record("恢复前_20250301_080000_000", "2025-03-01T08:00:00.000+08:00", true, false);
    // Writing and reading back must lose nothing, the device part included.
    EXPECT_EQ(history_from_json(history_to_json(expected)), expected);
    EXPECT_EQ(history_from_json(R"(["恢复前_20250301_080000_000","2025-03-01T08:00:00.000+08:00",)"
                                R"({"settings":{"theme":"dark"},"device":{}},true,false])"),
              expected);
    // The inner "settings" and "device" keys belong to the device value; they neither count as
    // duplicates of the outer keys nor replace the outer boolean.
    EXPECT_EQ(history_from_json(R"({"settings":false,"later":1,"data":true,"device":{"settings":{"theme":"dark"},)"
                                R"("device":{}},"createdAt":"2025-03-01T08:00:00.000+08:00","id":"恢复前_20250301_080000_000"})"),
              expected)
        << "any key order; unknown keys ignored";

    // Sends the array form through sealing and the command as well, this time with a null device
    // part, which is an accepted value.
    plant(expected.id, R"(["恢复前_20250301_080000_000","2025-03-01T08:00:00.000+08:00",null,true,false])");
    const Outcome info = call("migration_backup_info", Json::object());
    ASSERT_TRUE(info.ok) << info.value;
    EXPECT_EQ(Json::parse(*info.ready_json)["history"][0]["id"], Json(expected.id));
}

TEST_F(RestoreHistoryTest, TheReaderIsStrict) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The first three rows each leave out one field and expect its name. A null device counts as
    // present, so only the row without the key reports it missing. The number 1 is not taken for
    // true, and the array form must have exactly five elements: four and six both fail.
    const std::vector<Case> cases = {
        {R"({"id":"a","createdAt":"t","device":null,"data":true})", "missing field `settings`"},
        {R"({"createdAt":"t","device":null,"data":true,"settings":true})", "missing field `id`"},
        {R"({"id":"a","createdAt":"t","data":true,"settings":true})", "missing field `device`"},
        {R"({"id":"a","id":"b","createdAt":"t","device":null,"data":true,"settings":true})", "duplicate field `id`"},
        {R"({"id":"a","createdAt":"t","device":null,"data":1,"settings":true})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"id":5,"createdAt":"t","device":null,"data":true,"settings":true})",
         "invalid type: integer `5`, expected a string"},
        {R"(["a","t",null,true])", "invalid length 4, expected struct History with 5 elements"},
        {R"(["a","t",null,true,false,1])", "invalid length 6, expected struct History with 5 elements"},
        {R"("a")", "invalid type: string \"a\", expected struct History"},
    };
    for (const Case& c : cases) {
        auto read = history_from_json(c.text);
        // ASSERT rather than EXPECT, because reading `error()` from a result that holds a value is
        // undefined.
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

TEST_F(RestoreHistoryTest, OneBadRecordFailsTheWholeList) {
    // This good record stays in place throughout, so each refusal below shows that readable
    // entries are not returned without the bad one.
    plant(record("恢复前_20250301_080000_000", "2025-03-01T08:00:00.000+08:00"));
    // Properly sealed but without `settings`, so the failure comes from reading the JSON, not from
    // opening the seal.
    plant("恢复前_20250302_080000_000", R"({"id":"x","createdAt":"t","device":null,"data":true})");
    Outcome info = call("migration_backup_info", Json::object());
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.value, Json("missing field `settings`"));

    // A plain record, as someone could plant it, is not read.
    fs::remove_all(records() / "恢复前_20250302_080000_000");
    // The previous bad record is removed first, leaving this one as the only possible cause of the
    // error. Its JSON is valid; just the seal is absent.
    write_file(records() / "恢复前_20250303_080000_000" / kHistoryRecordName,
               history_to_json(record("恢复前_20250303_080000_000", "2025-03-03T08:00:00.000+08:00")));
    info = call("migration_backup_info", Json::object());
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.value, Json(std::string(store::kJournalNotSealedText)));

    // Sealed for another purpose: the privacy layer's text.
    auto other = privacy->protect_private_text(history_to_json(record("x", "t")), "note-1");
    ASSERT_TRUE(other.has_value());
    // Overwrites the unsealed record in the same folder, so again there is one bad entry. The key
    // is the right one and only the purpose differs.
    write_file(records() / "恢复前_20250303_080000_000" / kHistoryRecordName, *other);
    info = call("migration_backup_info", Json::object());
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.value, Json("无法读取隐私保护数据，请使用原Windows用户打开；原内容不会被覆盖"));
}

TEST_F(RestoreHistoryTest, TheGuardAndTheMissingDocumentsFolderRefuse) {
    // The marker's content is plain text here, and the command still answers that a restore is
    // pending.
    write_file(temp.path() / store::kRestoreMarkerName, "sealed");
    EXPECT_EQ(call("migration_backup_info", Json::object()).value, Json(std::string(commands::kRestorePendingText)));
    // Without this removal the second half would get the pending refusal and never reach the
    // folder lookup.
    fs::remove(temp.path() / store::kRestoreMarkerName);

    // With no saved choice the command has to work out the documents folder itself, which the
    // cleared environment then prevents.
    fs::remove(app_data / kBackupDirectoryFileName);
    const char* home = std::getenv("HOME");
    // Copied because the pointer from `getenv` may become invalid once the environment changes.
    // The null check is kept apart from the copy so that a variable that was unset stays unset
    // afterwards.
    const std::string saved_home = home ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = config ? config : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    const Outcome unknown = call("migration_backup_info", Json::object());
    // The environment is restored before any expectation runs, so a failure here cannot leave
    // later tests in this process without a home folder.
    if (home)
        ::setenv("HOME", saved_home.c_str(), 1);
    if (config)
        ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    EXPECT_FALSE(unknown.ok);
    // Only the start is compared, since the message continues after the colon.
    EXPECT_TRUE(unknown.value.get<std::string>().starts_with("无法读取文档目录，请手动选择备份位置："));
}

TEST_F(RestoreHistoryTest, TheSettingsWindowIsSentToTheMainPanel) {
    // Each call has arguments of its own, and the directory change names a real folder, so an
    // accepted call would have something to do.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"migration_backup_info", Json::object()},
        {"migration_backup_directory", {{"directory", temp.path().string()}}},
        {"open_migration_backup_directory", Json::object()},
        {"request_migration_editor_flush", {{"id", "flush-1"}}},
    };
    for (const auto& [command, arguments] : calls) {
        const Outcome refused = call(command, arguments, "settings");
        EXPECT_FALSE(refused.ok) << command;
        EXPECT_EQ(refused.value, Json("请在主面板的设置－数据中操作")) << command;
    }
    // The refusal must come before any effect: no folder opened, no event sent, and the saved
    // directory still the one from SetUp although the second call passed another.
    EXPECT_TRUE(files.opened.empty());
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(fakes::read_file(app_data / kBackupDirectoryFileName), "\"/srv/backups\"");
}

}  // namespace
}  // namespace quorvelle::backup
