// Text exports to a chosen place, and opening what this run exported: the registry of exported files
// on real files, the desktop's opener and file manager faked.
#include "backup/export_results.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/export_files.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_file_manager.h"
#include "store/data_home_layout.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::read_file;
using fakes::write_file;

class ExportResultsTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    void SetUp() override {
        // The commands get the same file manager that the tests set up and inspect, so a change to
        // files between two calls takes effect.
        serve({write_text_export_command(), write_export_to_path_command(), open_export_result_command(files),
               open_export_directory_command(files)});
        // Shared with the registry, which leaves the test a handle to read the opened files and to
        // set a failure.
        app.registry.manage(std::shared_ptr<platform::Opener>(opener));
        DataSpaceFixture::SetUp();
    }

    Outcome to_path(const std::string& path, const std::string& content = "a,b", std::optional<Json> ids = Json::array()) {
        Json arguments = {{"path", path}, {"content", content}};
        // Without a value the argument is left out altogether, which the command treats
        // differently from the empty list given by default.
        if (ids)
            arguments["noteIds"] = *ids;
        return call("write_export_to_path", std::move(arguments));
    }
    Outcome open_result(const std::string& path, bool folder) {
        return call("open_export_result", {{"path", path}, {"folder", folder}});
    }

    fakes::FakeFileManager files;
    std::shared_ptr<fakes::FakeOpener> opener = std::make_shared<fakes::FakeOpener>();
};

TEST_F(ExportResultsTest, APathExportChecksTheTargetBeforeWriting) {
    // A folder with an accepted extension, so that its refusal comes from the place and not from
    // the ending.
    fs::create_directories(temp.path() / "folder.csv");
    struct Case {
        std::string path;
        std::string answer;  // empty: written
    };
    // Extensions are compared without regard to case here. A missing or undecodable one asks for a
    // supported file, a known but unsupported one names the formats, and a bad place has a third
    // text. "bad\xff.csv" has a readable extension and so gets the third. The length 10 keeps the
    // bytes after the NUL, which a plain literal would lose.
    const std::vector<Case> cases = {
        {(temp.path() / "a.csv").string(), ""},
        {(temp.path() / "B.XLS").string(), ""},
        {(temp.path() / "c.Txt").string(), ""},
        {(temp.path() / "d.ics").string(), ""},
        {(temp.path() / "e.xlsx").string(), "仅支持导出 CSV、XLS、TXT 或 ICS 文件"},
        {(temp.path() / "f.docx").string(), "仅支持导出 CSV、XLS、TXT 或 ICS 文件"},
        {(temp.path() / "noextension").string(), "请选择 CSV、XLS、TXT 或 ICS 文件"},
        {(temp.path() / "bad.\xff").string(), "请选择 CSV、XLS、TXT 或 ICS 文件"},
        {"relative.csv", "保存位置无效，请重新选择"},
        {(temp.path() / "folder.csv").string(), "保存位置无效，请重新选择"},
        {(temp.path() / "bad\xff.csv").string(), "保存位置无效，请重新选择"},
        {temp.path().string() + std::string("/nul\0x.csv", 10), "保存位置无效，请重新选择"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome outcome = to_path(c.path, "名称,数量");
        if (!c.answer.empty()) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.value, Json(c.answer));
            continue;
        }
        ASSERT_TRUE(outcome.ok) << outcome.value;
        // The answer is the path as it was given, not a canonical form of it.
        EXPECT_EQ(outcome.value, Json(c.path));
        EXPECT_EQ(read_file(c.path), "名称,数量");
    }
    // A path cut short at its NUL byte would have made this file.
    EXPECT_FALSE(fs::exists(temp.path() / "nul"));
    EXPECT_FALSE(fs::exists(temp.path() / "e.xlsx"));

    // The limit is the one for exports into the exports folder, but the refusal has a text of its
    // own.
    const std::string largest(kTextExportLimit, 'x');
    EXPECT_TRUE(to_path((temp.path() / "big.txt").string(), largest).ok);
    const Outcome over = to_path((temp.path() / "over.txt").string(), largest + "x");
    EXPECT_EQ(over.value, Json("导出内容过大，请缩小导出范围后重试"));
    EXPECT_FALSE(fs::exists(temp.path() / "over.txt"));
}

TEST_F(ExportResultsTest, ThePrivacyLockGuardsPathExportsWithoutIdsOrWithAProtectedNote) {
    with_store([](store::Store& store) { store.privacy().config.protected_notes.insert("secret"); });
    struct Case {
        std::string name;
        std::optional<Json> ids;
        bool refused;
    };
    // Without ids the export may hold anything, so one protected note is enough to refuse it. With
    // ids, just the listed notes count: one protected among them refuses, and an empty list
    // passes.
    const std::vector<Case> cases = {
        {"no ids at all", std::nullopt, true},
        {"a protected note", Json::array({"plain", "secret"}), true},
        {"only other notes", Json::array({"plain"}), false},
        {"a to-do export", Json::array(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = temp.path() / "x.txt";
        // The cases share one target, so it is removed first; otherwise a file from an earlier
        // case could pass for this one's. Removing a missing file is no error.
        fs::remove(target);
        const Outcome outcome = to_path(target.string(), "x", c.ids);
        EXPECT_EQ(outcome.ok, !c.refused) << outcome.value;
        EXPECT_EQ(fs::exists(target), !c.refused);
        if (c.refused) {
            EXPECT_TRUE(outcome.value.get<std::string>().starts_with("PRIVACY_EXPORT: ")) << outcome.value;
        }
    }
}

TEST_F(ExportResultsTest, OnlyFilesThisRunExportedAreOpened) {
    // The path with ".." below goes through this folder, which has to exist for it to resolve.
    fs::create_directories(temp.path() / "x");
    const fs::path exported = temp.path() / "exported.csv";
    ASSERT_TRUE(to_path(exported.string()).ok);
    const Outcome text = call("write_text_export", {{"extension", "txt"}, {"content", "t"}});
    ASSERT_TRUE(text.ok);
    const fs::path other = temp.path() / "other.csv";
    write_file(other, "someone else's");
    // Taken now, because fs::canonical needs the file to exist and it is deleted at the end.
    const fs::path canonical = fs::canonical(exported);

    struct Case {
        std::string name;
        std::string path;
        std::string answer;  // empty: opened
    };
    // Paths are resolved before they are compared, so "x/../exported.csv" finds the registered
    // file. Exports into the exports folder are not registered, and so cannot be opened this way.
    // A path with no file behind it gets the missing text instead of the refusal.
    const std::vector<Case> cases = {
        {"the exported path", exported.string(), ""},
        {"through a parent segment", (temp.path() / "x" / ".." / "exported.csv").string(), ""},
        {"a text export of the exports folder", text.value.get<std::string>(), "只能打开本次运行中成功导出的文件"},
        {"a file of another program", other.string(), "只能打开本次运行中成功导出的文件"},
        {"a folder", temp.path().string(), "只能打开本次运行中成功导出的文件"},
        {"a missing file", (temp.path() / "gone.csv").string(), "导出文件不存在或已被移动"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the checks see just what this call opened.
        opener->files.clear();
        const Outcome outcome = open_result(c.path, false);
        if (!c.answer.empty()) {
            EXPECT_EQ(outcome.value, Json(c.answer));
            EXPECT_TRUE(opener->files.empty());
            continue;
        }
        ASSERT_TRUE(outcome.ok) << outcome.value;
        // The opener gets the canonical path, not the spelling that was asked for.
        EXPECT_EQ(opener->files, std::vector<fs::path>{canonical});
    }

    fs::remove(exported);
    // Being registered does not help once the file is gone.
    EXPECT_EQ(open_result(exported.string(), false).value, Json("导出文件不存在或已被移动"));
}

TEST_F(ExportResultsTest, AFolderIsOpenedWithTheFileShownWhereTheDesktopCan) {
    const fs::path exported = temp.path() / "shown.csv";
    ASSERT_TRUE(to_path(exported.string()).ok);

    // Stands for a desktop that can show a file inside its folder; the file manager then gets the
    // file itself.
    files.shows_items = true;
    ASSERT_TRUE(open_result(exported.string(), true).ok);
    EXPECT_EQ(files.shown, std::vector<fs::path>{fs::canonical(exported)});
    EXPECT_TRUE(files.opened.empty());

    files.shows_items = false;
    ASSERT_TRUE(open_result(exported.string(), true).ok);
    // Without that ability the parent folder is opened instead, and no file is marked. The opener
    // for files takes no part in either way.
    EXPECT_EQ(files.opened, std::vector<fs::path>{fs::canonical(temp.path())});
    EXPECT_TRUE(opener->files.empty());

    // The file manager's own text follows the colon, whereas the opener's failure kind below is
    // turned into a sentence for the user.
    files.result = std::unexpected(std::string("no file manager"));
    EXPECT_EQ(open_result(exported.string(), true).value, Json("无法打开导出文件：no file manager"));
    opener->file_result = std::unexpected(platform::OpenFailure{platform::OpenFailure::Kind::NoApplication, 0});
    EXPECT_EQ(open_result(exported.string(), false).value, Json("无法打开导出文件：系统没有关联可打开此文件的应用"));
}

TEST_F(ExportResultsTest, TheExportsFolderIsMadeAndOpened) {
    ASSERT_TRUE(call("open_export_directory", Json::object()).ok);
    // The folder was not there before, as nothing has been exported in this test.
    EXPECT_TRUE(fs::is_directory(temp.path() / store::kExportsFolderName));
    EXPECT_EQ(files.opened, std::vector<fs::path>{temp.path() / store::kExportsFolderName});

    files.result = std::unexpected(std::string("busy"));
    EXPECT_EQ(call("open_export_directory", Json::object()).value, Json("无法打开导出目录：busy"));
    {
        auto guard = state->lock_store();
        guard->slot().space_id.reset();
    }
    EXPECT_EQ(call("open_export_directory", Json::object()).value, Json(std::string(commands::kAccountDataLockedText)));
    // One entry from the successful call and one from the call that failed with "busy". The locked
    // call was refused before it reached the file manager.
    EXPECT_EQ(files.opened.size(), 2u);
}

}  // namespace
}  // namespace quorvelle::backup
