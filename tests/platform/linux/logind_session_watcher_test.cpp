#include "platform/linux/logind_session_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/recording_app.h"
#include "platform/linux/xvfb.h"
#include "windows/main_window_hooks.h"

namespace quorvelle::platform::linux_x11 {
namespace {

constexpr const char* kMockPython = "/usr/bin/python3";

pid_t spawn(std::vector<std::string> argv, int out = -1) {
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

int run(std::vector<std::string> argv) {
    const pid_t pid = spawn(std::move(argv));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private bus standing in for the system bus, with python-dbusmock's logind on it.
class MockLogind {
  public:
    MockLogind() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
        close(fds[1]);
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(fds[0]);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        logind_ = spawn({kMockPython, "-m", "dbusmock", "--system", "--template", "logind"});
        for (int i = 0; i < 100 && !ready_; ++i) {
            ready_ = call({"/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", "string:c1",
                           "string:seat0", "uint32:1000", "string:someone", "boolean:true"}) == 0;
            if (!ready_)
                usleep(50'000);
        }
    }
    ~MockLogind() {
        for (pid_t pid : {logind_, bus_})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }

    [[nodiscard]] bool ready() const { return ready_; }

    int call(std::vector<std::string> args) {
        std::vector<std::string> argv{"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(std::move(argv));
    }

  private:
    pid_t bus_ = -1;
    pid_t logind_ = -1;
    std::string address_;
    bool ready_ = false;
};

bool mock_available() {
    return on_path("dbus-daemon") && on_path("dbus-send") && access(kMockPython, X_OK) == 0 &&
           run({kMockPython, "-c", "import dbusmock"}) == 0;
}

void pump_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct CountingPrivacy final : PrivacyEngagement {
    void engage_for_session_change() override { ++engaged; }
    int engaged = 0;
};

TEST(LogindSessionWatcher, LockEngagesPrivacyAndUnlockTellsThePage) {
    if (!mock_available())
        GTEST_SKIP() << "python3-dbusmock and dbus-daemon are needed";
    setenv("XDG_SESSION_ID", "c1", 1);
    MockLogind logind;
    ASSERT_TRUE(logind.ready());
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    std::vector<SessionEvent> events;
    RecordingApp recorder;
    auto privacy = std::make_shared<CountingPrivacy>();
    // What the main window's hooks do with each event.
    LogindSessionWatcher watcher([&](SessionEvent e) {
        events.push_back(e);
        windows::react_to_session_event(e, recorder, privacy.get());
    });
    ASSERT_TRUE(watcher.connected());
    EXPECT_EQ(watcher.session_path().toStdString(), "/org/freedesktop/login1/session/c1");

    ASSERT_EQ(logind.call({"/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session.Lock"}), 0);
    pump_until([&] { return !events.empty(); });
    ASSERT_EQ(events, std::vector<SessionEvent>{SessionEvent::Lock});
    EXPECT_EQ(privacy->engaged, 1);
    EXPECT_TRUE(recorder.events.empty());

    // Another user's session locking is none of ours.
    ASSERT_EQ(logind.call({"/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", "string:c2",
                           "string:seat0", "uint32:1001", "string:other", "boolean:false"}),
              0);
    ASSERT_EQ(logind.call({"/org/freedesktop/login1/session/c2", "org.freedesktop.login1.Session.Lock"}), 0);
    ASSERT_EQ(logind.call({"/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session.Unlock"}), 0);
    pump_until([&] { return events.size() >= 2; });
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::Lock, SessionEvent::Unlock}));
    EXPECT_EQ(privacy->engaged, 1);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"reminder-desktop-state-changed"});
}

}  // namespace
}  // namespace quorvelle::platform::linux_x11
