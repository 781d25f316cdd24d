#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "migration/restore_journal.h"
#include "recording/recording_service.h"
#include "shell/app_run.h"
#include "commands/diagnostics.h"
#include "shell/lifecycle.h"
#include "shell/shortcut_settings.h"
#include "shell/startup_data_home.h"
#include "platform/tray_control.h"
#include "privacy/privacy_layer.h"
#include "util/result.h"
#include "windows/shared_window_states.h"

namespace quorvelle::shell {

inline constexpr int kLoginPanelWidth = 460;
inline constexpr int kLoginPanelHeight = 680;

// The owners the set-up step starts, each behind its own call; the desktop framework implements them.
// Every call runs on the main thread, in the order of `run_set_up`.
class SetUpServices {
  public:
    virtual ~SetUpServices() = default;

    // The start-up data steps (toast identity, data home, markers, health check, older data, settings,
    // start with the desktop); the failure is the set-up's text.
    [[nodiscard]] virtual Result<StartupData> prepare_data() = 0;
    [[nodiscard]] virtual const migration::RestoreJournal& journal() const = 0;
    // The privacy lock every store runs with: the one that seals for this user.
    [[nodiscard]] virtual std::shared_ptr<privacy::PrivacyLayer> privacy_layer() = 0;
    // The tray icon's and the recorder's states, made before the command table that uses them and
    // registered in their places in the order.
    [[nodiscard]] virtual std::shared_ptr<platform::TrayControl> tray() = 0;
    [[nodiscard]] virtual std::shared_ptr<recording::RecordingService> recording() = 0;
    // Starts the writer thread over a queue of 64 for `data_folder`; gives the queue's sending end.
    [[nodiscard]] virtual std::shared_ptr<commands::Diagnostics> start_diagnostics_writer(
        const std::filesystem::path& data_folder) = 0;
    // Puts the tray icon up (forced); a failure is ignored.
    virtual void ensure_tray_registered() = 0;
    virtual void start_watchdog(std::shared_ptr<Lifecycle> lifecycle) = 0;
    virtual void start_privacy_thread() = 0;
    // The global shortcuts read and registered; fails when they cannot be normalised.
    [[nodiscard]] virtual Result<std::shared_ptr<ShortcutSettingsState>> load_shortcuts() = 0;

    // The main window's native preparation, in this order.
    virtual void disable_browser_accelerators() = 0;
    // Logs "window.webview_process_failed" through the lifecycle's queue and marks the UI closed when
    // the page's process exits.
    virtual void watch_webview_process(std::shared_ptr<Lifecycle> lifecycle) = 0;
    virtual void remember_main_ui_thread() = 0;
    [[nodiscard]] virtual Result<> install_main_window_hooks() = 0;
    virtual void restore_offscreen_tab(windows::WindowPolicy& policy) = 0;
    virtual void start_edge_docking(std::shared_ptr<windows::WindowPolicy> policy) = 0;
};

// The set-up step: prepares the data, decides the hidden start, registers every shared state in its
// order, starts the owners' threads and prepares the main window. Nothing done before a failure is
// undone; the caller shows the text and ends the start.
[[nodiscard]] Result<> run_set_up(SetUpServices& services, commands::AppHandle& app,
                                  const LaunchFlags& flags);

// Whether the main window starts hidden: only an autostart launch with `startHiddenToTray`, never when
// the reveal is forced.
[[nodiscard]] bool starts_hidden(const LaunchFlags& flags, bool start_hidden_to_tray, bool force_reveal);

}  // namespace quorvelle::shell
