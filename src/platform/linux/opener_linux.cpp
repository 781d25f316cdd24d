#include "platform/linux/opener_linux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/processes_linux.h"

extern char** environ;

namespace quorvelle::platform {

namespace {

struct Started {
    pid_t pid = -1;
    int output = -1;  // the read end of the child's standard output, when captured
};

// Starts `program` with `arguments` (no shell), standard input from /dev/null; errno on failure.
std::expected<Started, int> start(const std::string& program, const std::vector<std::string>& arguments,
                                  bool capture) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    if (capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture)
        ::close(pipe_fds[1]);
    if (error != 0) {
        if (capture)
            ::close(pipe_fds[0]);
        return std::unexpected(error);
    }
    return Started{pid, capture ? pipe_fds[0] : -1};
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The trimmed standard output of a finished query, or none when it failed or printed nothing; errno when
// the query could not be started.
std::expected<std::optional<std::string>, int> query(const std::string& program,
                                                     const std::vector<std::string>& arguments) {
    auto started = start(program, arguments, true);
    if (!started)
        return std::unexpected(started.error());
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(started->output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(started->output);
    if (wait_status(started->pid) != 0)
        return std::optional<std::string>();
    const auto first = output.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::optional<std::string>();
    return output.substr(first, output.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string XdgOpener::tool(std::string_view name) const {
    return tools_.empty() ? std::string(name) : tools_ + "/" + std::string(name);
}

std::expected<void, OpenFailure> XdgOpener::open_file(const std::filesystem::path& file) {
    const auto type = query(tool("xdg-mime"), {"query", "filetype", file.string()});
    if (!type)
        return std::unexpected(OpenFailure{OpenFailure::Kind::System, type.error()});
    std::expected<std::optional<std::string>, int> application = std::optional<std::string>();
    if (*type)
        application = query(tool("xdg-mime"), {"query", "default", **type});
    if (!application)
        return std::unexpected(OpenFailure{OpenFailure::Kind::System, application.error()});
    if (!*application)
        return std::unexpected(OpenFailure{OpenFailure::Kind::NoApplication, 0});
    auto started = start(tool("xdg-open"), {file.string()}, false);
    if (!started)
        return std::unexpected(OpenFailure{OpenFailure::Kind::System, started.error()});
    // A reaper thread owns the child: it may outlive the wait when the application keeps running.
    auto status = std::make_shared<std::promise<int>>();
    auto ended = status->get_future();
    std::thread([pid = started->pid, status] { status->set_value(wait_status(pid)); }).detach();
    if (ended.wait_for(wait_) == std::future_status::ready) {
        if (const int code = ended.get(); code != 0)
            return std::unexpected(OpenFailure{OpenFailure::Kind::Status, code});
    }
    return {};
}

Result<> XdgOpener::open_url(std::string_view url) {
    auto program = find_program(tool("xdg-open"));
    if (!program)
        return std::unexpected(program.error());
    return spawn_detached_with(*program, {std::string(url)}, "/");
}

}  // namespace quorvelle::platform
