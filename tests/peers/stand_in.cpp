/*
 * Starts a Node script as a child process and turns its standard output into a list of lines that
 * tests can count and wait on. The constructor spawns the child and blocks until the ready line
 * arrives, while a reader thread runs read_output, fills lines_ under mutex_ and signals changed_.
 * Problems found while starting end up in failure_ instead of being thrown. The destructor stops
 * the child first and joins the reader afterwards.
 */
#include "peers/stand_in.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace quorvelle::peers {
namespace {

// Bounds both the wait for the ready line and wait_for_lines; the constructor's "within 30 s" text
// repeats the number by hand.
constexpr auto kLimit = std::chrono::seconds(30);

}  // namespace

StandIn::StandIn(std::string_view script) {
    int out[2];
    if (pipe(out) != 0) {
        failure_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const std::string node = QUORVELLE_NODE;
    const std::string path = (std::filesystem::path(QUORVELLE_PEERS) / script).string();
    const std::string state = state_.path().string();
    std::vector<char*> argv = {const_cast<char*>(node.c_str()), const_cast<char*>(path.c_str()),
                               const_cast<char*>("--state"), const_cast<char*>(state.c_str()), nullptr};
    const int spawned = posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read_output would never see end of file after the
    // child exits.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        pid_ = -1;
        failure_ = "cannot start " + node;
        return;
    }
    reader_ = std::thread([this, fd = out[0]] { read_output(fd); });
    std::unique_lock lock(mutex_);
    // A stand-in may log before it listens (the account service does); its ready line ends that.
    auto ready_line = [this] {
        return std::ranges::find_if(lines_, [](const std::string& line) { return line.starts_with("ready "); });
    };
    const bool came = changed_.wait_for(lock, kLimit, [&] { return ready_line() != lines_.end() || ended_; });
    // The lock is still held after the wait, so the reader cannot grow lines_ and invalidate this
    // iterator before the erase below.
    const auto ready = ready_line();
    if (!came || ready == lines_.end()) {
        failure_ = came ? "the stand-in ended before it was ready" : "no ready line within 30 s";
        return;
    }
    // Skips the six characters of "ready ". With exceptions off, malformed JSON gives a discarded
    // value; a throw here would destroy a joinable reader_ and terminate the test program.
    ready_ = nlohmann::json::parse(ready->substr(6), nullptr, false);
    // Drops the ready line and everything logged before it, so later counts start from zero.
    lines_.erase(lines_.begin(), ready + 1);
}

StandIn::~StandIn() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (reader_.joinable())
        reader_.join();
}

void StandIn::read_output(int fd) {
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        // A read can stop in the middle of a line: "ab\ncd" stores "ab" and keeps "cd" in pending
        // until its newline arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            lines_.push_back(pending.substr(0, end));
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::size_t StandIn::lines_equal(std::string_view line) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

bool StandIn::wait_for_lines(std::string_view line, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] {
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line)) >= count;
    });
}

void StandIn::write(std::string_view name, std::string_view content) const {
    fakes::write_file(state_.path() / name, content);
}

}  // namespace quorvelle::peers
