#include "app/set_up_services.h"

#include <QTimer>
#include <QWebEnginePage>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app_config/application_context.h"
#include "commands/app_state.h"
#include "platform/linux/desktop_notifications_linux.h"
#include "platform/linux/toast_identity_entries_linux.h"
#include "platform/linux/x11_input_idle.h"
#include "snapshot/privacy_idle.h"
#include "snapshot/protected_reminders.h"
#include "shell/app_lifecycle.h"
#include "shell/system_notifications.h"
#include "shell/watchdog.h"
#include "platform/linux/x11_window_system.h"
#include "store/data_home_paths.h"
#include "util/result.h"
#include "windows/dock_geometry.h"
#include "windows/presentation.h"
#include "windows/quick_add_window.h"
#include "windows/window_policy.h"

namespace quorvelle::app {

namespace {

// The page's process ended: the one process-failure kind Qt WebEngine reports.
constexpr int kRenderProcessExited = 1;

// How often the privacy thread runs the idle rule and looks at the protected reminders.
constexpr std::chrono::milliseconds kPrivacyTick{250};

std::optional<std::uint32_t> tick_of(const std::shared_ptr<platform::InputIdle>& idle) {
    return idle ? idle->last_input_tick() : std::nullopt;
}

// The lock on a session lock, log-off or suspend: every open note locks at once.
class SessionPrivacyEngagement final : public platform::PrivacyEngagement {
  public:
    SessionPrivacyEngagement(commands::AppHandle& app, std::shared_ptr<platform::InputIdle> idle)
        : app_(app), idle_(std::move(idle)) {}

    void engage_for_session_change() override {
        auto state = app_.states().get<commands::AppState>();
        if (!state) {
            privacy::force_privacy_lock();
            return;
        }
        snapshot::engage_privacy_on_session_change(app_, *state, tick_of(idle_), std::chrono::steady_clock::now());
    }

  private:
    commands::AppHandle& app_;
    std::shared_ptr<platform::InputIdle> idle_;
};

}  // namespace

QtSetUpServices::QtSetUpServices(ApplicationHandle& handle, WindowManager& windows,
                                 const migration::RestoreJournal& journal, std::shared_ptr<TrayIcon> tray,
                                 std::shared_ptr<recording::RecordingService> recording, util::TaskPool& pool,
                                 std::shared_ptr<privacy::PrivacyLayer> privacy)
    : privacy_(std::move(privacy)),
      handle_(handle),
      windows_(windows),
      journal_(journal),
      tray_(std::move(tray)),
      recording_(std::move(recording)),
      pool_(pool),
      environment_(store::process_environment()) {}

QtSetUpServices::~QtSetUpServices() {
    stop();
}

void QtSetUpServices::stop() {
    // Joined first: its checks use the store, the window policy and the windows.
    if (privacy_thread_.joinable()) {
        privacy_thread_.request_stop();
        privacy_thread_.join();
    }
    if (watchdog_.joinable()) {
        watchdog_.request_stop();
        watchdog_.join();
    }
    if (edge_poller_.joinable()) {
        edge_poller_.request_stop();
        edge_poller_.join();
    }
    edge_.reset();
    drag_poll_.reset();
    session_.reset();
    hooks_.reset();
    shortcuts_.reset();
    // What was queued before the end is still written.
    writer_.reset();
}

Result<shell::StartupData> QtSetUpServices::prepare_data() {
    auto executable = platform::autostart_exe_path();
    const auto config_home = store::xdg_config_home(environment_);
    autostart_.emplace(config_home, executable);
    shell::StartupInputs inputs{.environment = environment_, .journal = journal_};
    inputs.append_event = [](const std::filesystem::path& folder, std::string_view event,
                             const nlohmann::json& context) {
        shell::append_diagnostic_event(folder, event, context);
    };
    auto identity_entries =
        std::make_shared<platform::XdgToastIdentityEntries>(store::xdg_data_home(environment_), config_home);
    const std::string identity = app_config::identity().identifier;
    inputs.register_toast_identity = [identity, identity_entries, executable]() -> Result<> {
        if (!executable)
            return std::unexpected(executable.error());
        return shell::register_app_user_model_id(identity, *identity_entries, *executable);
    };
    // Every notification registers the identity again, as the set-up did.
    handle_.states().manage(std::make_shared<shell::NotificationSender>(shell::NotificationSender{
        .identity = identity,
        .entries = executable ? identity_entries : nullptr,
        .executable = executable ? *executable : std::filesystem::path(),
        .notifications = std::make_shared<platform::linux_x11::DbusDesktopNotifications>()}));
    handle_.states().manage(std::make_shared<shell::DesktopReadiness>(
        std::make_shared<platform::linux_x11::DbusDesktopSessionProbe>(),
        [](std::string_view text) { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); }));
    if (privacy_) {
        legacy_.emplace(*privacy_);
        inputs.legacy = &*legacy_;
        std::error_code error;
        const auto working = std::filesystem::current_path(error);
        inputs.legacy_candidates = shell::program_legacy_data_candidates(
            executable ? std::optional(*executable) : std::nullopt,
            error ? std::nullopt : std::optional(working));
    }
    inputs.autostart = &*autostart_;
    return shell::prepare_startup_data(inputs);
}

std::shared_ptr<commands::Diagnostics> QtSetUpServices::start_diagnostics_writer(
    const std::filesystem::path& data_folder) {
    auto channel = shell::open_diagnostics_queue();
    // A data-home move replaces the folder while the writer runs: each record goes to the data home of
    // its moment, never back into a discarded one.
    std::weak_ptr<const commands::AppState> state = handle_.states().get<commands::AppState>();
    writer_ = std::make_unique<shell::DiagnosticsWriter>(
        std::move(channel.receiver), [state, data_folder](const shell::DiagnosticRecord& record) {
            const auto current = state.lock();
            shell::append_diagnostic_event(current ? current->current_data_dir() : data_folder,
                                           record.event, record.context);
        });
    return std::make_shared<shell::QueuedDiagnostics>(std::move(channel.sender));
}

void QtSetUpServices::ensure_tray_registered() {
    tray_->set_lifecycle(handle_.states().get<shell::Lifecycle>());
    // Without a tray host on the desktop the start goes on; hiding to the tray then refuses.
    (void)tray_->ensure_tray_registered(true);
}

void QtSetUpServices::start_watchdog(std::shared_ptr<shell::Lifecycle> lifecycle) {
    try {
        watchdog_ = std::jthread([this, lifecycle](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            shell::native_queue_watchdog(handle_, lifecycle, [&](std::chrono::milliseconds period) {
                std::unique_lock lock(mutex);
                return !wake.wait_for(lock, stop, period, [] { return false; }) && !stop.stop_requested();
            });
        });
    } catch (const std::system_error&) {
        // Without the thread the program runs unwatched.
    }
}

void QtSetUpServices::start_privacy_thread() {
    if (!input_idle_)
        input_idle_ = platform::linux_x11::X11InputIdle::open();
    std::weak_ptr<commands::AppState> weak = handle_.states().get<commands::AppState>();
    try {
        privacy_thread_ = std::jthread([this, weak, idle = input_idle_](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            snapshot::ProtectedReminderScan reminders(
                [this]() -> Result<bool> {
                    auto readiness = handle_.states().get<shell::DesktopReadiness>();
                    return readiness ? readiness->desktop_ready() : Result<bool>(true);
                },
                [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
            while (!stop.stop_requested()) {
                {
                    std::unique_lock lock(mutex);
                    if (wake.wait_for(lock, stop, kPrivacyTick, [] { return false; }) || stop.stop_requested())
                        return;
                }
                auto state = weak.lock();
                if (!state)
                    return;
                (void)snapshot::check_privacy_idle(handle_, *state, tick_of(idle), std::chrono::steady_clock::now());
                // A failed scan is tried again at a later tick; nothing of it was sent.
                (void)reminders.run(handle_, *state, std::chrono::system_clock::now(), std::chrono::steady_clock::now());
            }
        });
    } catch (const std::system_error&) {
        std::fprintf(stderr, "无法启动隐私锁线程：闲置后不会自动锁定\n");
    }
}

Result<std::shared_ptr<shell::ShortcutSettingsState>> QtSetUpServices::load_shortcuts() {
    auto file = shell::shortcut_settings_path(environment_);
    if (!file)
        return std::unexpected(std::string("无法确定快捷键设置目录：HOME 未设置"));
    shortcuts_ = std::make_unique<platform::X11GlobalShortcuts>(
        [this](int action, bool pressed) { on_shortcut(action, pressed); });
    return shell::load_shortcut_settings_at_set_up(*file, *shortcuts_);
}

void QtSetUpServices::on_shortcut(int action, bool pressed) {
    // Called on the facility's thread.
    if (action == 0 && pressed) {
        handle_.run_on_main([this] { shell::request_surface_activation(handle_, std::nullopt); });
    } else if (action == 1 && pressed) {
        // Through the main thread: once the event loop has ended, nothing reaches the pool any more.
        handle_.run_on_main([this] { windows::open_quick_add_async(handle_, pool_); });
    } else if (action == 2 && !pressed) {
        handle_.run_on_main(
            [this] { handle_.emit_to(windows::kMainLabel, "toggle-quick-recording", nullptr); });
    }
}

void QtSetUpServices::disable_browser_accelerators() {
    // Qt WebEngine's view binds no browser accelerator keys of its own.
}

void QtSetUpServices::watch_webview_process(std::shared_ptr<shell::Lifecycle> lifecycle) {
    WebWindow* main = windows_.find(windows::kMainLabel);
    if (main == nullptr)
        return;
    QObject::connect(&main->page(), &QWebEnginePage::renderProcessTerminated, &main->page(),
                     [lifecycle](QWebEnginePage::RenderProcessTerminationStatus, int) {
                         lifecycle->diagnostics->log_event("window.webview_process_failed",
                                                           {{"kind", kRenderProcessExited}});
                         lifecycle->ui_closed = true;
                     });
}

void QtSetUpServices::remember_main_ui_thread() {
    // Every window lives on the main thread here; the desktop check reads the session, not a thread.
}

Result<> QtSetUpServices::install_main_window_hooks() {
    auto desktop = handle_.states().get<platform::WindowSystem>();
    auto policy = handle_.states().get<windows::WindowPolicy>();
    auto dock = handle_.states().get<windows::DockState>();
    WebWindow* main = windows_.find(windows::kMainLabel);
    if (!desktop || !policy || !dock || main == nullptr)
        return {};
    if (!input_idle_)
        input_idle_ = platform::linux_x11::X11InputIdle::open();
    hooks_ = std::make_unique<windows::MainWindowHooks>(
        handle_, windows::Docking{*desktop, *policy, *dock},
        std::make_shared<SessionPrivacyEngagement>(handle_, input_idle_));
    main->system_drag_started = [this] { follow_system_drag(); };
    QObject::connect(main, &QObject::destroyed, [this] {
        if (hooks_)
            hooks_->destroyed();
    });
    if (auto* x11 = dynamic_cast<platform::linux_x11::X11WindowSystem*>(desktop.get())) {
        using Change = platform::linux_x11::X11WindowSystem::RootChange;
        x11->watch_root([this, desktop](Change change) {
            if (hooks_)
                hooks_->shell_window_event(change == Change::ActiveWindow ? desktop->foreground() : std::nullopt);
        });
    }
    session_ = std::make_unique<platform::linux_x11::LogindSessionWatcher>([this](platform::SessionEvent event) {
        if (hooks_)
            hooks_->session_event(event);
    });
    if (!session_->connected())
        std::fprintf(stderr, "无法连接 logind：会话锁定与休眠不会触发隐私锁\n");
    return {};
}

void QtSetUpServices::follow_system_drag() {
    auto desktop = handle_.states().get<platform::WindowSystem>();
    if (!hooks_ || !desktop)
        return;
    hooks_->move_size_started();
    drag_poll_ = std::make_unique<QTimer>();
    auto last = std::make_shared<std::optional<platform::PixelRect>>();
    auto still = std::make_shared<int>(0);
    QObject::connect(drag_poll_.get(), &QTimer::timeout, [this, desktop, last, still] {
        hooks_->moving();
        auto rect = desktop->window_rect(windows::kMainLabel);
        const std::optional<platform::PixelRect> now = rect ? std::optional(*rect) : std::nullopt;
        *still = now == *last ? *still + 1 : 0;
        *last = now;
        // The last ConfigureNotify has come when the window keeps still for three polls.
        if (desktop->buttons().left || *still < 3)
            return;
        drag_poll_->stop();
        hooks_->move_size_ended();
    });
    drag_poll_->start(15);
}

void QtSetUpServices::restore_offscreen_tab(windows::WindowPolicy& policy) {
    auto desktop = handle_.states().get<platform::WindowSystem>();
    auto dock = handle_.states().get<windows::DockState>();
    if (!desktop || !dock || !desktop->exists(windows::kMainLabel))
        return;
    // At start the panel keeps its visibility: a hidden start stays hidden.
    windows::restore_offscreen_tab({*desktop, policy, *dock}, windows::kMainLabel, windows::placement_of(policy),
                                   policy.always_on_top, false);
}

void QtSetUpServices::start_edge_docking(std::shared_ptr<windows::WindowPolicy> policy) {
    auto desktop = handle_.states().get<platform::WindowSystem>();
    auto dock = handle_.states().get<windows::DockState>();
    if (!desktop || !dock || !policy)
        return;
    edge_ = std::make_shared<windows::EdgeDocking>(handle_, windows::Docking{*desktop, *policy, *dock});
    std::weak_ptr<windows::EdgeDocking> edge = edge_;
    edge_poller_ = std::jthread([this, edge](std::stop_token stop) {
        const windows::EdgeDocking::Post post = [this, edge](std::function<void()> tick) {
            handle_.run_on_main([edge, tick = std::move(tick)] {
                if (auto alive = edge.lock())
                    tick();
            });
            return true;
        };
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(windows::kEdgePollPeriodMs));
            if (auto alive = edge.lock())
                alive->round(post);
        }
    });
}

}  // namespace quorvelle::app
