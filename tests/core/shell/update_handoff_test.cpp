/*
 * Drives the install command for a downloaded update through a dispatcher, from a signed release
 * file and a real Debian package to the recorded pkexec call. The fixture puts a matching release,
 * package and download state in place, so each test starts from an installable update and disturbs
 * one thing. The success test follows the effects on windows, tray, lifecycle stamp, log and
 * marker files. The refusal test checks that those effects do not happen and that the status
 * command still agrees with the download state.
 */
#include "shell/update_handoff.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "core/updates/debian_packages.h"
#include "core/updates/release_signing.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_replies.h"
#include "fakes/temp_folder.h"
#include "platform/tray_control.h"
#include "shell/diagnostics_log.h"
#include "shell/lifecycle.h"
#include "updates/installer_download.h"
#include "updates/installer_file.h"
#include "util/task_pool.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using nlohmann::ordered_json;

// Keeps event names in order and drops their payloads. The lifecycle reports here, while the
// events read back from the home folder's log are checked separately.
class QueuedEvents : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const nlohmann::json&) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

class HidingTray : public platform::TrayControl {
  public:
    void set_tray_blinking(bool) override {}
    Result<> ensure_tray_registered(bool) override { return {}; }
    void hide_tray() override { ++hidden; }
    int hidden = 0;
};

std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The windows an accepted install hides and takes off the top. The fixture also opens "note-1",
// which is left out here because it must stay visible.
const std::vector<std::string> kHandedOver = {"main", "todo-editor", "quick-add", "export"};

class UpdateHandoffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        package = updates::testing::build_package(folder.path(), {.arch = "amd64"}, "built.deb");
        // An empty path means no package was built. GTEST_SKIP returns from SetUp at once, leaving
        // the dispatcher null, and the test body is not run.
        if (package.empty())
            GTEST_SKIP() << "dpkg-deb is needed to make the test package";
        fs::create_directories(home / "updates");
        // The installer is a copy, so the refusal cases can damage or replace it and restore it
        // from the untouched package.
        fs::copy_file(package, installer);
        app.registry.manage(std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>(), home));
        app.registry.manage(state);
        app.registry.manage(std::static_pointer_cast<platform::TrayControl>(tray));
        // Freezes the clock 5000 ms after the start. With stamps beginning at 1 the hand-off
        // begins at 5001, so its end can be compared exactly, as 35001.
        lifecycle->now = [this] { return started + std::chrono::milliseconds(5000); };
        app.registry.manage(lifecycle);
        for (const std::string& label : {"main", "todo-editor", "quick-add", "export", "note-1"}) {
            fakes::FakeWindow& window = app.host.add(label);
            window.visible = true;
            window.always_on_top = true;
        }
        trust.public_key = signer.public_key();
        // The releases written by save_release fit this target: same platform and architecture,
        // and a download host that is in the list.
        trust.target = {"linux", "amd64", "1.1.1", {"quorvelle.test", "www.quorvelle.test", "api.quorvelle.test"}, {}};
        save_release("1.2.0", updates::hash_installer_file(installer).value());
        ready_installer(updates::hash_installer_file(installer).value());
        dispatcher = std::make_unique<commands::Dispatcher>(
            app, pool,
            commands::in_catalogue_order({install_downloaded_update_command(processes, trust),
                                          updates::downloaded_update_status_command()}));
    }

    void save_release(const std::string& version, const std::string& digest) {
        // ordered_json keeps the fields in the order written here, where the default json type
        // would sort them by key. The validity window runs from a minute ago to a day ahead, so it
        // contains the current time.
        const ordered_json release{{"platform", "linux"},
                                   {"arch", "amd64"},
                                   {"kind", "quorvelle-release-v1"},
                                   {"channel", "stable"},
                                   {"version", version},
                                   {"minimumSupportedVersion", "1.0.0"},
                                   {"downloadUrl", "https://api.quorvelle.test/download/quorvelle-" + version + ".deb"},
                                   {"sha256", digest},
                                   {"fileSizeBytes", fs::file_size(package)},
                                   {"notes", {"新版本"}},
                                   {"issuedAt", now_seconds() - 60},
                                   {"expiresAt", now_seconds() + 86400}};
        fakes::write_file(home / updates::kVerifiedReleaseFileName, signer.token(release.dump()));
    }
    // The download of this run, its digest written as the release gave it.
    void ready_installer(const std::string& digest) {
        // The version stays 1.2.0 whatever release is saved, which lets a test create a mismatch
        // by saving another version.
        state->ready = updates::ReadyInstaller{"1.2.0", digest, installer, fs::file_size(installer)};
    }
    commands::Outcome call(const std::string& command) {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(*dispatcher, fakes::make_invocation(command, Json::object(), "main", replies)));
        // Waits for the reply before reading it. The recorder is new for each call, so the first
        // outcome belongs to this command; at() throws if none arrived.
        EXPECT_TRUE(replies.wait_for(1));
        return replies.outcomes().at(0);
    }
    // What a refusal must leave as it was.
    void expect_untouched() {
        for (const std::string& label : {"main", "todo-editor", "quick-add", "export", "note-1"}) {
            EXPECT_TRUE(app.host.window(label)->visible) << label;
            EXPECT_TRUE(app.host.window(label)->always_on_top) << label;
        }
        EXPECT_EQ(tray->hidden, 0);
        EXPECT_EQ(lifecycle->install_handoff_until, 0u);
        EXPECT_TRUE(fs::exists(home / "session-active"));
        EXPECT_FALSE(fs::exists(home / "upgrade-pending"));
    }

    const updates::testing::ReleaseSigner signer;
    fakes::TempFolder folder;
    // Members are initialized in declaration order: home needs folder, installer needs home, and
    // lifecycle needs both queued and started. Moving one above what it uses would read an
    // unconstructed object.
    fs::path home = folder.path() / "home";
    fs::path installer = home / "updates" / "quorvelle-1.2.0.deb";
    fs::path package;
    fakes::FakeApp app;
    util::TaskPool pool{1};
    fakes::FakeProcesses processes;
    std::shared_ptr<updates::UpdateDownloadState> state = std::make_shared<updates::UpdateDownloadState>();
    std::shared_ptr<HidingTray> tray = std::make_shared<HidingTray>();
    std::shared_ptr<QueuedEvents> queued = std::make_shared<QueuedEvents>();
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::shared_ptr<Lifecycle> lifecycle = std::make_shared<Lifecycle>(queued, started);
    updates::ReleaseTrust trust;
    std::unique_ptr<commands::Dispatcher> dispatcher;
};

TEST_F(UpdateHandoffTest, TheVerifiedPackageGoesToPkexecAndTheDesktopIsHandedOver) {
    // Written first so that its absence at the end proves a removal.
    fakes::write_file(home / "session-active", "");
    // Refused once as access denied, then started.
    processes.spawn_results = {std::unexpected(std::generic_category().message(EACCES))};
    // Upper-cases the download's digest while the saved release keeps the original, so the install
    // succeeds only if the comparison ignores letter case. The cast to unsigned char is needed
    // because toupper is undefined for negative values.
    for (char& c : state->ready->sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const commands::Outcome outcome = call("install_downloaded_update");
    ASSERT_TRUE(outcome.ok) << outcome.value.dump();
    EXPECT_EQ(outcome.value, Json(nullptr));

    // The retry repeats the identical command. The arguments are separate strings, so the package
    // path needs no shell quoting.
    ASSERT_EQ(processes.spawns.size(), 2u);
    for (const auto& spawn : processes.spawns) {
        EXPECT_EQ(spawn.program, "pkexec");
        EXPECT_EQ(spawn.arguments,
                  (std::vector<std::string>{"apt-get", "install", "-y", "--reinstall", installer.string()}));
    }
    for (const std::string& label : kHandedOver) {
        EXPECT_FALSE(app.host.window(label)->visible) << label;
        EXPECT_FALSE(app.host.window(label)->always_on_top) << label;
    }
    EXPECT_TRUE(app.host.window("note-1")->visible);
    // Once, although the installer was spawned twice: the retry does not repeat the desktop
    // changes.
    EXPECT_EQ(tray->hidden, 1);
    // Stamps count from 1 at the lifecycle's start.
    EXPECT_EQ(lifecycle->install_handoff_until, 5001u + 30000u);
    EXPECT_EQ(queued->names, std::vector<std::string>{"app.install_handoff"});
    // Entries without an "event" key are skipped. The order counts too: the planned upgrade is
    // logged before the clean shutdown.
    std::vector<std::string> logged;
    for (const auto& event : read_recent_log_events(home, 10))
        if (event.contains("event"))
            logged.push_back(event["event"].get<std::string>());
    EXPECT_EQ(logged, (std::vector<std::string>{"app.planned_upgrade", "app.clean_shutdown"}));
    EXPECT_FALSE(fs::exists(home / "session-active"));
    // The marker holds a timestamp with a numeric offset such as +01:00. regex_match covers the
    // entire text, so a trailing newline or a "Z" suffix would fail.
    const std::string pending = fakes::read_file(home / "upgrade-pending");
    EXPECT_TRUE(std::regex_match(pending, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << pending;
}

TEST_F(UpdateHandoffTest, RefusalsLeaveTheDesktopAndTheMarkersAsTheyWere) {
    const std::string cannot_start = "安装包已下载并校验，但无法启动安装程序：{}。请重试安装；仍失败可从官网下载后手动安装，无需卸载或删除本机数据。";
    // Works on a copy of the template and swaps the two characters "{}" for the system's text for
    // the code, the same wording the fakes return.
    const auto with_error = [&](int code) {
        std::string text = cannot_start;
        return text.replace(text.find("{}"), 2, std::generic_category().message(code));
    };
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string error;
        std::size_t spawns;
        // Whether the status command must still report the download as ready after the refusal.
        bool still_ready;
    };
    // Missing records are refused before any spawn, even with the file on disk. The 1.3.0 release
    // clashes with the 1.2.0 download. ENOENT is final after one spawn, while EPERM is tried a
    // second time and then reported.
    const std::vector<Case> cases = {
        {"nothing downloaded in this run, the file present", [&] { state->ready.reset(); }, "请先下载安装包", 0, false},
        {"no saved release", [&] { fs::remove(home / updates::kVerifiedReleaseFileName); }, "请先重新检查更新", 0, true},
        {"a newer release verified since", [&] { save_release("1.3.0", std::string(64, 'a')); },
         "已下载文件与当前发布版本不一致，请重新下载", 0, true},
        {"one byte changed on disk",
         [&] {
             std::string bytes = fakes::read_file(installer);
             // Flipping one bit in the middle keeps the size the same, so the digest is what
             // reveals the change.
             bytes[bytes.size() / 2] ^= 1;
             fakes::write_file(installer, bytes);
         },
         "安装包完整性校验失败，文件已删除", 0, false},
        {"not this program's package",
         [&] {
             const fs::path other = updates::testing::build_package(folder.path(), {.version = "1.1.9", .arch = "amd64"}, "other.deb");
             fs::copy_file(other, installer, fs::copy_options::overwrite_existing);
             // Release and download state both take the new file's digest, so the integrity check
             // passes and the refusal has to come from the package's own contents. This file is
             // kept, unlike one with a wrong digest.
             const std::string digest = updates::hash_installer_file(installer).value();
             save_release("1.2.0", digest);
             ready_installer(digest);
         },
         "安装包不是有效的 Windows 安装程序，已停止安装", 0, true},
        {"no pkexec on PATH", [&] { processes.spawn_result = std::unexpected(std::generic_category().message(ENOENT)); },
         with_error(ENOENT), 1, true},
        {"access denied twice", [&] { processes.spawn_result = std::unexpected(std::generic_category().message(EPERM)); },
         with_error(EPERM), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds a complete, installable state for each case, because the previous one may have
        // deleted the installer, replaced the release or cleared the download state.
        fs::remove_all(home);
        fs::create_directories(home / "updates");
        fs::copy_file(package, installer);
        fakes::write_file(home / "session-active", "");
        const std::string digest = updates::hash_installer_file(installer).value();
        save_release("1.2.0", digest);
        ready_installer(digest);
        processes.spawns.clear();
        // The fake's result persists between calls, so without this reset the ENOENT of one case
        // would leak into the next.
        processes.spawn_result = {};
        // Runs after the reset, so that its single disturbance is what the command meets.
        c.arrange();
        const commands::Outcome outcome = call("install_downloaded_update");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(c.error));
        EXPECT_EQ(processes.spawns.size(), c.spawns);
        expect_untouched();
        EXPECT_EQ(fs::exists(installer), c.error != "安装包完整性校验失败，文件已删除");
        const commands::Outcome status = call("downloaded_update_status");
        if (c.still_ready) {
            // Stops before the dereference below if no ready text was sent. A ready download is
            // reported as JSON text in ready_json, an absent one as a null value without it.
            ASSERT_TRUE(status.ready_json);
            EXPECT_EQ(nlohmann::json::parse(*status.ready_json)["state"], "ready");
        } else {
            EXPECT_EQ(status.value, Json(nullptr));
            EXPECT_FALSE(status.ready_json);
        }
    }
}

}  // namespace
}  // namespace quorvelle::shell
