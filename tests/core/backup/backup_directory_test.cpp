// The backup folder: the Documents default from the XDG user folders, the remembered folder and its
// damaged forms, remembering one through the pending file, and showing it in the file manager.
#include "backup/backup_directory.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/data_home_commands.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_file_manager.h"

namespace quorvelle::backup {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Outcome;
using fakes::read_file;
using fakes::write_file;

// Sets (or, with none, clears) a variable of this process for one test.
class ScopedVariable {
  public:
    // The old value is copied into a std::string before set() runs, because the pointer from
    // getenv may dangle once setenv changes the same variable. If the variable was absent, old_
    // stays empty and the destructor clears it again.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    // Objects for the same variable may nest. The inner one puts back what the outer one had set,
    // provided they are destroyed in reverse order of construction, as locals and members are.
    ~ScopedVariable() { set(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // An empty string and no value differ: the first leaves the variable set but empty, the second
    // removes it. The 1 lets setenv replace an existing value.
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name has to outlive the object. The string literals used
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// Members initialise in declaration order, so the paths have to precede the two variables that
// take their values from them. HOME and XDG_CONFIG_HOME therefore already point into the temporary
// folder when SetUp runs, and the real user's folders stay out of the results.
class BackupDirectoryTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    void SetUp() override {
        // The open command is built on the fake file manager, so a test can read the requested
        // folders from files.opened and choose the reply through files.result.
        serve({migration_backup_directory_command(), open_migration_backup_directory_command(files)});
        DataSpaceFixture::SetUp();
        // The commands get the same app_data that the tests read and write directly, so both sides
        // see one remembered folder.
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data}));
        fs::create_directories(home);
    }

    // EXPECT is used since ASSERT cannot return from a function with a result. On an error the
    // caller gets an empty path, which then fails its own comparison too.
    [[nodiscard]] fs::path proposed() {
        auto folder = default_backup_directory(app_data);
        EXPECT_TRUE(folder.has_value()) << folder.error();
        return folder.value_or(fs::path());
    }

    fakes::FakeFileManager files;
    fs::path app_data = temp.path() / "app-data";
    fs::path home = temp.path() / "home";
    fs::path config = temp.path() / "config";
    fs::path documents_default = home / "Documents" / "Quorvelle备份";
    ScopedVariable home_variable{"HOME", home.string()};
    ScopedVariable config_variable{"XDG_CONFIG_HOME", config.string()};
};

TEST_F(BackupDirectoryTest, TheDefaultLiesInTheDocumentsFolderTheUserDirsName) {
    EXPECT_EQ(proposed(), documents_default) << "no user-dirs.dirs";
    struct Case {
        std::string file;
        fs::path documents;
    };
    // The usable entries show that $HOME/ is expanded, an absolute path is taken as it is, outer
    // blanks are dropped, \" becomes a plain quote, and the last of two entries wins. $HOMEDocs
    // has no slash after $HOME and so does not count as a path under the home.
    const std::vector<Case> cases = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n",
         home / "文档"},
        {"XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
        {"  XDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"  \n", home / "My\"Docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", home / "b"},
        // Unusable entries: the home's Documents.
        {"XDG_DOCUMENTS_DIR=relative/Docs\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative/Docs\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEDocs\"\n", home / "Documents"},
        {"#XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"/srv/\x01papers\"\n", home / "Documents"},
    };
    // The cases share one file, so proposed() has to read it afresh on each call.
    for (const Case& c : cases) {
        write_file(config / "user-dirs.dirs", c.file);
        EXPECT_EQ(proposed(), c.documents / "Quorvelle备份") << c.file;
    }
}

TEST_F(BackupDirectoryTest, WithoutAnyDocumentsFolderTheUserIsAskedToChoose) {
    // These locals override the fixture's own variables until the test ends.
    ScopedVariable no_home("HOME", std::nullopt);
    ScopedVariable no_config("XDG_CONFIG_HOME", std::nullopt);
    auto folder = default_backup_directory(app_data);
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(folder.error().starts_with("无法读取文档目录，请手动选择备份位置：")) << folder.error();
    // The message has to go on after the fixed prefix, so that the cause is given as well.
    EXPECT_GT(folder.error().size(), std::string("无法读取文档目录，请手动选择备份位置：").size());

    // A remembered folder needs no Documents folder.
    write_file(app_data / kBackupDirectoryFileName, "\"/srv/backups\"");
    EXPECT_EQ(default_backup_directory(app_data).value_or(fs::path()), fs::path("/srv/backups"));
}

TEST_F(BackupDirectoryTest, ADamagedRememberedFolderFallsBackToTheDefault) {
    const std::vector<std::string> damaged = {
        "\"relative/backups\"", "{\"path\":\"/srv/backups\"}", "\"/srv/backups\" and more", "\"/srv/backups\"\"x\"",
        "", "\"/srv/back", "[\"/srv/backups\"]", "\"/srv/\\u0000backups\"", "\"/srv/\\nbackups\"", "null",
    };
    for (const std::string& text : damaged) {
        write_file(app_data / kBackupDirectoryFileName, text);
        EXPECT_EQ(proposed(), documents_default) << text;
    }
    // White space may surround the string; the folder need not exist any more.
    write_file(app_data / kBackupDirectoryFileName, " \"/no/such/folder\"\n\t ");
    EXPECT_EQ(proposed(), fs::path("/no/such/folder"));
    EXPECT_EQ(call("open_migration_backup_directory", Json::object()).value, Json(nullptr));
    EXPECT_EQ(files.opened, (std::vector<fs::path>{"/no/such/folder"}));
}

TEST_F(BackupDirectoryTest, RememberingAFolderWritesOneJsonStringThroughThePendingFile) {
    // The quotes and the backslash need escaping in JSON, so writing the raw path between quotes
    // would fail the parse below.
    const fs::path chosen = temp.path() / "备份 \"of\" \\ mine";
    fs::create_directories(chosen);
    // A leftover pending file must neither block the new attempt nor survive it.
    write_file(app_data / kBackupDirectoryPendingName, "left by a failed attempt");
    const Outcome remembered = call("migration_backup_directory", {{"directory", chosen.string()}});
    ASSERT_TRUE(remembered.ok) << remembered.value;
    EXPECT_EQ(remembered.value, Json(chosen.string()));
    const std::string text = read_file(app_data / kBackupDirectoryFileName);
    EXPECT_EQ(Json::parse(text), Json(chosen.string()));
    // The parse above would accept white space around the string; these two checks rule it out.
    EXPECT_EQ(text.front(), '"');
    EXPECT_EQ(text.back(), '"');
    EXPECT_FALSE(fs::exists(app_data / kBackupDirectoryPendingName));
    EXPECT_EQ(proposed(), chosen);
    for (const auto& entry : fs::directory_iterator(app_data))
        EXPECT_EQ(entry.path().filename(), kBackupDirectoryFileName) << "no temporary file is left";
}

TEST_F(BackupDirectoryTest, OnlyAnExistingAbsoluteFolderIsRemembered) {
    const fs::path chosen = temp.path() / "chosen";
    fs::create_directories(chosen);
    // A name with a control character is refused even where such a folder exists.
    fs::create_directories(temp.path() / "chosen\n");
    write_file(temp.path() / "file", "x");
    ASSERT_TRUE(call("migration_backup_directory", {{"directory", chosen.string()}}).ok);
    const std::string before = read_file(app_data / kBackupDirectoryFileName);

    // A relative name of a folder that exists under the working folder is refused all the same.
    const fs::path working = fs::current_path();
    // The working folder belongs to the whole process. The loop below uses EXPECT, so a failed
    // check still reaches the line that restores it.
    fs::current_path(temp.path());
    // The last entry holds a NUL after the path of a real folder. Code that cut the string at the
    // NUL would see only that folder and accept it.
    const std::vector<std::string> refused = {
        "chosen", "", (temp.path() / "missing").string(), (temp.path() / "file").string(),
        (temp.path() / "chosen\n").string(), chosen.string() + std::string(1, '\0') + "x",
    };
    for (const std::string& directory : refused) {
        const Outcome outcome = call("migration_backup_directory", {{"directory", directory}});
        EXPECT_FALSE(outcome.ok) << directory;
        EXPECT_EQ(outcome.value, Json("请选择有效的备份文件夹")) << directory;
    }
    fs::current_path(working);
    // A refused call must leave the earlier choice untouched, byte for byte.
    EXPECT_EQ(read_file(app_data / kBackupDirectoryFileName), before);
}

TEST_F(BackupDirectoryTest, ABackupFileIsShownByItsFolder) {
    const fs::path folder = temp.path() / "backups";
    write_file(folder / "a.qvlbackup", "zip");
    write_file(folder / "x.QVLBACKUP", "zip");
    write_file(folder / "a.qvlbackup.txt", "zip");
    fs::create_directories(folder / "d.qvlbackup");
    write_file(folder / "a\x01.qvlbackup", "zip");
    // Apart from the missing one and the bare relative name, these paths exist on disk, so
    // existence alone is not enough. The ending is matched with its case, and a folder with the
    // right ending is no backup file.
    const std::vector<std::string> refused = {
        (folder / "x.QVLBACKUP").string(), (folder / "missing.qvlbackup").string(), "a.qvlbackup",
        (folder / "a.qvlbackup.txt").string(), (folder / "d.qvlbackup").string(), (folder / "a\x01.qvlbackup").string(),
    };
    for (const std::string& path : refused) {
        const Outcome outcome = call("open_migration_backup_directory", {{"path", path}});
        EXPECT_FALSE(outcome.ok) << path;
        EXPECT_EQ(outcome.value, Json("备份文件不存在，请确认保存位置")) << path;
    }
    // Refusal comes before the file manager is asked at all.
    EXPECT_TRUE(files.opened.empty());

    const Outcome opened = call("open_migration_backup_directory", {{"path", (folder / "a.qvlbackup").string()}});
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.value, Json(nullptr));
    // The file manager receives the parent folder, not the path of the file.
    EXPECT_EQ(files.opened, (std::vector<fs::path>{folder}));

    // From here the fake reports a failure, and its text must appear unchanged after the command's
    // own prefix.
    files.result = std::unexpected(std::string("No such file or directory (os error 2)"));
    const Outcome failed = call("open_migration_backup_directory", {{"path", (folder / "a.qvlbackup").string()}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, Json("无法打开备份文件夹：No such file or directory (os error 2)"));
}

TEST_F(BackupDirectoryTest, WithoutAPathTheProposedFolderIsShownOrItsErrorGiven) {
    EXPECT_EQ(call("open_migration_backup_directory", Json::object()).value, Json(nullptr));
    // A null path counts the same as an absent one.
    EXPECT_EQ(call("open_migration_backup_directory", {{"path", nullptr}}).value, Json(nullptr));
    EXPECT_EQ(files.opened, (std::vector<fs::path>{documents_default, documents_default}));

    ScopedVariable no_home("HOME", std::nullopt);
    ScopedVariable no_config("XDG_CONFIG_HOME", std::nullopt);
    const Outcome unknown = call("open_migration_backup_directory", Json::object());
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(unknown.value.get<std::string>().starts_with("无法读取文档目录，请手动选择备份位置："));
    // Still the two entries from above: without a folder to propose, nothing is opened.
    EXPECT_EQ(files.opened.size(), 2u);
}

}  // namespace
}  // namespace quorvelle::backup
