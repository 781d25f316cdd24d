/*
 * Exercises how the recording root is read from `recording-directory.json` and how three commands
 * show, open and change it. The first tests call the readers directly on a temporary app data
 * folder; the later ones go through a fixture that serves the commands and calls them by name. A
 * refusal is judged by its text and also by what is left on disk: the setting file, the default
 * folder and any probe file. The commands stand beside one recording service and one operations
 * lock, so a test sets the service's phase to have a change refused.
 */
#include "recording/recording_directory.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/data_home_commands.h"
#include "core/commands/data_space_fixture.h"
#include "fakes/fake_file_manager.h"
#include "fakes/temp_folder.h"
#include "recording/account_folders.h"
#include "recording/recording_service.h"
#include "util/io_errors.h"

namespace quorvelle::recording {
namespace {

namespace fs = std::filesystem;
using commands::Json;

// Looks at the folder's direct entries and matches by prefix, so whatever follows the prefix in a
// probe's name does not matter. The folder must exist, since directory_iterator throws otherwise.
bool holds_probe_file(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".quorvelle-write-"))
            return true;
    return false;
}

// What a settings file holds decides the root and the roots; a damaged one is an error, not a default.
TEST(RecordingDirectorySettingTest, TheFileDecidesTheRootsOrFails) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::vector<std::string>> roots;  // none: the error below
        // Compared as a prefix, so a case can pin the message with its reason or just the fixed
        // opening, leaving the parser's wording free.
        std::string error_start = {};
    };
    // The loop passes `/data` as the data folder, and the default root is the `录音` folder in it.
    // It closes the list of roots unless the file already names it.
    const std::string deflt = "/data/录音";
    // In the repeats case `/d/rec` is both current and previous and is listed once. `/data/录音/`
    // with its final slash already counts as the default root, so the default is not appended and
    // the file's own spelling stays. The array form gives current and previous by position.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, std::vector<std::string>{deflt}},
        {"empty object", "{}", std::vector<std::string>{deflt}},
        {"null current", R"({"current":null})", std::vector<std::string>{deflt}},
        {"chosen and former", R"({"current":"/d/rec","previous":["/e/old"]})",
         std::vector<std::string>{"/d/rec", "/e/old", deflt}},
        {"repeats dropped", R"({"current":"/d/rec","previous":["/data/录音/","/d/rec","/e"]})",
         std::vector<std::string>{"/d/rec", "/data/录音/", "/e"}},
        {"unknown keys skipped", R"({"x":1,"current":"/d"} )", std::vector<std::string>{"/d", deflt}},
        {"array form", R"(["/d",["/e"]])", std::vector<std::string>{"/d", "/e", deflt}},
        {"current twice", R"({"current":"/a","current":"/b"})", std::nullopt,
         "录音位置设置读取失败：duplicate field `current`"},
        {"not json", "rec", std::nullopt, "录音位置设置读取失败："},
        {"text after the value", R"({"current":"/a"} x)", std::nullopt, "录音位置设置读取失败："},
        {"current of the wrong type", R"({"current":5})", std::nullopt, "录音位置设置读取失败："},
        {"previous not strings", R"({"previous":[1]})", std::nullopt, "录音位置设置读取失败："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What was read for an app data folder is kept, as the caching test below shows, so each
        // case needs a folder of its own or it would see the setting of the case before.
        fakes::TempFolder app_data;
        if (c.file)
            fakes::write_file(app_data / "recording-directory.json", *c.file);
        auto roots = recording_roots(app_data.path(), "/data");
        auto root = recording_root(app_data.path(), "/data");
        if (!c.roots) {
            ASSERT_FALSE(roots.has_value());
            EXPECT_TRUE(roots.error().starts_with(c.error_start)) << roots.error();
            // The error must go on after its fixed opening, so a reason is required even where the
            // case leaves its wording open.
            EXPECT_GT(roots.error().size(), std::string("录音位置设置读取失败：").size());
            ASSERT_FALSE(root.has_value());
            // Both readers must fail alike; otherwise a damaged file could still yield a root
            // through one of them.
            EXPECT_EQ(root.error(), roots.error());
            continue;
        }
        ASSERT_TRUE(roots.has_value()) << roots.error();
        std::vector<std::string> texts;
        for (const fs::path& path : *roots)
            texts.push_back(path.string());
        EXPECT_EQ(texts, *c.roots);
        ASSERT_TRUE(root.has_value());
        // The root in use is the first of the roots, so the order of the list carries meaning.
        EXPECT_EQ(root->string(), c.roots->front());
    }
}

// What is cached is the content of the setting, not the finished root: one app data folder gives
// `/one/录音` and then `/two/录音` as the data folder changes, while a file written after the first
// read goes unnoticed.
TEST(RecordingDirectorySettingTest, TheDefaultRootFollowsTheDataFolderAndAReadIsCached) {
    fakes::TempFolder app_data;
    EXPECT_EQ(recording_root(app_data.path(), "/one").value(), fs::path("/one/录音"));
    EXPECT_EQ(recording_root(app_data.path(), "/two").value(), fs::path("/two/录音"));
    // A change by hand while the program runs is not seen.
    fakes::write_file(app_data / "recording-directory.json", R"({"current":"/x"})");
    EXPECT_EQ(recording_root(app_data.path(), "/two").value(), fs::path("/two/录音"));
}

// The three commands over an open data space, with the data folder and app data folder of their own.
class RecordingDirectoryCommandTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    // The app data folder reaches the commands through the registry, while the lock and the file
    // manager are handed to them directly. The base SetUp runs last, after the commands are
    // served.
    void SetUp() override {
        fs::create_directories(data);
        state->set_data_dir(data);
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data}));
        serve({recording_directory_command(), set_recording_directory_command(lock),
               open_recording_directory_command(files)});
        DataSpaceFixture::SetUp();
    }

    // Gives the raw text, so a test can see the order of the keys and tell an untouched file from
    // one rewritten with equal content.
    std::string setting() const { return fakes::read_file(app_data / "recording-directory.json"); }
    // Returns the canonical path because the set command stores and answers in that form; with a
    // temporary folder reached through a link, the plain path would compare unequal.
    fs::path folder(const std::string& name) {
        fs::create_directories(temp / name);
        return fs::canonical(temp / name);
    }

    fs::path data = temp / "data";
    fs::path app_data = temp / "app-data";
    // Built from `data` and so declared after it. `lock` below needs `service` first for the same
    // reason: members are initialised in the order of their declaration.
    fs::path deflt = data / "录音";
    std::shared_ptr<RecordingService> service = new_recording_service();
    RecordingOperationsLock lock{service};
    fakes::FakeFileManager files;
};

// Showing the root just computes a path, and the folder appears once opening runs. The callers
// `note-1` and `calendar` are served here, although the set command refuses callers of both kinds.
TEST_F(RecordingDirectoryCommandTest, TheDefaultRootIsShownAndCreatedOnlyWhenOpened) {
    auto shown = call("recording_directory", Json::object(), "note-1");
    ASSERT_TRUE(shown.ok);
    EXPECT_EQ(shown.value, Json(deflt.string()));
    EXPECT_FALSE(fs::exists(deflt));

    auto opened = call("open_recording_directory", Json::object(), "calendar");
    ASSERT_TRUE(opened.ok) << opened.value;
    EXPECT_TRUE(fs::is_directory(deflt));
    EXPECT_EQ(files.opened, std::vector<fs::path>{deflt});
}

// The order of `previous` across default → D → E → D, and choosing the current root again writes nothing.
TEST_F(RecordingDirectoryCommandTest, ChoicesKeepEveryFormerRootOnceInOrder) {
    const fs::path d = folder("d"), e = folder("e");
    // A path through a link is stored in its canonical form.
    fs::create_directory_symlink(d, temp / "to-d");
    EXPECT_EQ(call("set_recording_directory", {{"directory", (temp / "to-d").string()}}, "settings").value,
              Json(d.string()));
    EXPECT_EQ(call("set_recording_directory", {{"directory", e.string()}}).value, Json(e.string()));
    // The final slash is dropped too, so the same folder written in two ways cannot become two
    // roots.
    EXPECT_EQ(call("set_recording_directory", {{"directory", d.string() + "/"}}).value, Json(d.string()));
    // `previous` grows like this: choosing D leaves [default], choosing E leaves [default, D], and
    // choosing D again adds E, giving [default, D, E]. D stays in the list although it is current
    // once more.
    const std::string expected =
        Json{{"current", d.string()}, {"previous", {deflt.string(), d.string(), e.string()}}}.dump();
    EXPECT_EQ(setting(), expected);
    EXPECT_EQ(call("recording_directory", Json::object()).value, Json(d.string()));
    // E again is listed once.
    EXPECT_EQ(call("set_recording_directory", {{"directory", e.string()}}).value, Json(e.string()));
    // D was left again but is already listed, so `previous` keeps its three entries in the same
    // order and just `current` changes.
    const std::string with_e =
        Json{{"current", e.string()}, {"previous", {deflt.string(), d.string(), e.string()}}}.dump();
    EXPECT_EQ(setting(), with_e);
    EXPECT_EQ(call("set_recording_directory", {{"directory", d.string()}}).value, Json(d.string()));

    // This text would not parse as a setting. The choice still succeeds from what was read before,
    // and the text surviving shows that choosing the current root skips the write.
    fakes::write_file(app_data / "recording-directory.json", "untouched");
    auto again = call("set_recording_directory", {{"directory", d.string()}});
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.value, Json(d.string()));
    EXPECT_EQ(setting(), "untouched");
    EXPECT_FALSE(holds_probe_file(d));
}

TEST_F(RecordingDirectoryCommandTest, ABadChoiceIsRefusedAndChangesNothing) {
    fakes::write_file(temp / "a-file", "x");
    // The folder's name is the single byte 0xFF, which is not valid UTF-8. The argument names the
    // link and is valid text itself, so the refusal has to come from where the link leads.
    fs::create_directories(temp / "\xff");
    fs::create_directory_symlink(temp / "\xff", temp / "to-latin1");
    struct Case {
        std::string directory;
        std::string caller;
        // Compared whole in the loop below, unlike the field of the same name in the settings
        // test.
        std::string error_start;
    };
    // `folder("d")` runs while this list is built, so `d` exists before the first call. A path cut
    // off at its NUL byte would therefore name a real folder and be accepted. The last two cases
    // give that same good folder, which leaves the caller as the one cause of refusal.
    const std::vector<Case> cases = {
        {"rec", "main", "请选择有效的录音文件夹绝对路径"},
        {"", "main", "请选择有效的录音文件夹绝对路径"},
        {"~/rec", "main", "请选择有效的录音文件夹绝对路径"},
        {(temp / "d").string() + std::string(1, '\0') + "x", "main", "请选择有效的录音文件夹绝对路径"},
        {(temp / "to-latin1").string(), "main", "请选择有效的录音文件夹绝对路径"},
        {(temp / "a-file").string(), "main", "请选择文件夹作为录音保存位置"},
        {(temp / "missing").string(), "main", "无法访问录音文件夹：No such file or directory (os error 2)"},
        {(temp / "a-file/below").string(), "settings", "无法访问录音文件夹：Not a directory (os error 20)"},
        {folder("d").string(), "note-abc", "请在设置中更改录音文件位置"},
        {folder("d").string(), "calendar", "请在设置中更改录音文件位置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " from " + c.caller);
        auto refused = call("set_recording_directory", {{"directory", c.directory}}, c.caller);
        ASSERT_FALSE(refused.ok);
        ASSERT_TRUE(refused.value.is_string());
        EXPECT_EQ(refused.value.get<std::string>(), c.error_start);
    }
    EXPECT_FALSE(fs::exists(app_data / "recording-directory.json"));
    EXPECT_EQ(call("recording_directory", Json::object()).value, Json(deflt.string()));
}

TEST_F(RecordingDirectoryCommandTest, NoChangeWhileARecordingRuns) {
    const fs::path d = folder("d");
    for (const char* phase : {"starting", "recording", "saving"}) {
        {
            // The inner block gives the service mutex back before the command runs, so the command
            // is free to take it.
            std::lock_guard held(service->mutex);
            service->current.phase = phase;
        }
        auto refused = call("set_recording_directory", {{"directory", d.string()}});
        EXPECT_EQ(refused.value, Json("请先结束并保存正在进行的录音")) << phase;
    }
    EXPECT_FALSE(fs::exists(app_data / "recording-directory.json"));
    {
        std::lock_guard held(service->mutex);
        service->current.phase = "saved";
    }
    // The same folder passes once the phase is `saved`, which shows that the phase alone caused
    // the refusals above.
    EXPECT_TRUE(call("set_recording_directory", {{"directory", d.string()}}).ok);
}

// Root writes into any folder whatever its mode, so the folder that refuses the probe's bytes is
// a write that fails; the probe must still go.
TEST_F(RecordingDirectoryCommandTest, AFolderThatRefusesWritesIsNotChosenAndKeepsNoProbe) {
    const fs::path d = folder("d");
    for (int failure : {ENOSPC, EIO}) {
        // Calls the function that works on the two folders directly, because its last argument can
        // replace the write of the probe's bytes. The replacement writes nothing and reports the
        // given errno value.
        auto refused = change_recording_directory(app_data, data, d.string(), [failure](int, std::string_view) {
            return std::error_code(failure, std::system_category());
        });
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "录音文件夹不可写：" + util::io_error_text(std::error_code(failure, std::system_category())));
        EXPECT_FALSE(holds_probe_file(d));
    }
    EXPECT_FALSE(fs::exists(app_data / "recording-directory.json"));
    // /sys takes no new file even from root.
    if (!fs::exists("/sys/kernel"))
        return;
    // No write is replaced here, as the folder itself refuses. Just the opening of the message is
    // checked, because the system's reason can differ between machines.
    auto sys = change_recording_directory(app_data, data, "/sys/kernel");
    ASSERT_FALSE(sys.has_value());
    EXPECT_TRUE(sys.error().starts_with("录音文件夹不可写：")) << sys.error();
}

TEST_F(RecordingDirectoryCommandTest, WithoutAnOpenDataSpaceEveryCommandRefuses) {
    // The nullopt leaves no data space open, in place of the one the other tests of this fixture
    // use.
    commands::fixtures::open_data_space(*state, temp.path(), journal, std::nullopt);
    const fs::path d = folder("d");
    for (const auto& [command, arguments] :
         std::vector<std::pair<std::string, Json>>{{"recording_directory", Json::object()},
                                                   {"open_recording_directory", Json::object()},
                                                   {"set_recording_directory", {{"directory", d.string()}}}}) {
        auto refused = call(command, arguments);
        EXPECT_FALSE(refused.ok) << command;
        EXPECT_EQ(refused.value, Json(commands::kAccountDataLockedText)) << command;
    }
    // Opening would normally create the default folder, so its absence shows that the refusal
    // comes before any work on disk.
    EXPECT_FALSE(fs::exists(deflt));
    EXPECT_FALSE(fs::exists(app_data / "recording-directory.json"));
    EXPECT_TRUE(files.opened.empty());
}

TEST_F(RecordingDirectoryCommandTest, ADamagedSettingStopsTheCommandsAndTheRecordingFolder) {
    fakes::write_file(app_data / "recording-directory.json", R"({"current":"/a","current":"/b"})");
    const Json text = Json("录音位置设置读取失败：duplicate field `current`");
    EXPECT_EQ(call("recording_directory", Json::object()).value, text);
    EXPECT_EQ(call("open_recording_directory", Json::object()).value, text);
    // A valid new choice does not replace a damaged file. The new setting is built from the
    // current and former roots, and these cannot be read.
    EXPECT_EQ(call("set_recording_directory", {{"directory", folder("d").string()}}).value, text);
    EXPECT_TRUE(files.opened.empty());
    // The folder for new recordings depends on the same setting, so it fails with the same text
    // instead of falling back to the default root.
    auto account = account_recording_dir(*state, app_data, std::nullopt, std::string("13800000000"), *service);
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(Json(account.error()), text);
    // The file is never rewritten on that account.
    EXPECT_EQ(setting(), R"({"current":"/a","current":"/b"})");
}

}  // namespace
}  // namespace quorvelle::recording
