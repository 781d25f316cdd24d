/*
 * Carries out process and event-loop work for the application's lifecycle: yes/no prompts,
 * relaunch, exit and posting to the main thread. Prompts run in a second process of the same
 * program, which shows the box in run_message_box_mode and hands its answer back as the exit code
 * that wait_for_answer reads.
 */
#include "app/lifecycle_host.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <fmt/core.h>

#include "commands/app_state.h"

// POSIX leaves this declaration to the program; children are given the same environment.
extern char** environ;

namespace quorvelle::app {

namespace {

// Starts the program with `args`; the child's pid, or the errno.
std::expected<pid_t, int> spawn_program(const std::string& program, const std::vector<std::string>& args) {
    // Holds borrowed pointers, so the strings must live until posix_spawn returns. The list must
    // end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report through errno.
    if (int failed = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); failed != 0)
        return std::unexpected(failed);
    return pid;
}

// The answer of a message-box process: true for Yes; false for No or any other end.
bool wait_for_answer(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == kMessageBoxYes;
}

}  // namespace

// Expects the mode, caption and text in argv[1] to argv[3], as spawn_program's callers pass them.
int run_message_box_mode(int argc, char** argv) {
    if (argc < 4)
        return kMessageBoxNo;
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.show();
    box.raise();
    box.activateWindow();
    return box.exec() == QMessageBox::Yes ? kMessageBoxYes : kMessageBoxNo;
}

QtLifecycleHost::QtLifecycleHost(ApplicationHandle& handle)
    : handle_(handle), program_(QCoreApplication::applicationFilePath().toStdString()) {}

// When this returns true, answered runs later on a separate thread, not the caller's. When false,
// it is never called.
bool QtLifecycleHost::start_prompt(std::string text, std::function<void(bool)> answered) {
    auto child = spawn_program(program_, {std::string(kMessageBoxMode), std::string(shell::kRecoveryCaption), text});
    if (!child)
        return false;
    try {
        // Captures no this, so the thread may outlast the host.
        std::thread([pid = *child, answered = std::move(answered)] { answered(wait_for_answer(pid)); }).detach();
    } catch (const std::system_error&) {
        ::kill(*child, SIGTERM);
        return false;
    }
    return true;
}

Result<> QtLifecycleHost::relaunch_for_recovery() {
    auto child = spawn_program(program_, {"--tivelark-recovery-parent", std::to_string(::getpid())});
    if (!child)
        return std::unexpected(fmt::format("errno={}：{}", child.error(), std::strerror(child.error())));
    return {};
}

// Skips destructors, exit handlers and the flushing of stdio buffers.
void QtLifecycleHost::end_process(int code) {
    ::_exit(code);
}

void QtLifecycleHost::end_event_loop() {
    // Queued, so exit runs on the application's thread whichever thread asks.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool QtLifecycleHost::post_to_main(std::function<void()> work) {
    if (stopped_)
        return false;
    // Qt drops the queued work if context_ is destroyed first.
    return QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

bool QtLifecycleHost::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
    if (stopped_)
        return false;
    // On the main thread only: a timer belongs to the thread that starts it.
    return QMetaObject::invokeMethod(
        &context_, [this, delay, work = std::move(work)]() mutable { QTimer::singleShot(delay, &context_, std::move(work)); },
        Qt::QueuedConnection);
}

// Does nothing while no AppState is registered.
void QtLifecycleHost::checkpoint() {
    if (auto state = handle_.states().get<commands::AppState>())
        shell::exit_checkpoint(*state);
}

// Blocks the calling thread until the box is answered. An error means no box was started, which is
// distinct from No.
Result<bool> QtLifecycleHost::show_unsaved_exit_dialog() {
    auto child = spawn_program(program_, {std::string(kMessageBoxMode), std::string(shell::kUnsavedExitCaption),
                                          std::string(shell::kUnsavedExitText)});
    if (!child)
        return std::unexpected(fmt::format("errno={}", child.error()));
    return wait_for_answer(*child);
}

}  // namespace quorvelle::app
