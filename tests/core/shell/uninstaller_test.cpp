/*
 * Runs the launch of an uninstaller lying beside the executable against real files in a temporary
 * folder and a fake process layer that records spawns. A table drives the plain function through
 * what can lie at the expected path and how the lookup or the spawn can fail. A second fixture
 * sends the same launch through a command dispatcher, where the calling window's label decides
 * whether it runs and the result comes back as a reply.
 */
#include "shell/uninstaller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "fakes/fake_app.h"
#include "fakes/fake_processes.h"
#include "util/task_pool.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;

class TempDir {
  public:
    // mkdtemp overwrites the six X's in place with a unique suffix, so the pattern has to be a
    // writable string rather than a literal.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quorvelle-uninstaller-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

enum class Beside { Nothing, File, Folder, LinkToFile, DanglingLink };

struct Case {
    const char* name;
    bool executable_known;
    bool executable_has_folder;
    Beside beside;
    // Handed to the fake as its spawn result; it matters only in rows that get as far as spawning.
    std::expected<void, std::string> spawn;
    std::optional<std::string> error;  // nullopt: started
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::string kNoUninstaller = "安装目录没有卸载程序，请从 Windows 已安装的应用中卸载";

class UninstallerTest : public ::testing::TestWithParam<Case> {};

TEST_P(UninstallerTest, StartsTheUninstallerBesideTheExecutable) {
    const auto& c = GetParam();
    TempDir install;
    const fs::path uninstaller = install.path() / "uninstall";
    switch (c.beside) {
        case Beside::Nothing:
            break;
        case Beside::File:
            std::ofstream(uninstaller) << "#!/bin/sh\n";
            break;
        case Beside::Folder:
            fs::create_directory(uninstaller);
            break;
        case Beside::LinkToFile:
            std::ofstream(install.path() / "real-uninstall") << "#!/bin/sh\n";
            fs::create_symlink(install.path() / "real-uninstall", uninstaller);
            break;
        // The target "gone" is never created, so a check that follows links finds no file,
        // although the link itself exists.
        case Beside::DanglingLink:
            fs::create_symlink(install.path() / "gone", uninstaller);
            break;
    }
    fakes::FakeProcesses processes;
    if (!c.executable_known) {
        processes.executable = std::unexpected(std::string("No such file or directory"));
    } else {
        // A bare file name has an empty parent path, which gives the launcher no folder to search;
        // that row expects its own error text.
        processes.executable = c.executable_has_folder ? install.path() / "quorvelle" : fs::path("quorvelle");
    }
    processes.spawn_result = c.spawn;

    auto launched = launch_installed_uninstaller(processes);

    if (c.error) {
        ASSERT_FALSE(launched.has_value());
        EXPECT_EQ(launched.error(), *c.error);
    } else {
        // The streamed error() is evaluated only when the check fails, so it is not read from a
        // result that holds a value.
        EXPECT_TRUE(launched.has_value()) << launched.error();
    }
    // A failing spawn still counts as one attempt: StartFails has a regular file in place and
    // expects one recorded spawn together with its error.
    const bool spawn_expected = c.beside == Beside::File || c.beside == Beside::LinkToFile;
    ASSERT_EQ(processes.spawns.size(),
              spawn_expected && c.executable_known && c.executable_has_folder ? 1u : 0u);
    if (!processes.spawns.empty()) {
        // For a link the program is the link's own path, not the resolved real-uninstall.
        EXPECT_EQ(processes.spawns[0].program, uninstaller);
        EXPECT_EQ(processes.spawns[0].working_dir, install.path());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installations, UninstallerTest,
    ::testing::Values(
        Case{"Started", true, true, Beside::File, {}, std::nullopt},
        Case{"StartedThroughALink", true, true, Beside::LinkToFile, {}, std::nullopt},
        Case{"StartFails", true, true, Beside::File, std::unexpected(std::string("Permission denied")),
             std::string("无法打开卸载向导：Permission denied")},
        Case{"NoUninstaller", true, true, Beside::Nothing, {}, kNoUninstaller},
        Case{"UninstallerIsAFolder", true, true, Beside::Folder, {}, kNoUninstaller},
        Case{"DanglingLink", true, true, Beside::DanglingLink, {}, kNoUninstaller},
        Case{"ExecutableUnknown", false, true, Beside::File, {}, std::string("No such file or directory")},
        Case{"ExecutableWithoutFolder", true, false, Beside::File, {}, std::string("无法找到安装目录")}),
    [](const auto& info) { return std::string(info.param.name); });

class UninstallerCommandTest : public ::testing::Test {
  protected:
    // The reply lands in a local captured by reference and nothing waits for it, so this suits a
    // command that replies before invoke_handler returns.
    commands::Outcome call(const std::string& label) {
        commands::Outcome outcome;
        commands::Invocation invocation{
            "launch_installed_uninstaller", commands::Json::object(), label,
            commands::ReplyChannel([&](commands::Outcome o) { outcome = std::move(o); })};
        EXPECT_TRUE(dispatcher.invoke_handler(std::move(invocation)));
        return outcome;
    }

    TempDir install;
    fakes::FakeProcesses processes;
    fakes::FakeApp app;
    util::TaskPool pool{1};
    commands::Dispatcher dispatcher{app, pool, {launch_installed_uninstaller_command(processes)}};
};

TEST_F(UninstallerCommandTest, OnlyTheMainWindowMayStartIt) {
    // With a startable uninstaller in place, the label alone explains the refusals; "mainx" shows
    // that the whole label is compared, not a prefix.
    std::ofstream(install.path() / "uninstall") << "#!/bin/sh\n";
    processes.executable = install.path() / "quorvelle";

    for (const char* label : {"settings", "note-abc", "mainx"}) {
        const auto refused = call(label);
        EXPECT_FALSE(refused.ok) << label;
        EXPECT_EQ(refused.value, "请从Quorvelle账户页卸载") << label;
    }
    EXPECT_TRUE(processes.spawns.empty());

    const auto started = call("main");
    EXPECT_TRUE(started.ok);
    EXPECT_TRUE(started.value.is_null());
    EXPECT_EQ(processes.spawns.size(), 1u);
}

TEST_F(UninstallerCommandTest, FailureRepliesTheText) {
    processes.executable = install.path() / "quorvelle";
    const auto missing = call("main");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, kNoUninstaller);
    EXPECT_TRUE(processes.spawns.empty());
}

}  // namespace
}  // namespace quorvelle::shell
