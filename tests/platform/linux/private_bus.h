#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/xvfb.h"

namespace quorvelle::platform::linux_x11 {

inline constexpr const char* kMockPython = "/usr/bin/python3";

// Starts `argv` with its standard output on `out` (or nowhere) and its errors nowhere.
inline pid_t spawn(std::vector<std::string> argv, int out = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(out >= 0 ? out : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Ends a child that `spawn` started, if it did.
inline void end(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

inline int run(std::vector<std::string> argv) {
    const pid_t pid = spawn(std::move(argv));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A dbus-daemon of its own with the session bus's configuration, ended with its holder.
class PrivateBus {
  public:
    PrivateBus() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
        close(fds[1]);
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(fds[0]);
    }
    ~PrivateBus() { end(pid_); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

inline bool dbus_daemon_available() {
    return on_path("dbus-daemon") && on_path("dbus-send");
}

// A private bus standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS points at it), with
// python-dbusmock's logind on it and the session "c1" of uid 1000, active.
class MockLogind {
  public:
    MockLogind() {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        logind_ = spawn({kMockPython, "-m", "dbusmock", "--system", "--template", "logind"});
        for (int i = 0; i < 100 && !ready_; ++i) {
            ready_ = call({"/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", "string:c1",
                           "string:seat0", "uint32:1000", "string:someone", "boolean:true"}) == 0;
            if (!ready_)
                usleep(50'000);
        }
    }
    ~MockLogind() { end(logind_); }
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] const std::string& address() const { return bus_.address(); }

    int call(std::vector<std::string> args) {
        std::vector<std::string> argv{"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(std::move(argv));
    }

    static bool available() {
        return dbus_daemon_available() && access(kMockPython, X_OK) == 0 &&
               run({kMockPython, "-c", "import dbusmock"}) == 0;
    }

  private:
    PrivateBus bus_;
    pid_t logind_ = -1;
    bool ready_ = false;
};

}  // namespace quorvelle::platform::linux_x11
