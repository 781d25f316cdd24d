// Text exports as the page's export writers hand them over: the name and extension rules, the size
// limit, the privacy lock and the guard, on real files in "exports" of the open data space.
#include "backup/export_files.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "store/data_home_layout.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::read_file;
using fakes::write_file;

class ExportFilesTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    void SetUp() override {
        serve({write_export_file_command(), write_text_export_command()});
        DataSpaceFixture::SetUp();
    }

    [[nodiscard]] fs::path exports() const { return temp.path() / store::kExportsFolderName; }

    // The names in "exports", and in the data folder beside it.
    [[nodiscard]] std::vector<std::string> written() const {
        std::vector<std::string> names;
        std::error_code ignored;
        // With an error code a missing folder gives an empty range instead of an exception, so an
        // empty result also covers exports that never made the folder.
        for (const auto& entry : fs::directory_iterator(exports(), ignored))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare them with a fixed
        // list.
        std::ranges::sort(names);
        return names;
    }

    Outcome export_file(const std::string& name, const std::string& contents = "内容") {
        return call("write_export_file", {{"fileName", name}, {"contents", contents}});
    }
    Outcome text_export(const std::string& extension, const std::string& content = "a,b") {
        return call("write_text_export", {{"extension", extension}, {"content", content}});
    }
};

TEST_F(ExportFilesTest, NamesAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        std::string name;
        std::string answer;
    };
    const std::vector<Case> refused = {
        {"a.TXT", "仅支持导出文本或备份文件"},
        {"a.pdf", "仅支持导出文本或备份文件"},
        {"a.txt.exe", "仅支持导出文本或备份文件"},
        {"dir/", "文件名无效"},
        {"a\tb.txt", "文件名包含不支持的字符"},
        {"a\nb.txt", "文件名包含不支持的字符"},
        {"a\x7f.txt", "文件名包含不支持的字符"},
        {"a\u0085.txt", "文件名包含不支持的字符"},
        {"a:b.txt", "文件名包含不支持的字符"},
        {"a\\..\\b.txt", "文件名包含不支持的字符"},
        {"a?.csv", "文件名包含不支持的字符"},
        {"a|b.md", "文件名包含不支持的字符"},
        {"a\"b.json", "文件名包含不支持的字符"},
        {"<a>.ics", "文件名包含不支持的字符"},
        {"a*.xls", "文件名包含不支持的字符"},
    };
    for (const Case& c : refused) {
        const Outcome outcome = export_file(c.name);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.value, Json(c.answer)) << c.name;
    }
    // No row left a file behind, not even an empty one.
    EXPECT_TRUE(written().empty());
}

TEST_F(ExportFilesTest, OnlyTheLastComponentIsUsedAndAnExistingFileIsReplaced) {
    const Outcome saved = export_file("dir/x.txt", "第一");
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(saved.value, Json((exports() / "x.txt").string()));
    // The folder part of the name is dropped, not created.
    EXPECT_FALSE(fs::exists(temp.path() / "dir"));
    // Only "x.txt" is left of this name, so it lands on the file saved above. The new text is
    // shorter, 3 bytes against 6, so remains of the old one would show in the comparison.
    ASSERT_TRUE(export_file("../../x.txt", "二").ok);
    EXPECT_EQ(read_file(exports() / "x.txt"), "二");
    for (const char* name : {"a.txt", "b.json", "c.md", "d.csv", "e.ics", "f.xls"})
        EXPECT_TRUE(export_file(name).ok) << name;
    // "x.txt" is left from the exports above, and the other six are the accepted extensions.
    EXPECT_EQ(written(), (std::vector<std::string>{"a.txt", "b.json", "c.md", "d.csv", "e.ics", "f.xls", "x.txt"}));
}

TEST_F(ExportFilesTest, ALinkInTheFilesPlaceIsNotFollowedOutOfTheExportsFolder) {
    const fs::path outside = temp.path() / "outside.txt";
    write_file(outside, "keep");
    // No export has run yet in this test, so the folder has to be made for the link.
    fs::create_directories(exports());
    fs::create_symlink(outside, exports() / "x.txt");
    const Outcome refused = export_file("x.txt", "overwritten");
    EXPECT_FALSE(refused.ok);
    // Writing through the link would have changed this file, which lies outside the exports
    // folder.
    EXPECT_EQ(read_file(outside), "keep");
}

TEST_F(ExportFilesTest, NameValidityIsCheckedOnTheBytes) {
    // Called directly, so the byte reaches the check without passing through the command's JSON.
    // 0xFF occurs nowhere in valid UTF-8, and the extension is an allowed one.
    auto answer = save_export_file(*state, "bad\xff.txt", "x");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "文件名无效");
    EXPECT_TRUE(written().empty());
}

TEST_F(ExportFilesTest, TextExportsNormaliseTheirExtensionAndKeepToTheLimit) {
    struct Case {
        std::string extension;
        std::string ending;  // empty: refused
    };
    // Outer white space, leading dots and capitals are removed: " .CSV " becomes "csv" and the
    // file ends in ".csv". The ideographic space U+3000 counts as white space too. Nothing is
    // removed from the middle, so "c sv" and "csv\n.txt" are refused, and "xlsx" does not pass for
    // "xls".
    const std::vector<Case> cases = {
        {" .CSV ", ".csv"}, {"..md", ".md"}, {"Txt", ".txt"},   {"json", ".json"}, {"\u3000ICS\t", ".ics"},
        {".xls", ".xls"},   {"pdf", ""},     {"docx", ""},      {"", ""},          {"c sv", ""},
        {"csv\n.txt", ""},  {"xlsx", ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = text_export(c.extension);
        if (c.ending.empty()) {
            EXPECT_FALSE(outcome.ok) << c.extension;
            EXPECT_EQ(outcome.value, Json("不支持的导出格式")) << c.extension;
            continue;
        }
        ASSERT_TRUE(outcome.ok) << c.extension << outcome.value;
        const fs::path file(outcome.value.get<std::string>());
        EXPECT_EQ(file.parent_path(), exports());
        EXPECT_TRUE(file.filename().string().starts_with("Quorvelle导出-")) << file;
        EXPECT_EQ(file.extension().string(), c.ending);
        // "Quorvelle导出-" then %Y%m%d-%H%M%S.
        EXPECT_EQ(file.stem().string().size(), std::string("Quorvelle导出-").size() + 15) << file;
    }

    // Exactly the limit is accepted, and one byte more is refused.
    const std::string largest(kTextExportLimit, 'x');
    const Outcome fits = text_export("txt", largest);
    ASSERT_TRUE(fits.ok);
    EXPECT_EQ(fs::file_size(fs::path(fits.value.get<std::string>())), kTextExportLimit);
    // Clears the files of the earlier cases, so the last check sees just what the refused export
    // might have written.
    fs::remove_all(exports());
    const Outcome over = text_export("txt", largest + "x");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.value, Json("导出内容过大"));
    EXPECT_TRUE(written().empty());
}

TEST_F(ExportFilesTest, ThePrivacyLockAndTheGuardRefuseBeforeAnyFile) {
    with_store([](store::Store& store) { store.privacy().config.protected_notes.insert("note-1"); });
    // Both exports run while the list is built, before the first check of the loop.
    for (const Outcome& outcome : {export_file("a.txt"), text_export("csv")}) {
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.value.get<std::string>().starts_with("PRIVACY_EXPORT: ")) << outcome.value;
    }
    EXPECT_TRUE(written().empty());
    // Lifted again so that the next refusal can only come from the restore marker.
    with_store([](store::Store& store) { store.privacy().config.protected_notes.clear(); });

    // The marker is a file in the data folder, and while it lies there both commands answer that a
    // restore is pending.
    write_file(temp.path() / store::kRestoreMarkerName, "sealed");
    for (const Outcome& outcome : {export_file("a.txt"), text_export("csv")}) {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(std::string(commands::kRestorePendingText)));
    }
    // Removed before the data space is closed, so that each refusal is tested by itself.
    fs::remove(temp.path() / store::kRestoreMarkerName);

    {
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        // Done last, because nothing in this test opens the data space again.
        guard->slot().space_id.reset();
    }
    for (const Outcome& outcome : {export_file("a.txt"), text_export("csv")}) {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(std::string(commands::kAccountDataLockedText)));
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(ExportFilesTest, OnlyTheMainPanelAndTheExportWindowMayExport) {
    for (const char* caller : {"settings", "note-1", "quick-add"}) {
        const Outcome outcome = call("write_export_file", {{"fileName", "a.txt"}, {"contents", "x"}}, caller);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json("请在主面板或导出窗口中导出")) << caller;
    }
    // The same arguments succeed from the "export" window, so the refusals above come from the
    // caller alone.
    EXPECT_TRUE(call("write_export_file", {{"fileName", "a.txt"}, {"contents", "x"}}, "export").ok);
}

}  // namespace
}  // namespace quorvelle::backup
