#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "app/application_handle.h"
#include "app/tray.h"
#include "app/window_manager.h"
#include "legacy/legacy_import.h"
#include "migration/restore_journal.h"
#include "platform/linux/autostart_linux.h"
#include "platform/linux/logind_session_watcher.h"
#include "platform/linux/x11_global_shortcuts.h"
#include "platform/input_idle.h"
#include "recording/recording_service.h"
#include "shell/diagnostics_log.h"
#include "shell/set_up.h"
#include "store/data_home_paths.h"
#include "util/result.h"
#include "util/task_pool.h"
#include "windows/edge_docking.h"
#include "windows/main_window_hooks.h"

class QTimer;

namespace quorvelle::app {

// The owners the set-up step starts, as this program has them on the desktop. Owns the threads it
// starts (the diagnostics writer, the global shortcuts); `stop` ends them, before the windows go.
class QtSetUpServices final : public shell::SetUpServices {
  public:
    QtSetUpServices(ApplicationHandle& handle, WindowManager& windows,
                    const migration::RestoreJournal& journal, std::shared_ptr<TrayIcon> tray,
                    std::shared_ptr<recording::RecordingService> recording, util::TaskPool& pool,
                    std::shared_ptr<privacy::PrivacyLayer> privacy);
    ~QtSetUpServices() override;

    void stop();

    Result<shell::StartupData> prepare_data() override;
    [[nodiscard]] const migration::RestoreJournal& journal() const override { return journal_; }
    std::shared_ptr<privacy::PrivacyLayer> privacy_layer() override { return privacy_; }
    std::shared_ptr<platform::TrayControl> tray() override { return tray_; }
    std::shared_ptr<recording::RecordingService> recording() override { return recording_; }
    std::shared_ptr<commands::Diagnostics> start_diagnostics_writer(
        const std::filesystem::path& data_folder) override;
    void ensure_tray_registered() override;
    void start_watchdog(std::shared_ptr<shell::Lifecycle> lifecycle) override;
    void start_privacy_thread() override;
    Result<std::shared_ptr<shell::ShortcutSettingsState>> load_shortcuts() override;
    void disable_browser_accelerators() override;
    void watch_webview_process(std::shared_ptr<shell::Lifecycle> lifecycle) override;
    void remember_main_ui_thread() override;
    Result<> install_main_window_hooks() override;
    void restore_offscreen_tab(windows::WindowPolicy& policy) override;
    void start_edge_docking(std::shared_ptr<windows::WindowPolicy> policy) override;

  private:
    std::shared_ptr<privacy::PrivacyLayer> privacy_;
    std::optional<legacy::FolderLegacyImporter> legacy_;
    void on_shortcut(int action, bool pressed);
    // Follows a move or resize the window manager runs: X11 tells no end of it, so the end is the
    // button's release once the window has stopped changing.
    void follow_system_drag();

    ApplicationHandle& handle_;
    WindowManager& windows_;
    const migration::RestoreJournal& journal_;
    std::shared_ptr<TrayIcon> tray_;
    std::shared_ptr<recording::RecordingService> recording_;
    // Runs the quick-add window's show, which waits for the main thread.
    util::TaskPool& pool_;
    // The one environment lookup of the set-up: data folders, desktop entries and the shortcut file.
    const store::EnvironmentLookup environment_;
    std::optional<platform::XdgAutostartRegistration> autostart_;
    std::unique_ptr<shell::DiagnosticsWriter> writer_;
    std::unique_ptr<platform::X11GlobalShortcuts> shortcuts_;
    std::unique_ptr<windows::MainWindowHooks> hooks_;
    std::unique_ptr<platform::linux_x11::LogindSessionWatcher> session_;
    std::unique_ptr<QTimer> drag_poll_;
    std::shared_ptr<windows::EdgeDocking> edge_;
    std::jthread edge_poller_;
    std::jthread watchdog_;
    // The system's last input, read by the privacy thread and by the lock on session changes.
    std::shared_ptr<platform::InputIdle> input_idle_;
    std::jthread privacy_thread_;
};

}  // namespace quorvelle::app
