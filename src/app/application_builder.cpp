/*
 * Builds the whole application in one pass, runs the Qt event loop on it and takes it apart again
 * in a fixed order. `build` makes each part after the ones it is handed, and puts shared services
 * in the handle's state registry, where commands and windows look them up by type. Members that
 * other parts refer to are kept in the builder, so they live until `shut_down` or the builder's
 * own end. `run_event_loop` blocks until the loop ends and then shuts down; the destructor shuts
 * down again, which covers a build that stopped half way.
 */
#include "app/application_builder.h"
#include "app/note_image_schemes.h"
#include "app/url_schemes.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <fmt/core.h>

#include "app/calendar_surface.h"
#include "app/document_print_page.h"
#include "app/editor_file_dialogs.h"
#include "platform/linux/x11_input_idle.h"
#include "app/format_surface_popups.h"
#include "app/rich_clipboard.h"
#include "app/auxiliary_windows.h"
#include "windows/app_quit.h"
#include "windows/calendar_desktop.h"
#include "windows/calendar_window.h"
#include "commands/data_home_commands.h"
#include "net/http_client.h"
#include "app/termination_signals.h"
#include "app_commands/command_table.h"
#include "app_config/application_context.h"
#include "shell/app_lifecycle.h"
#include "windows/presentation.h"
#include "windows/quick_add_window.h"
#include "util/result.h"
#include "util/stack_thread.h"
#include "windows/dock_state.h"

namespace quorvelle::app {

namespace {

// The sealing key lives in the Secret Service; only a session without one keeps it in a private file
// of the app data folder. Which one is decided once, at the first use.
class SessionKeyStore final : public privacy::SealingKeyStore {
  public:
    explicit SessionKeyStore(platform::CredentialStore& credentials) : credentials_(credentials) {}
    Result<std::optional<std::string>> read_key() override { return keys().read_key(); }
    Result<> write_key(std::string_view encoded) override { return keys().write_key(encoded); }

  private:
    // Both `read_key` and `write_key` come through here, so they never use different stores. A
    // Secret Service that appears after the first use does not change the choice for this run.
    privacy::SealingKeyStore& keys() {
        if (!keys_) {
            if (platform::secret_service_present()) {
                keys_ = privacy::secret_service_key_store(credentials_);
            } else {
                const auto folder = store::local_app_data_folder(store::process_environment());
                const auto file = folder ? *folder / "private-content.key" : std::filesystem::path();
                std::fprintf(stderr, "no Secret Service: the private-content key is kept in %s\n", file.c_str());
                keys_ = privacy::file_key_store(file);
            }
        }
        return *keys_;
    }

    platform::CredentialStore& credentials_;
    std::unique_ptr<privacy::SealingKeyStore> keys_;
};

}  // namespace
namespace {

// 8 x 1024 x 1024 = 8388608 bytes, for the one helper thread that makes the context.
constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;
constexpr int kContextFailureExit = 101;

// Does not return, so the code after the two checks in `build` can rely on a made context.
// `std::exit` does not unwind the stack: the locals of `build` are not destroyed.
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
    // After a normal run this is the second call. It finds the handle and the windows already
    // null, skips the guarded steps and resets empty pointers.
    shut_down();
}

// Activation from the presentation commands: an activation that waited for the surface.
class ShellMainActivation final : public windows::MainActivation {
  public:
    explicit ShellMainActivation(commands::AppHandle& app) : app_(app) {}
    // Passes no blink state, unlike the tray handler, which knows whether its icon was blinking.
    void activate_main_window() override { shell::request_surface_activation(app_, std::nullopt); }

  private:
    commands::AppHandle& app_;
};

std::expected<void, std::vector<std::string>> QtApplicationBuilder::build(const shell::LaunchFlags& flags) {
    // The first thing built: a later copy hands its arguments over and ends here.
    std::vector<std::string> args;
    for (const QString& arg : QCoreApplication::arguments())
        args.push_back(arg.toStdString());
    auto guard = SingleInstance::init(app_config::identity().identifier, args,
                                      [this](const std::vector<std::string>& handed, const std::string&) {
                                          // A later launch can hand its arguments over while this
                                          // one is still building. Until the handle exists there
                                          // is nothing to pass them to, and they are dropped.
                                          if (handle_)
                                              shell::on_second_instance(*handle_, handed);
                                      });
    if (!guard)
        return std::unexpected(std::vector<std::string>{std::move(guard.error())});
    single_instance_ = std::move(*guard);

    // Starts as an error, so the check below fails properly unless the helper thread has stored a
    // result.
    Result<ApplicationContext> made = std::unexpected(std::string("not made"));
    api_ = api_origin_setting();
    // Two failures are told apart: `ran` says whether the thread could run at all, `made` what
    // making the context returned. The lambda writes to a local by reference, so the thread has to
    // be finished when this call returns.
    auto ran = util::run_on_thread_with_stack(
        kContextStackBytes, [&] { made = make_application_context(front_end_, api_.origin); });
    if (!ran)
        end_for_context(ran.error());
    if (!made)
        end_for_context(made.error());
    context_ = std::move(*made);

    profile_ = make_web_profile(*context_, api_);
    // The hub is needed to make the window manager, so it can't be given the manager. The callback
    // reads `windows_` at each delivery instead: an event sent before the manager exists, or after
    // `shut_down` has dropped it, goes nowhere.
    events_ = std::make_unique<EventHub>(
        [this](std::string_view label, std::string_view event, const std::string& payload, std::string_view sender) {
            if (windows_)
                windows_->deliver(label, event, payload, sender);
        });
    windows_ = std::make_unique<WindowManager>(*profile_, *events_);
    handle_ = std::make_unique<ApplicationHandle>(*windows_, *events_);
    // Comes before the first window is created, because it also installs the router that window
    // events pass through.
    register_docking_states();
    lifecycle_host_ = std::make_shared<QtLifecycleHost>(*handle_);
    // The explicit conversion decides the type the registry files the object under. Stored as a
    // `QtLifecycleHost`, it would not be found by a lookup of the interface. The same holds for
    // the other converted pointers below.
    handle_->states().manage(std::shared_ptr<shell::LifecycleHost>(lifecycle_host_));
    handle_->states().manage(std::shared_ptr<windows::MainActivation>(std::make_shared<ShellMainActivation>(*handle_)));
    prewarm_ = std::make_shared<QtWebviewPrewarm>(*handle_, *lifecycle_host_);
    handle_->states().manage(std::shared_ptr<windows::WebviewPrewarm>(prewarm_));
    pool_ = std::make_unique<util::TaskPool>();
    // The idle source exists only over X11, where Qt's platform name is "xcb". On Wayland, for
    // example, the layer is given null.
    privacy_ = std::make_shared<notes::SealingPrivacyLayer>(
        std::make_shared<privacy::PrivateCodec>(std::make_unique<SessionKeyStore>(credentials_)),
        QGuiApplication::platformName() == QStringLiteral("xcb")
            ? std::shared_ptr<platform::InputIdle>(platform::linux_x11::X11InputIdle::open())
            : nullptr);
    journal_ = std::make_unique<store::SealedRestoreJournal>(
        *privacy_, store::roaming_app_data_folder(store::process_environment()).value_or(std::filesystem::path()));
    // The scheme handlers go on the profile before any window that uses the profile is created, so
    // the first page already finds them.
    install_note_image_schemes(*profile_, *handle_, *pool_, privacy_->protection());
    tray_ = std::make_shared<TrayIcon>(QApplication::windowIcon());
    tray_->set_handlers([this](bool was_blinking) { shell::request_surface_activation(*handle_, was_blinking); },
                        [this] { shell::request_app_quit(*handle_); });
    tray_->set_quick_add_handler([this] { windows::open_quick_add_async(*handle_, *pool_); });
    // Only tells the main page; opening the settings is left to it.
    tray_->set_settings_handler([this] { handle_->emit_to(windows::kMainLabel, "tray-open-settings", nullptr); });
    // The window code's road to the quit conversation (closing "main" through the event routing).
    handle_->states().manage(std::make_shared<windows::AppQuitRequest>(
        windows::AppQuitRequest{[](commands::AppHandle& app) { shell::request_app_quit(app); }}));
    // Closing the main panel is a quit the page takes part in; once quitting, the close goes through.
    windows_->set_close_handler([this](std::string_view label) {
        // False lets the close go on, true holds it back. The first close of the main window asks
        // for a quit and returns true; once that quit is under way, `is_quitting` makes the next
        // close return false. Without that test the quit could not close its own window.
        if (label != windows::kMainLabel || !handle_->states().get<shell::Lifecycle>() || shell::is_quitting(*handle_))
            return false;
        shell::request_app_quit(*handle_);
        return true;
    });
    recording_ = recording::new_recording_service();
    recording_lock_ = std::make_unique<recording::RecordingOperationsLock>(recording_);
    // The desktop state is looked up when the callback runs, not here: it is registered at the
    // very end of `build`, and only over X11 with a calendar state present.
    account_windows_ = std::make_unique<windows::HostAccountWindows>(handle_->windows(), [this] {
        handle_->run_on_main_and_wait([this] {
            if (auto desktop = handle_->states().get<windows::CalendarDesktop>())
                desktop->exit_desktop_layer();
        });
    });
    second_route_ = std::make_unique<QtSecondRoute>(*handle_);
    // The table receives references and raw pointers to members of this builder, so the dispatcher
    // must not outlive them. `shut_down` drops it before the second route for this reason.
    dispatcher_ = std::make_unique<commands::Dispatcher>(
        *handle_, *pool_,
        app_commands::command_table({.processes = processes_,
                                 .account_data = {account_, *recording_lock_, *account_windows_, *journal_},
                                 .credentials = credentials_,
                                 .file_manager = file_manager_,
                                 .api = api_,
                                 .session = &account_,
                                 .autostart = &autostart_,
                                 .protection = &privacy_->protection(),
                                 .second_route = second_route_.get(),
                                 .app_origin = fmt::format("{}://{}", kAppScheme, kAppHost),
                                 .recording_lock = recording_lock_.get(),
                                 .audio_capture = std::make_shared<platform::PulseAudioCapture>(),
                                 .audio_transcoder = std::make_shared<platform::FfmpegTranscoder>(),
                                 .clock = std::make_shared<platform::BoottimeClock>()}));
    file_dialogs_ = std::make_unique<QtFileDialogs>(*windows_);
    manage_editor_file_services(*handle_, *file_dialogs_);
    handle_->states().manage(std::shared_ptr<backup::DocumentPrinter>(std::make_shared<QtDocumentPrinter>()));
    manage_rich_clipboard(*handle_);
    // The last argument defers work: a zero timer on the application object runs it from the event
    // loop, after the current call has returned.
    framework_ = std::make_unique<FrameworkCommands>(
        *handle_, *windows_, *events_, *file_dialogs_,
        [](std::function<void()> work) { QTimer::singleShot(0, qApp, std::move(work)); });
    // Set before any window is created, since a page may call through the bridge as soon as it
    // loads. These are raw pointers too, so the windows go before the dispatcher and the framework
    // commands in `shut_down`.
    windows_->set_bridge_services(
        {.dispatcher = dispatcher_.get(), .framework = framework_.get(), .reply_bodies = context_->reply_bodies});

    // The declared windows exist before the set-up step, which prepares the main one.
    if (auto main = windows_->create(context_->main_window); !main) {
        return std::unexpected(std::vector<std::string>{
            fmt::format("the window {} could not be created", context_->main_window.label), main.error()});
    }
    set_up_services_ = std::make_unique<QtSetUpServices>(*handle_, *windows_, *journal_, tray_, recording_, *pool_,
                                                          privacy_);
    // On failure the parts made so far stay in place until the destructor shuts them down.
    if (auto ready = shell::run_set_up(*set_up_services_, *handle_, flags); !ready)
        return std::unexpected(std::vector<std::string>{std::move(ready.error())});
    register_calendar_desktop();
    return {};
}

// A failure to open the X11 window system is not fatal: it is written to stderr and the program
// goes on without that state, so users of `platform::WindowSystem` must expect to find none. The
// dock state and the auxiliary windows are registered in each case.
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
    install_format_surface_popups(*handle_, *windows_);
}

void QtApplicationBuilder::register_calendar_desktop() {
    auto calendar = handle_->states().get<windows::CalendarWindowState>();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || !calendar)
        return;
    // Kept as a member because the layer opened on it works through a reference.
    calendar_surface_ = std::make_unique<QtCalendarSurface>(*windows_);
    auto layer = platform::linux_x11::X11DesktopLayer::open(*calendar_surface_);
    if (!layer) {
        std::fprintf(stderr, "%s\n", layer.error().c_str());
        return;
    }
    // The folder is looked up at each call, so one registered later is still found. The raw handle
    // pointer is good for as long as this state lives: `shut_down` releases the state before it
    // drops the handle.
    handle_->states().manage(std::make_shared<windows::CalendarDesktop>(
        *handle_, std::shared_ptr<platform::DesktopLayer>(std::move(*layer)), calendar,
        [handle = handle_.get()]() -> std::optional<std::filesystem::path> {
            if (auto folder = handle->states().get<commands::AppDataFolder>())
                return folder->path;
            return std::nullopt;
        }));
}

int QtApplicationBuilder::run_event_loop() {
    // The session's end (SIGTERM) goes through the page, which saves first, within a short bound.
    const TerminationSignals signals_to_quit([this] { return shell::on_termination_signal(*handle_); });
    const int code = QApplication::exec();
    // These steps need the handle and the lifecycle host, so they come before `shut_down`.
    shell::on_event_loop_ended(*handle_);
    lifecycle_host_->stop();
    // The icon is shared with other owners, so dropping this pointer need not end it; it is
    // removed explicitly.
    if (tray_)
        tray_->remove();
    shut_down();
    return code;
}

// The order goes from activity to objects: stop what starts new work, free and join the pool,
// release the states that refer to windows, then drop the windows, the services and the profile.
// The guards are needed because `build` may have stopped at any step.
void QtApplicationBuilder::shut_down() {
    if (prewarm_)
        prewarm_->stop();
    // Tasks may still wait for the main thread: release them before joining the pool.
    if (handle_)
        handle_->stop_main_thread_work();
    // A request to a server that does not answer would hold the pool for its whole time limit.
    net::end_exchanges_in_flight();
    // From here no pool task runs, so the states and windows below can go without one using them.
    pool_.reset();
    if (set_up_services_)
        set_up_services_->stop();
    if (handle_) {
        handle_->states().release<platform::TrayControl>();
        // Its pages go while the web engine still runs, and outside the registry's lock: the engine
        // may serve pending calls while a profile goes, and those look states up.
        {
            // This second share keeps the printer alive through `release`, which then only removes
            // the entry. The printer itself is destroyed at the closing brace.
            auto printer = handle_->states().get<backup::DocumentPrinter>();
            handle_->states().release<backup::DocumentPrinter>();
        }
        // Its timers refer to the docking states and the windows: it goes before them.
        handle_->states().release<platform::WindowSystem>();
        handle_->states().release<windows::CalendarDesktop>();
        release_auxiliary_windows(*handle_, *windows_);
    }
    tray_.reset();
    windows_.reset();
    // Windows destroyed during the run wait for the event loop to delete them; their pages go first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Users go before what they were given: the framework commands before the file dialogs, the
    // dispatcher before the second route, and all of them before the handle, which in turn refers
    // to the event hub.
    framework_.reset();
    file_dialogs_.reset();
    dispatcher_.reset();
    second_route_.reset();
    set_up_services_.reset();
    handle_.reset();
    events_.reset();
    // Last, because a Qt WebEngine profile must outlive the pages that use it.
    profile_.reset();
}

}  // namespace quorvelle::app
