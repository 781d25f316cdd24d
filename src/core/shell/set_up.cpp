/*
 * Brings the program from prepared data to a ready main window, in one fixed sequence.
 * `run_set_up` first settles whether the window starts hidden, then replaces the store from the
 * preparation with a locked context and registers the shared states. The lifecycle and the window
 * policy are created before the watchdog and the window preparation that receive them. Later steps
 * rely on what earlier ones registered, so moving a line can hand an owner a state that does not
 * exist yet. The first failing step returns its error and skips the rest.
 */
#include "shell/set_up.h"

#include <chrono>
#include <filesystem>

#include <fmt/core.h>

#include "backup/pending_backup.h"
#include "commands/app_state.h"
#include "commands/data_home_commands.h"
#include "commands/startup_state_commands.h"
#include "notes/editor_files.h"
#include "privacy/privacy_layer.h"
#include "recording/recording_service.h"
#include "shell/diagnostics_log.h"
#include "store/storage.h"
#include "updates/update_download.h"
#include "util/result.h"
#include "windows/calendar_window.h"
#include "windows/presentation.h"

namespace quorvelle::shell {

namespace {

constexpr std::string_view kLockedContextText = "无法初始化锁定数据上下文：{}";

// Direct appends for commands, to the data folder of the moment (a data-home move replaces it).
class DataFolderDiagnostics final : public commands::Diagnostics {
  public:
    explicit DataFolderDiagnostics(std::weak_ptr<const commands::AppState> state)
        : state_(std::move(state)) {}

    // The folder is asked for at each event, so events after a data-home move land in the new one.
    // The weak pointer keeps this object from holding the application state alive; once that state
    // is gone, events are dropped silently.
    void log_event(std::string_view name, const nlohmann::json& context) override {
        if (auto state = state_.lock())
            append_diagnostic_event(state->current_data_dir(), name, context);
    }

  private:
    std::weak_ptr<const commands::AppState> state_;
};

template <class T>
std::shared_ptr<T> register_new(commands::StateRegistry& states) {
    auto state = std::make_shared<T>();
    states.manage(state);
    return state;
}

// Fills the policy before anyone else can see it, so no lock is taken. Both collapse fields start
// from the same setting, and login is required at every start.
std::shared_ptr<windows::WindowPolicy> start_window_policy(const StartupSettings& settings) {
    auto policy = std::make_shared<windows::WindowPolicy>();
    policy->expanded_width = settings.expanded_width;
    policy->enabled = settings.auto_collapse;
    policy->auto_collapse_preference = settings.auto_collapse;
    policy->always_on_top = settings.always_on_top;
    policy->login_required = true;
    return policy;
}

Result<> prepare_main_window(SetUpServices& services, commands::AppHandle& app,
                             const std::shared_ptr<Lifecycle>& lifecycle,
                             const std::shared_ptr<windows::WindowPolicy>& policy, bool hidden) {
    platform::WindowHost& host = app.windows();
    // Without a main window there is nothing to prepare, and that counts as success.
    if (!host.exists(windows::kMainLabel))
        return {};
    if (auto placed = windows::prepare_main_after_login(host, kLoginPanelWidth, kLoginPanelHeight); !placed)
        return placed;
    services.disable_browser_accelerators();
    services.watch_webview_process(lifecycle);
    if (hidden) {
        {
            // The policy is already registered as shared state, so the write needs its mutex. The
            // lock ends before the hide call, and the flag is set by the time the window
            // disappears.
            std::lock_guard lock(policy->mutex);
            policy->hidden_at_start = true;
        }
        if (auto done = host.hide(windows::kMainLabel); !done)
            return done;
    }
    services.remember_main_ui_thread();
    if (auto hooked = services.install_main_window_hooks(); !hooked)
        return hooked;
    services.restore_offscreen_tab(*policy);
    services.start_edge_docking(policy);
    return {};
}

}  // namespace

// With the tray setting on, an autostart launch starts hidden; the same launch right after an
// install, or with a forced reveal, shows the window, and so does a start by hand.
bool starts_hidden(const LaunchFlags& flags, bool start_hidden_to_tray, bool force_reveal) {
    return start_hidden_to_tray && flags.autostart && !force_reveal && !flags.post_install;
}

Result<> run_set_up(SetUpServices& services, commands::AppHandle& app, const LaunchFlags& flags) {
    auto data = services.prepare_data();
    if (!data)
        return std::unexpected(std::move(data.error()));

    commands::StateRegistry& states = app.states();
    const bool force_reveal = take_force_reveal(data->data_home, flags.post_install);
    const bool hidden = starts_hidden(flags, data->settings.start_hidden_to_tray, force_reveal);
    states.manage(std::make_shared<commands::StartupRevealState>(force_reveal));
    // This is wider than `hidden`: an autostart with the tray setting off shows the window but
    // still counts as an autostart presentation.
    states.manage(std::make_shared<commands::StartPresentationState>(
        commands::StartPresentationState{.autostart_presentation = flags.autostart && !force_reveal}));

    if (data->store)
        store::drop_store(std::move(*data->store));
    // Moving the store out leaves the optional engaged with a moved-from value; the reset empties
    // it before the locked context is opened.
    data->store.reset();
    // No account data space is open at start: the slot holds the locked context, so data commands
    // answer "ACCOUNT_DATA_LOCKED: …" until the web side opens the signed-in account's space.
    auto app_state = std::make_shared<commands::AppState>(services.privacy_layer(),
                                                          data->data_home);
    if (auto locked = commands::reopen_store(*app_state, services.journal()); !locked)
        return std::unexpected(fmt::format(fmt::runtime(kLockedContextText), locked.error()));
    states.manage(app_state);
    states.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{data->app_data}));
    states.manage(std::make_shared<commands::StartupHealthState>(commands::StartupHealthState{data->health}));
    register_new<backup::Pending>(states);
    register_new<windows::NoteWindows>(states);
    register_new<notes::ImagePicks>(states);
    // Copies handed to other programs by an earlier run that was killed before it could remove them.
    std::error_code no_temp;
    // If the system names no temporary folder the sweep is skipped and the start goes on.
    if (const auto temp = std::filesystem::temp_directory_path(no_temp); !no_temp)
        notes::sweep_opened_copies(temp);
    register_new<notes::OpenedCopies>(states);
    register_new<updates::UpdateDownloadState>(states);
    states.manage(services.tray());

    // This queue writes to the folder current at this moment and serves the lifecycle, while the
    // object registered below for commands looks the folder up for each event.
    auto queued = services.start_diagnostics_writer(app_state->current_data_dir());
    auto lifecycle = std::make_shared<Lifecycle>(queued, std::chrono::steady_clock::now());
    states.manage(lifecycle);
    // The cast registers the object as the `Diagnostics` interface instead of its concrete class.
    states.manage(std::shared_ptr<commands::Diagnostics>(std::make_shared<DataFolderDiagnostics>(app_state)));
    states.manage(services.recording());
    auto policy = start_window_policy(data->settings);
    states.manage(policy);
    register_new<windows::CalendarPopupFocus>(states);
    register_new<windows::CalendarWindowState>(states);

    services.ensure_tray_registered();
    services.start_watchdog(lifecycle);
    services.start_privacy_thread();
    // By now the tray, the watchdog and the privacy thread have been started, so a shortcut
    // failure returns with them running.
    auto shortcuts = services.load_shortcuts();
    if (!shortcuts)
        return std::unexpected(std::move(shortcuts.error()));
    states.manage(*shortcuts);

    return prepare_main_window(services, app, lifecycle, policy, hidden);
}

}  // namespace quorvelle::shell
