#include "app/set_up_services.h"

#include <QWebEnginePage>

#include <fmt/core.h>

#include "commands/app_state.h"
#include "platform/linux/toast_identity_entries_linux.h"
#include "store/data_home_paths.h"
#include "util/result.h"
#include "windows/dock_geometry.h"
#include "windows/presentation.h"
#include "windows/window_policy.h"

namespace quorvelle::app {

namespace {

// The name the desktop shows beside the program's notifications.
constexpr std::string_view kNotificationDisplayName = "Quorvelle提醒";
// The page's process ended: the one process-failure kind Qt WebEngine reports.
constexpr int kRenderProcessExited = 1;

}  // namespace

QtSetUpServices::QtSetUpServices(ApplicationHandle& handle, WindowManager& windows,
                                 const migration::RestoreJournal& journal, std::shared_ptr<TrayIcon> tray,
                                 std::shared_ptr<recording::RecordingService> recording)
    : handle_(handle),
      windows_(windows),
      journal_(journal),
      tray_(std::move(tray)),
      recording_(std::move(recording)),
      environment_(store::process_environment()) {}

QtSetUpServices::~QtSetUpServices() {
    stop();
}

void QtSetUpServices::stop() {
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
    inputs.register_toast_identity = [this, config_home, executable]() -> Result<> {
        if (!executable)
            return std::unexpected(executable.error());
        platform::XdgToastIdentityEntries entries(store::xdg_data_home(environment_), config_home);
        if (auto registered = entries.register_identity(kNotificationDisplayName, executable->string());
            !registered)
            return std::unexpected(fmt::format("注册 AppUserModelID 失败：{}", registered.error()));
        return {};
    };
    // The older JSON data folders are imported once the transfer code that reads them is in the program.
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
            shell::append_diagnostic_event(current ? commands::current_data_dir(*current) : data_folder,
                                           record.event, record.context);
        });
    return std::make_shared<shell::QueuedDiagnostics>(std::move(channel.sender));
}

void QtSetUpServices::ensure_tray_registered() {
    // Without a tray host on the desktop Qt keeps the icon hidden; the start goes on either way.
    tray_->tray().show();
}

void QtSetUpServices::start_watchdog(std::shared_ptr<shell::Lifecycle>) {
    // The watchdog joins with the quit conversation it watches; until then there is nothing to watch.
}

void QtSetUpServices::start_privacy_thread() {
    // Protected notes cannot be sealed yet, so there is no idle lock to enforce.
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
        handle_.run_on_main([this] {
            platform::WindowHost& host = handle_.windows();
            if (host.show(windows::kMainLabel))
                (void)host.set_focus(windows::kMainLabel);
        });
    } else if (action == 2 && !pressed) {
        handle_.run_on_main(
            [this] { handle_.emit_to(windows::kMainLabel, "toggle-quick-recording", nullptr); });
    }
    // The quick-add window (action 1) opens once it exists in the program.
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
    // The panel's native hooks come with the edge docking.
    return {};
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

void QtSetUpServices::start_edge_docking(std::shared_ptr<windows::WindowPolicy>) {
    // The edge-docking thread joins with the docking commands.
}

}  // namespace quorvelle::app
