#include "platform/linux/processes_linux.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "util/result.h"

extern char** environ;

namespace quorvelle::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{50};

std::string system_text(int error) {
    return std::generic_category().message(error);
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// A zombie has ended even though kill(pid, 0) still finds it.
bool is_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close_paren = line.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] == 'Z';
}

bool process_exists(pid_t pid) {
    if (::kill(pid, 0) == 0)
        return !is_zombie(pid);
    // EPERM: it exists but belongs to someone else; it can still be watched.
    return errno == EPERM && !is_zombie(pid);
}

Processes::WaitResult wait_by_polling(pid_t pid, std::chrono::milliseconds timeout) {
    if (!process_exists(pid))
        return Processes::WaitResult::CannotOpen;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!process_exists(pid))
            return Processes::WaitResult::Exited;
        const auto now = Clock::now();
        if (now >= deadline)
            return Processes::WaitResult::TimedOut;
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, deadline - now));
    }
}

Processes::WaitResult wait_by_pidfd(int pidfd, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0)
            return Processes::WaitResult::Exited;
        if (ready == 0) {
            if (Clock::now() >= deadline)
                return Processes::WaitResult::TimedOut;
            continue;
        }
        if (errno != EINTR)
            return Processes::WaitResult::CannotOpen;
    }
}

// -1 until the program sets it: children then keep the mask they inherit.
std::atomic<int> children_umask{-1};

// Runs in the forked children only: nothing here may allocate or take a lock.
[[noreturn]] void exec_detached(char* const* argv, const char* working_dir, int report_fd, int mask) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    sigaction(SIGCHLD, &default_action, nullptr);

    if (mask >= 0)
        ::umask(static_cast<mode_t>(mask));
    int error = 0;
    if (::chdir(working_dir) != 0) {
        error = errno;
    } else {
        // A detached child writes nowhere the program's terminal or journal would show.
        if (int null_fd = ::open("/dev/null", O_RDWR); null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(null_fd, STDOUT_FILENO);
            ::dup2(null_fd, STDERR_FILENO);
            if (null_fd > STDERR_FILENO)
                ::close(null_fd);
        }
        // Descriptors of this process (the single-instance lock among them) stay out of the child.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(argv[0], argv, environ);
        error = errno;
    }
    [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

std::uint32_t LinuxProcesses::current_pid() const {
    return static_cast<std::uint32_t>(::getpid());
}

Result<std::filesystem::path> LinuxProcesses::current_executable() const {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(error.message());
    return path;
}

Processes::WaitResult LinuxProcesses::wait_for_exit(std::uint32_t pid, std::chrono::milliseconds timeout) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return WaitResult::CannotOpen;
    const auto target = static_cast<pid_t>(pid);
    if (method_ == WaitMethod::Pidfd) {
        const long pidfd = ::syscall(SYS_pidfd_open, target, 0);
        if (pidfd >= 0) {
            Fd fd(static_cast<int>(pidfd));
            return wait_by_pidfd(fd.get(), timeout);
        }
        if (errno == ESRCH)
            return WaitResult::CannotOpen;
    }
    return wait_by_polling(target, timeout);
}

Result<> LinuxProcesses::spawn_detached(const std::filesystem::path& program, const std::filesystem::path& working_dir,
                                        const std::vector<std::string>& arguments) {
    auto found = find_program(program.string());
    if (!found)
        return std::unexpected(std::move(found.error()));
    return spawn_detached_with(*found, arguments, working_dir);
}

Result<std::filesystem::path> find_program(std::string_view name) {
    if (name.find('/') != std::string_view::npos)
        return std::filesystem::path(name);
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return std::unexpected(system_text(ENOENT));
}

void set_children_umask(mode_t mask) {
    children_umask.store(static_cast<int>(mask & 0777));
}

Result<> spawn_detached_with(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& working_dir) {
    // Everything the children need is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string dir_text = working_dir.string();
    const int mask = children_umask.load();

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::unexpected(system_text(errno));
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);

    const pid_t intermediate = ::fork();
    if (intermediate < 0)
        return std::unexpected(system_text(errno));
    if (intermediate == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) {
            int error = errno;
            [[maybe_unused]] auto written = ::write(write_end.get(), &error, sizeof error);
            ::_exit(127);
        }
        if (child == 0)
            exec_detached(argv.data(), dir_text.c_str(), write_end.get(), mask);
        ::_exit(0);
    }
    write_end.reset();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe closes on a successful exec; otherwise the child sends its errno.
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(read_end.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_error))
        return std::unexpected(system_text(child_error));
    return {};
}

}  // namespace quorvelle::platform
