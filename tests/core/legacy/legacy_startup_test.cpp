// The older data folder reached the two ways a user meets it: the start of the program and the command.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "legacy/legacy_import.h"
#include "shell/startup_data_home.h"
#include "store/row_loading.h"

namespace quorvelle::legacy {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;
using fakes::write_file;
using nlohmann::json;

// Checks the order of the candidates as well as the filter: a place is listed only if the path it
// derives from is known and a folder really exists there.
TEST(LegacyStartupTest, TheProgramLooksBesideItselfThenInItsWorkingFolderThenInItsResources) {
    struct Case {
        const char* name;
        // False passes no program path, which drops bin/data and share/quorvelle/data together,
        // since both are found from where the program lies.
        bool executable_known;
        bool working_known;
        std::vector<std::string> files;  // where a candidate is a file, not a folder
        std::vector<std::string> expected;
    };
    // Listed in the order of the search; the expected lists below are this list with entries left
    // out, never rearranged.
    const std::vector<std::string> all = {"bin/data", "work/data", "work/publish/data", "share/quorvelle/data"};
    const std::vector<Case> cases = {
        {"every place", true, true, {}, all},
        {"a file is no folder", true, true, {"work/data", "bin/data"}, {"work/publish/data", "share/quorvelle/data"}},
        {"no program file", false, true, {}, {"work/data", "work/publish/data"}},
        {"no working folder", true, false, {}, {"bin/data", "share/quorvelle/data"}},
        {"nothing known", false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        for (const std::string& folder : all) {
            // The path then exists but is a regular file, so a mere test for existence would
            // wrongly list it.
            if (std::ranges::find(c.files, folder) != c.files.end())
                write_file(root / folder, "[]");
            else
                fs::create_directories(root / folder);
        }
        std::vector<fs::path> expected;
        for (const std::string& folder : c.expected)
            expected.push_back(root / folder);
        // The program file itself is not created in this test; its path alone decides where to
        // look. Vectors compare element by element, so a changed order fails too.
        EXPECT_EQ(shell::program_legacy_data_candidates(
                      c.executable_known ? std::optional(root / "bin" / "quorvelle") : std::nullopt,
                      c.working_known ? std::optional(root / "work") : std::nullopt),
                  expected);
    }
}

// Answers a single name and reports others as unset, so settings of the machine running the tests
// do not leak into the start. The path is captured by value because the argument may be a
// temporary, as it is in StartFixture.
store::EnvironmentLookup environment_of(const fs::path& data) {
    return [data](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_DATA_HOME")
            return data.string();
        return std::nullopt;
    };
}

// Keeps one folder tree across calls of start, so a second start meets the store the first one
// left. The importer is built from privacy and the environment from root, so both must stay
// declared after those.
struct StartFixture {
    TempFolder root;
    fakes::FakeRestoreJournal journal;
    fakes::FakePrivacyLayer privacy;
    FolderLegacyImporter importer{privacy};
    store::EnvironmentLookup environment = environment_of(root / "xdg");

    Result<shell::StartupData> start() {
        shell::StartupInputs inputs{environment, journal, nullptr};
        inputs.legacy = &importer;
        // Worked out again at each start, because only folders that exist by then are listed;
        // tests must write the older files first.
        inputs.legacy_candidates =
            shell::program_legacy_data_candidates(root / "bin" / "quorvelle", root / "work");
        return shell::prepare_startup_data(inputs);
    }
};

std::vector<std::string> todo_titles(store::Store& store) {
    std::vector<std::string> titles;
    auto snapshot = store::load_all_rows(store);
    EXPECT_TRUE(snapshot.has_value());
    if (snapshot)
        for (const auto& todo : snapshot->todos)
            titles.push_back(todo.title);
    return titles;
}

// bin/data comes first in the search but holds notes alone, which do not count as older data, so
// the search goes on. work/data is taken, and work/publish/data after it is left alone.
TEST(LegacyStartupTest, AnEmptyStoreTakesTheFirstFolderThatHoldsOlderDataOnce) {
    StartFixture fixture;
    write_file(fixture.root / "bin" / "data" / "notes.json", R"([{"title":"not enough"}])");
    write_file(fixture.root / "work" / "data" / "todos.json", R"([{"title":"from work"}])");
    write_file(fixture.root / "work" / "publish" / "data" / "todos.json", R"([{"title":"from publish"}])");

    auto first = fixture.start();
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(first->store.has_value());
    EXPECT_EQ(todo_titles(*first->store), std::vector<std::string>{"from work"});
    auto source = store::get_app_meta(*first->store, "legacy_source");
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(*source, (fixture.root / "work" / "data").string());
    const fs::path home = first->data_home;
    // Closes the store before the second start opens the same data home.
    first->store.reset();

    // Changed older data is not taken again by a later start.
    write_file(fixture.root / "work" / "data" / "todos.json", R"([{"title":"changed"}])");
    auto second = fixture.start();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(todo_titles(*second->store), std::vector<std::string>{"from work"});
    std::size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(home))
        copies += entry.path().filename().string().starts_with(kSafetyCopyPrefix);
    EXPECT_EQ(copies, 1u);
}

// An unreadable folder ends the search with an error. The valid to-dos in work/data are not used
// in its place, so the user learns of the bad file.
TEST(LegacyStartupTest, ABadOlderFileStopsTheStart) {
    StartFixture fixture;
    write_file(fixture.root / "bin" / "data" / "categories.json", R"([{"kind":"list"}])");
    write_file(fixture.root / "work" / "data" / "todos.json", R"([{"title":"never reached"}])");
    auto started = fixture.start();
    ASSERT_FALSE(started.has_value());
    // Two prefixes stand before the reader's sentence: the start adds the first to the error text
    // that the import gives, which already carries the second.
    EXPECT_EQ(started.error(), "旧数据迁移失败：数据格式错误：invalid type: string \"list\", expected i64");
}

// Drives the import through the command layer, where a reply is either ok with the snapshot as
// JSON or not ok with a text.
class ImportCommandTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    void SetUp() override {
        serve({import_legacy_data_command()});
        DataSpaceFixture::SetUp();
    }
    TempFolder older;
};

TEST_F(ImportCommandTest, RepliesTheImportedDataOrWhyNot) {
    write_file(older / "tags.json", "[]");
    // The import's false, no error in itself, becomes a failed reply with a sentence of its own.
    auto nothing = call("import_legacy_data", {{"path", older.path().string()}}, "settings");
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.value, "所选目录中没有找到旧版待办数据");

    write_file(older / "todos.json", "{}");
    auto refused = call("import_legacy_data", {{"path", older.path().string()}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "数据格式错误：invalid type: map, expected a sequence");

    write_file(older / "todos.json", R"([{"id":"t1","title":"older"}])");
    auto imported = call("import_legacy_data", {{"path", older.path().string()}});
    ASSERT_TRUE(imported.ok) << imported.value.dump();
    ASSERT_EQ(imported.value.at("todos").size(), 1u);
    EXPECT_EQ(imported.value.at("todos")[0].at("title"), "older");
    EXPECT_EQ(imported.value.at("migration").at("importedLegacyData"), true);
    EXPECT_EQ(privacy->modes().back(), privacy::PrivacyMode::Normal);

    // Every call replaces the data again.
    write_file(older / "todos.json", R"([{"id":"t2","title":"again"}])");
    auto again = call("import_legacy_data", {{"path", older.path().string()}});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.value.at("todos")[0].at("title"), "again");

    auto missing = call("import_legacy_data", {{"path", (older / "gone").string()}});
    EXPECT_EQ(missing.value, "旧数据目录无效：" + (older / "gone").string());
}

TEST_F(ImportCommandTest, IsRefusedWhileNoAccountDataIsOpen) {
    // A valid file, so the refusal below cannot be blamed on the folder.
    write_file(older / "todos.json", "[]");
    commands::fixtures::open_data_space(*state, temp / "locked", journal, std::nullopt);
    auto refused = call("import_legacy_data", {{"path", older.path().string()}});
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.value.get<std::string>().empty());
    with_store([](store::Store& store) {
        auto marked = store::get_app_meta(store, "legacy_imported");
        ASSERT_TRUE(marked.has_value());
        // The read works but the key has no value: the refused call left no mark of an import.
        EXPECT_FALSE(marked->has_value());
    });
}

}  // namespace
}  // namespace quorvelle::legacy
