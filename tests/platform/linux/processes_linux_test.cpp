/*
 * Tests LinuxProcesses with real children: waiting for a process to end, describing the current
 * process and starting detached programs. The wait tests run once for each listed WaitMethod, with
 * SleepingChild as the process watched. The spawn tests run small shell scripts from a TempDir and
 * learn what happened from files the scripts write, since a detached program cannot be waited for.
 * Some tests change the PATH, working folder or umask of the whole process, and the checks with
 * waitpid(-1) need every earlier child to have been reaped.
 */
#include "platform/linux/processes_linux.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/temp_folder.h"

namespace quorvelle::platform {
namespace {

using namespace std::chrono_literals;
using WaitResult = Processes::WaitResult;

// A child of this test that ends on its own shortly after it starts, or sleeps until killed; reaped
// on destruction. The short delay lets the wait see it running first, whatever the machine's load.
class SleepingChild {
  public:
    explicit SleepingChild(bool exit_soon) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // The forked copy leaves through _exit, so it does not run the test program's exit
            // handlers or flush its buffered output a second time.
            if (exit_soon) {
                ::usleep(200000);
                ::_exit(0);
            }
            // pause returns after a handled signal, hence the loop.
            for (;;)
                ::pause();
        }
    }
    ~SleepingChild() { stop(); }
    void stop() {
        // Covers a failed fork and a second call, such as the destructor's after an explicit stop.
        // kill with -1 would signal every process this user may signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  private:
    pid_t pid_ = -1;
};

class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvelle-proc-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

void write_script(const std::filesystem::path& path, const std::string& body, bool executable = true) {
    // The temporary stream is closed at the end of this statement. Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

class LinuxProcessesWait : public ::testing::TestWithParam<LinuxProcesses::WaitMethod> {};

TEST_P(LinuxProcessesWait, ChildThatEndsIsSeenExited) {
    LinuxProcesses processes(GetParam());
    SleepingChild child(true);
    // The ended child stays a zombie until its destructor reaps it, so both methods have to count
    // an unreaped process as exited. The 30 s is a ceiling, not a delay.
    EXPECT_EQ(processes.wait_for_exit(child.pid(), 30000ms), WaitResult::Exited);
}

TEST_P(LinuxProcessesWait, ChildThatRunsOnTimesOut) {
    LinuxProcesses processes(GetParam());
    SleepingChild child(false);
    EXPECT_EQ(processes.wait_for_exit(child.pid(), 120ms), WaitResult::TimedOut);
}

TEST_P(LinuxProcessesWait, ChildKilledDuringTheWaitIsSeenExited) {
    LinuxProcesses processes(GetParam());
    SleepingChild child(false);
    std::thread killer([pid = child.pid()] {
        std::this_thread::sleep_for(100ms);
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    });
    // EXPECT lets the test go on to the join; returning early would destroy a joinable thread and
    // terminate the program.
    EXPECT_EQ(processes.wait_for_exit(child.pid(), 30000ms), WaitResult::Exited);
    // Joined before child is destroyed, so the signal cannot go to an id that was reaped and given
    // to another process.
    killer.join();
}

TEST_P(LinuxProcessesWait, ProcessThatIsGoneCannotBeOpened) {
    LinuxProcesses processes(GetParam());
    SleepingChild child(true);
    // Read before stop, which resets the stored id to -1.
    const auto pid = child.pid();
    child.stop();
    EXPECT_EQ(processes.wait_for_exit(pid, 30000ms), WaitResult::CannotOpen);
    // As a pid_t these two values are 0 and -1, which kill and waitpid take to mean groups of
    // processes, so they must be refused rather than passed on.
    EXPECT_EQ(processes.wait_for_exit(0, 1000ms), WaitResult::CannotOpen);
    EXPECT_EQ(processes.wait_for_exit(4294967295u, 1000ms), WaitResult::CannotOpen);
}

INSTANTIATE_TEST_SUITE_P(Methods, LinuxProcessesWait,
                         ::testing::Values(LinuxProcesses::WaitMethod::Pidfd,
                                           LinuxProcesses::WaitMethod::Polling),
                         [](const auto& info) {
                             return info.param == LinuxProcesses::WaitMethod::Pidfd ? "Pidfd" : "Polling";
                         });

TEST(LinuxProcesses, CurrentProcess) {
    LinuxProcesses processes;
    EXPECT_EQ(processes.current_pid(), static_cast<std::uint32_t>(::getpid()));
    auto executable = processes.current_executable();
    ASSERT_TRUE(executable.has_value()) << executable.error();
    EXPECT_TRUE(executable->is_absolute());
    // Ties the test to a test program built under this name.
    EXPECT_EQ(executable->filename(), "platform_tests");
}

// A bare name is looked up on PATH and gets its arguments as they are, spaces and all, with its standard
// streams on /dev/null; one not on PATH is the system's "not found" text.
TEST(LinuxProcesses, BareNameIsFoundOnPathAndGetsItsArguments) {
    TempDir dir;
    const auto report = dir.path() / "report.txt";
    // The brackets show where each argument ends: "a b.deb" must give one line [a b.deb], not two.
    write_script(dir.path() / "stand-in-tool",
                 "{ for a in \"$@\"; do echo \"[$a]\"; done; readlink /proc/$$/fd/0 /proc/$$/fd/2; echo done; } > '" +
                     report.string() + "'\n");
    const char* old_path = std::getenv("PATH");
    // Appended after the test's folder, because the script itself still needs readlink from the
    // usual folders.
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", (dir.path().string() + ":" + saved).c_str(), 1);
    LinuxProcesses processes;
    auto started = processes.spawn_detached("stand-in-tool", dir.path(), {"install", "-y", "a b.deb"});
    auto missing = processes.spawn_detached("no-such-tool-here", dir.path(), {});
    ::setenv("PATH", saved.c_str(), 1);
    // Checked after PATH is back, since a failing ASSERT leaves the test at once.
    ASSERT_TRUE(started.has_value()) << started.error();
    // Its input and error stream are /dev/null (its output is the script's own redirection).
    EXPECT_EQ(fakes::wait_for_file_holding(report, "done"), "[install]\n[-y]\n[a b.deb]\n/dev/null\n/dev/null\ndone\n");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), std::generic_category().message(ENOENT));
}

TEST(LinuxProcesses, SpawnsDetachedInTheFolderWithoutArgumentsAndLeavesNoZombie) {
    TempDir dir;
    // The name must stay free of spaces: it appears as field 2 of stat, and a space there would
    // move the session id out of $6.
    const auto script = dir.path() / "uninstall";
    const auto report = dir.path() / "report.txt";
    // Fields 1 and 6 of /proc/PID/stat: the process id and its session id.
    write_script(script,
                 "{ pwd; echo \"args=$#\"; set -- $(cat /proc/$$/stat); echo \"$6\"; echo \"$1\"; "
                 "echo done; } > '" +
                     report.string() + "'\n");
    // The test moves elsewhere first, so the script's pwd proves the folder was passed on and not
    // inherited.
    const auto other_folder = std::filesystem::temp_directory_path();
    ASSERT_EQ(::chdir(other_folder.c_str()), 0);

    LinuxProcesses processes;
    auto started = processes.spawn_detached(script, dir.path(), {});
    ASSERT_TRUE(started.has_value()) << started.error();

    // The intermediate process was reaped and the child is not ours: nothing is left to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // With WNOHANG a child still running would give 0; -1 with ECHILD means there is no child at
    // all.
    EXPECT_EQ(errno, ECHILD);

    // Read in the order the script echoes. It prints $# before set --, which replaces the
    // arguments with the stat fields.
    std::istringstream lines(fakes::wait_for_file_holding(report, "done"));
    std::string cwd, args, sid, pid;
    std::getline(lines, cwd);
    std::getline(lines, args);
    std::getline(lines, sid);
    std::getline(lines, pid);
    // The temporary folder may lie behind a symbolic link, so the expected path is resolved first.
    EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(dir.path()));
    EXPECT_EQ(args, "args=0");
    EXPECT_FALSE(pid.empty());
    EXPECT_NE(sid, std::to_string(::getsid(0))) << "the child runs in a session of its own";
}

TEST(LinuxProcesses, DetachedChildrenCreateFilesWithTheUsersMaskNotThePrograms) {
    TempDir dir;
    const auto script = dir.path() / "editor";
    const auto made = dir.path() / "made.txt";
    write_script(script, "echo saved > '" + made.string() + ".part' && mv '" + made.string() + ".part' '" +
                             made.string() + "'\n");

    // The two masks differ so the result tells which was used: a file asked for with 0666 becomes
    // 0644 under 022 but 0600 under 077.
    const mode_t before = ::umask(077);
    set_children_umask(022);
    LinuxProcesses processes;
    auto started = processes.spawn_detached(script, dir.path(), {});
    set_children_umask(before);
    ::umask(before);
    ASSERT_TRUE(started.has_value()) << started.error();

    fakes::wait_for_file_holding(made, "saved");
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
}

// One way for a start to fail and the text it must give. The executable flag has no effect when
// program_exists is false, as no script is written then.
struct SpawnFailure {
    const char* name;
    bool executable;
    bool program_exists;
    bool folder_exists;
    const char* error;
};

class LinuxProcessesSpawnFailure : public ::testing::TestWithParam<SpawnFailure> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise failures would print the struct's raw bytes.
void PrintTo(const SpawnFailure& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(LinuxProcessesSpawnFailure, ReportsTheSystemsText) {
    const auto& c = GetParam();
    TempDir dir;
    const auto script = dir.path() / "uninstall";
    if (c.program_exists)
        write_script(script, "exit 0\n", c.executable);
    const auto folder = c.folder_exists ? dir.path() : dir.path() / "missing";

    LinuxProcesses processes;
    auto started = processes.spawn_detached(script, folder, {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// NoFolder has a runnable script, so its text can come from the folder alone although it equals
// that of Missing.
INSTANTIATE_TEST_SUITE_P(
    Failures, LinuxProcessesSpawnFailure,
    ::testing::Values(SpawnFailure{"NotExecutable", false, true, true, "Permission denied"},
                      SpawnFailure{"Missing", true, false, true, "No such file or directory"},
                      SpawnFailure{"NoFolder", true, true, false, "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvelle::platform
