#pragma once

#include <memory>
#include <optional>

#include <QWebEngineProfile>

#include "app/application_handle.h"
#include "app/context.h"
#include "app/dialogs.h"
#include "app/event_hub.h"
#include "app/framework_commands.h"
#include "app/lifecycle_host.h"
#include "app/single_instance.h"
#include "app/webview_prewarm.h"
#include "app/set_up_services.h"
#include "app/tray.h"
#include "app/web_profile.h"
#include "app/window_manager.h"
#include "app/x11_window_directory.h"
#include "account/signed_in_account.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "notes/sealing_privacy_layer.h"
#include "store/data_home_paths.h"
#include "store/sealed_restore_journal.h"
#include "platform/linux/autostart_linux.h"
#include "platform/linux/boottime_clock.h"
#include "platform/linux/ffmpeg_transcoder.h"
#include "platform/linux/pulse_capture.h"
#include "platform/linux/credential_store_linux.h"
#include "platform/linux/file_manager_linux.h"
#include "platform/processes.h"
#include "recording/recording_service.h"
#include "shell/app_run.h"
#include "shell/embedded_assets.h"
#include "util/task_pool.h"
#include "app/second_route.h"
#include "windows/account_windows.h"

namespace quorvelle::app {
class QtCalendarSurface;

// Assembles the application on the framework: context, profile, windows, dispatcher, tray. Built and
// run on the main thread, with the QApplication made before `build`.
class QtApplicationBuilder final : public shell::ApplicationBuilder {
  public:
    QtApplicationBuilder(platform::Processes& processes, shell::EmbeddedFrontEnd front_end);
    ~QtApplicationBuilder() override;

    // The context is made on a thread with an 8 MiB stack; when that fails the process ends with 101.
    std::expected<void, std::vector<std::string>> build(const shell::LaunchFlags& flags) override;
    int run_event_loop() override;

    [[nodiscard]] WindowManager* windows() { return windows_.get(); }
    [[nodiscard]] ApplicationHandle* handle() { return handle_.get(); }

  private:
    void shut_down();
    // The window system and the shared dock state the docking commands work on.
    void register_docking_states();
    // The calendar's desktop modes, over X11 only; after the set-up made the calendar's state.
    void register_calendar_desktop();

    platform::Processes& processes_;
    shell::EmbeddedFrontEnd front_end_;
    // The account's secrets; declared before the dispatcher, which holds it.
    platform::SecretServiceCredentialStore credentials_;
    // Seals private notes for this user; the stores, the picture commands and schemes share it.
    std::shared_ptr<notes::SealingPrivacyLayer> privacy_;
    // Every store opened during the run replays interrupted restores through it; sealed by `privacy_`.
    std::unique_ptr<store::SealedRestoreJournal> journal_;
    std::optional<ApplicationContext> context_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<EventHub> events_;
    std::unique_ptr<WindowManager> windows_;
    std::unique_ptr<ApplicationHandle> handle_;
    std::unique_ptr<AppWindowDirectory> window_directory_;
    std::unique_ptr<QtCalendarSurface> calendar_surface_;
    std::unique_ptr<util::TaskPool> pool_;
    std::unique_ptr<QtSecondRoute> second_route_;
    std::unique_ptr<commands::Dispatcher> dispatcher_;
    std::unique_ptr<QtFileDialogs> file_dialogs_;
    std::unique_ptr<FrameworkCommands> framework_;
    std::shared_ptr<TrayIcon> tray_;
    std::shared_ptr<recording::RecordingService> recording_;
    std::unique_ptr<recording::RecordingOperationsLock> recording_lock_;
    // Who is signed in; reads the stored session from `credentials_`.
    account::SignedInSession account_{credentials_};
    platform::XdgFileManager file_manager_;
    // This program's entry for start with the desktop, as the start-up renewal uses it too.
    platform::XdgAutostartRegistration autostart_{store::xdg_config_home(store::process_environment()),
                                                  platform::autostart_exe_path()};
    account::ApiOriginConfig api_;
    std::unique_ptr<windows::HostAccountWindows> account_windows_;
    std::unique_ptr<QtSetUpServices> set_up_services_;
    std::unique_ptr<SingleInstance> single_instance_;
    std::shared_ptr<QtLifecycleHost> lifecycle_host_;
    std::shared_ptr<QtWebviewPrewarm> prewarm_;
};

}  // namespace quorvelle::app
