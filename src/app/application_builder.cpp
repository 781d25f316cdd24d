#include "app/application_builder.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <fmt/core.h>

#include "app/auxiliary_windows.h"
#include "app/termination_signals.h"
#include "app_commands/command_table.h"
#include "util/result.h"
#include "util/stack_thread.h"
#include "windows/dock_state.h"

namespace quorvelle::app {
namespace {

constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;
constexpr int kContextFailureExit = 101;

[[noreturn]] void end_for_context(const std::string& why) {
    std::fputs(fmt::format("Quorvelle: the application context could not be created: {}\n", why).c_str(),
               stderr);
    std::fflush(stderr);
    std::exit(kContextFailureExit);
}

}  // namespace

QtApplicationBuilder::QtApplicationBuilder(platform::Processes& processes, shell::EmbeddedFrontEnd front_end)
    : processes_(processes), front_end_(front_end) {}

QtApplicationBuilder::~QtApplicationBuilder() {
    shut_down();
}

std::expected<void, std::vector<std::string>> QtApplicationBuilder::build(const shell::LaunchFlags& flags) {
    Result<ApplicationContext> made = std::unexpected(std::string("not made"));
    api_ = api_origin_setting();
    auto ran = util::run_on_thread_with_stack(
        kContextStackBytes, [&] { made = make_application_context(front_end_, api_.origin); });
    if (!ran)
        end_for_context(ran.error());
    if (!made)
        end_for_context(made.error());
    context_ = std::move(*made);

    profile_ = make_web_profile(*context_);
    events_ = std::make_unique<EventHub>(
        [this](std::string_view label, std::string_view event, const std::string& payload) {
            if (windows_)
                windows_->deliver(label, event, payload);
        });
    windows_ = std::make_unique<WindowManager>(*profile_, *events_);
    handle_ = std::make_unique<ApplicationHandle>(*windows_, *events_);
    register_docking_states();
    pool_ = std::make_unique<util::TaskPool>();
    tray_ = std::make_shared<TrayIcon>(QApplication::windowIcon());
    recording_ = std::make_shared<recording::RecordingService>();
    recording_lock_ = std::make_unique<recording::RecordingOperationsLock>(recording_);
    account_windows_ = std::make_unique<windows::HostAccountWindows>(handle_->windows());
    dispatcher_ = std::make_unique<commands::Dispatcher>(
        *handle_, *pool_,
        app_commands::command_table({.processes = processes_,
                                 .account_data = {account_, *recording_lock_, *account_windows_, journal_},
                                 .credentials = credentials_,
                                 .file_manager = file_manager_,
                                 .api = api_,
                                 .session = &account_,
                                 .autostart = &autostart_}));
    file_dialogs_ = std::make_unique<QtFileDialogs>(*windows_);
    framework_ = std::make_unique<FrameworkCommands>(
        *handle_, *windows_, *events_, *file_dialogs_,
        [](std::function<void()> work) { QTimer::singleShot(0, qApp, std::move(work)); });
    windows_->set_bridge_services({.dispatcher = dispatcher_.get(), .framework = framework_.get()});

    // The declared windows exist before the set-up step, which prepares the main one.
    if (auto main = windows_->create(context_->main_window); !main) {
        return std::unexpected(std::vector<std::string>{
            fmt::format("the window {} could not be created", context_->main_window.label), main.error()});
    }
    set_up_services_ = std::make_unique<QtSetUpServices>(*handle_, *windows_, journal_, tray_, recording_);
    if (auto ready = shell::run_set_up(*set_up_services_, *handle_, flags); !ready)
        return std::unexpected(std::vector<std::string>{std::move(ready.error())});
    return {};
}

void QtApplicationBuilder::register_docking_states() {
    window_directory_ = std::make_unique<AppWindowDirectory>(*handle_, *windows_);
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        auto desktop = platform::linux_x11::X11WindowSystem::open(*window_directory_);
        if (desktop)
            handle_->states().manage(std::shared_ptr<platform::WindowSystem>(std::move(*desktop)));
        else
            std::fprintf(stderr, "%s\n", desktop.error().c_str());
    }
    handle_->states().manage(std::make_shared<windows::DockState>());
    install_auxiliary_windows(*handle_, *windows_);
}

int QtApplicationBuilder::run_event_loop() {
    const TerminationSignals signals_to_quit;
    const int code = QApplication::exec();
    shut_down();
    return code;
}

void QtApplicationBuilder::shut_down() {
    // Tasks may still wait for the main thread: release them before joining the pool.
    if (handle_)
        handle_->stop_main_thread_work();
    pool_.reset();
    if (set_up_services_)
        set_up_services_->stop();
    if (handle_) {
        handle_->states().release<platform::TrayControl>();
        // Its timers refer to the docking states and the windows: it goes before them.
        handle_->states().release<platform::WindowSystem>();
        release_auxiliary_windows(*handle_, *windows_);
    }
    tray_.reset();
    windows_.reset();
    // Windows destroyed during the run wait for the event loop to delete them; their pages go first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    framework_.reset();
    file_dialogs_.reset();
    dispatcher_.reset();
    set_up_services_.reset();
    handle_.reset();
    events_.reset();
    profile_.reset();
}

}  // namespace quorvelle::app
