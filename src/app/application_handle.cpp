/*
 * Lets code on any thread reach the windows and the page events, which are touched on the main
 * thread alone. `ApplicationHandle` sends everything through its `MainThreadQueue`, and
 * `MainThreadWindowHost` does its window work through the handle. Calls that return something
 * block until the main thread has answered; closing, destroying and emitting are only posted. Once
 * the queue is stopped, callers from other threads get the preset answer, such as an error or an
 * empty list, instead of waiting.
 */
#include "app/application_handle.h"

#include <future>
#include <memory>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include "commands/app_state.h"
#include "util/result.h"

namespace quorvelle::app {
namespace {

// Signals the waiting thread when the posted work is done or dropped with its event.
struct Completion {
    // The future does not tell whether the work ran. Callers learn that from a result of their
    // own, preset to the failure and overwritten by the work.
    std::promise<void> done;
    ~Completion() { done.set_value(); }
};

}  // namespace

Result<> MainThreadWindowHost::on_window(std::string_view label,
                                         const std::function<void(WebWindow&)>& work) {
    // Stays an error in two cases: no window has this label, or the queue was stopped and the work
    // was dropped. Capturing locals and `work` by reference is allowed only because the call
    // waits.
    Result<> result = std::unexpected(std::string(kWindowNotFound));
    handle_.run_on_main_and_wait([&] {
        if (WebWindow* window = windows_.find(label)) {
            work(*window);
            result = {};
        }
    });
    return result;
}

bool MainThreadWindowHost::exists(std::string_view label) const {
    // Also the answer to another thread once the queue is stopped.
    bool found = false;
    handle_.run_on_main_and_wait([&] { found = windows_.find(label) != nullptr; });
    return found;
}

std::vector<std::string> MainThreadWindowHost::labels() const {
    std::vector<std::string> found;
    handle_.run_on_main_and_wait([&] { found = windows_.labels(); });
    return found;
}

void MainThreadWindowHost::close(std::string_view label) {
    // The label is copied because the caller's view may be gone when the posted work runs. The
    // window is looked up only then, and one that has vanished meanwhile is silently skipped.
    handle_.run_on_main([this, label = std::string(label)] {
        if (WebWindow* window = windows_.find(label))
            window->control().request_close();
    });
}

void MainThreadWindowHost::destroy(std::string_view label) {
    handle_.run_on_main([this, label = std::string(label)] {
        if (WebWindow* window = windows_.find(label))
            window->control().destroy_window();
    });
}

Result<> MainThreadWindowHost::show(std::string_view label) {
    return on_window(label, [](WebWindow& w) { w.control().show(); });
}

Result<> MainThreadWindowHost::hide(std::string_view label) {
    return on_window(label, [](WebWindow& w) { w.control().hide(); });
}

Result<> MainThreadWindowHost::minimize(std::string_view label) {
    return on_window(label, [](WebWindow& w) { w.control().minimize(); });
}

Result<> MainThreadWindowHost::set_focus(std::string_view label) {
    return on_window(label, [](WebWindow& w) { w.control().set_focus(); });
}

// Core's geometry is fitted to the screens as the pages' is.
Result<> MainThreadWindowHost::set_size(std::string_view label, int width, int height) {
    return on_window(label, [=, this](WebWindow& w) {
        // The virtual desktop and the scale factor are read inside the work, so on the main thread
        // and at the moment of the change.
        w.control().set_size(fit_size({double(width), double(height)}, windows_.virtual_desktop(),
                                      w.control().scale_factor()));
    });
}

Result<> MainThreadWindowHost::set_min_size(std::string_view label, int width, int height) {
    return on_window(label, [=, this](WebWindow& w) {
        w.control().set_min_size(fit_size({double(width), double(height)}, windows_.virtual_desktop(),
                                          w.control().scale_factor()));
    });
}

Result<> MainThreadWindowHost::set_position(std::string_view label, int x, int y) {
    return on_window(label, [=, this](WebWindow& w) {
        // Fitted with the outer size, so the window frame counts as well as the content.
        w.control().set_position(fit_position({double(x), double(y)}, logical_outer_size(w.control()),
                                              windows_.virtual_desktop()));
    });
}

Result<> MainThreadWindowHost::set_always_on_top(std::string_view label, bool on_top) {
    return on_window(label, [=](WebWindow& w) { w.set_always_on_top(on_top); });
}

Result<> MainThreadWindowHost::set_resizable(std::string_view label, bool resizable) {
    return on_window(label, [=](WebWindow& w) { w.set_resizable(resizable); });
}

Result<> MainThreadWindowHost::set_skip_taskbar(std::string_view label, bool skip) {
    return on_window(label, [=](WebWindow& w) { w.set_skip_taskbar(skip); });
}

// Every page of the program runs on the one engine the process loaded.
Result<std::string> MainThreadWindowHost::web_engine_version(std::string_view label) const {
    Result<std::string> result = std::unexpected(std::string(kWindowNotFound));
    handle_.run_on_main_and_wait([&] {
        // The label decides only between an answer and the not-found error; the version does not
        // depend on the window.
        if (windows_.find(label) != nullptr)
            result = std::string(qWebEngineChromiumVersion());
    });
    return result;
}

Result<platform::Rect> MainThreadWindowHost::cursor_monitor_work_area() const {
    Result<platform::Rect> result = std::unexpected(std::string("no monitor is connected"));
    handle_.run_on_main_and_wait([&] {
        // Null when the cursor is on no screen, for instance in a gap between monitors of
        // different heights. The primary screen then stands in, and only a session with no screen
        // at all keeps the error.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        // Leaves out the space taken by panels: a 1920x1080 screen with a 40-pixel bar on top
        // gives x 0, y 40, width 1920, height 1040.
        const QRect area = screen->availableGeometry();
        result = platform::Rect{area.x(), area.y(), area.width(), area.height()};
    });
    return result;
}

MainThreadQueue::~MainThreadQueue() {
    stop();
}

bool MainThreadQueue::on_main_thread() const {
    // `context_` belongs to the thread that constructed the queue, which is what makes that thread
    // the main one.
    return QThread::currentThread() == context_.thread();
}

bool MainThreadQueue::post(std::function<void()> work) {
    // The test and the posting share one lock. Otherwise `stop` could clear the queue between
    // them, and work would be queued after the clearing.
    std::lock_guard lock(mutex_);
    if (stopped_)
        return false;
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
    return true;
}

void MainThreadQueue::run(std::function<void()> work) {
    // Work from the main thread does not queue behind work already posted by others, so it can
    // overtake it. It also still runs after `stop`.
    if (on_main_thread()) {
        work();
        return;
    }
    post(std::move(work));
}

void MainThreadQueue::run_and_wait(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    // The main thread may be waiting for the store lock: holding it here would wait forever.
    commands::expect_no_store_lock_held("run_and_wait");
    // Held by a shared pointer because `std::function` needs a copyable callable and a promise can
    // only be moved. It is moved into the work below: a copy left in this frame would keep the
    // promise unset while the frame waits for it.
    auto completion = std::make_shared<Completion>();
    std::future<void> done = completion->done.get_future();
    // The last copy of `completion` goes with the posted work, whether it ran or was dropped.
    if (!post([work = std::move(work), completion = std::move(completion)] { work(); }))
        return;
    done.wait();
}

void MainThreadQueue::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Queued calls are MetaCall events. Removing them destroys the work they carry, and with it
    // each `Completion`, which wakes the threads in `run_and_wait`.
    QCoreApplication::removePostedEvents(&context_, QEvent::MetaCall);
}

// `host_` is constructed before `main_`, so its constructor may only store the handle. On
// destruction `main_` goes first and drops queued work while the host and the states still exist.
ApplicationHandle::ApplicationHandle(WindowManager& windows, EventHub& events)
    : host_(*this, windows), events_(events) {}

void ApplicationHandle::emit(std::string_view event, const nlohmann::json& payload) {
    // The name and the payload are copied, since the work may run after the caller has returned.
    run_on_main([this, event = std::string(event), payload] { events_.emit(event, payload); });
}

void ApplicationHandle::emit_to(std::string_view label, std::string_view event,
                                const nlohmann::json& payload) {
    run_on_main([this, label = std::string(label), event = std::string(event), payload] {
        events_.emit_to(label, event, payload);
    });
}

void ApplicationHandle::run_on_main(std::function<void()> work) {
    main_.run(std::move(work));
}

void ApplicationHandle::run_on_main_and_wait(std::function<void()> work) {
    main_.run_and_wait(std::move(work));
}

bool ApplicationHandle::on_main_thread() const {
    return main_.on_main_thread();
}

}  // namespace quorvelle::app
