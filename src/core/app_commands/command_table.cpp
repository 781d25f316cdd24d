/*
 * Builds the application's list of native commands by handing each command the services it needs,
 * then puts the list in catalogue order. Optional services decide which commands exist: autostart,
 * the recording lock and the session add theirs when present. One version string and one account
 * transport are made partway through and shared by the account, calendar, privacy and update
 * commands, so they must stay ahead of those uses. The restore command gets callbacks that look up
 * the shortcut state when they are called, not while the table is being built.
 */
#include "app_commands/command_table.h"

#include <algorithm>
#include <map>

#include "account/auth_commands.h"
#include "account/closed_profile_cleanup.h"
#include "account/feedback_environment.h"
#include "attachments/attachment_commands.h"
#include "attachments/editor_file_commands.h"
#include "attachments/profile_avatar_command.h"
#include "attachments/local_remark_commands.h"
#include "attachments/note_duplicate_command.h"
#include "attachments/rich_clipboard_commands.h"
#include "backup/backup_commands.h"
#include "backup/backup_creation.h"
#include "backup/backup_directory.h"
#include "backup/document_export.h"
#include "backup/export_files.h"
#include "backup/export_results.h"
#include "backup/readable_copy.h"
#include "backup/restore_command.h"
#include "backup/restore_history.h"
#include "account/auth_diagnostics.h"
#include "account/secrets.h"
#include "account/signed_in_account.h"
#include "calendar/caldav_client.h"
#include "calendar/account_sync.h"
#include "calendar/external_calendar_action.h"
#include "calendar/official_holidays.h"
#include "commands/account_data_claim_commands.h"
#include "commands/account_data_scope_command.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "commands/local_preferences.h"
#include "commands/startup_state_commands.h"
#include "app_config/application_context.h"
#include "legacy/legacy_import.h"
#include "recording/recording_commands.h"
#include "recording/recording_directory.h"
#include "recording/recording_files.h"
#include "shell/app_lifecycle.h"
#include "shell/autostart.h"
#include "shell/autostart_commands.h"
#include "shell/external_links.h"
#include "shell/shortcut_commands.h"
#include "shell/system_notifications.h"
#include "shell/tray_commands.h"
#include "shell/uninstaller.h"
#include "snapshot/load_snapshot.h"
#include "snapshot/private_note_flush.h"
#include "snapshot/privacy_commands.h"
#include "snapshot/privacy_reset.h"
#include "snapshot/save_snapshot.h"
#include "shell/update_handoff.h"
#include "transfer/transfer_commands.h"
#include "transfer/transfer_file.h"
#include "updates/installer_download.h"
#include "updates/release_commands.h"
#include "windows/dock_geometry.h"
#include "windows/app_tooltip.h"
#include "windows/calendar_window.h"
#include "windows/edge_docking.h"
#include "windows/edge_placement.h"
#include "windows/export_window.h"
#include "windows/format_surface.h"
#include "windows/image_preview.h"
#include "windows/interactive_region.h"
#include "windows/main_window_hooks.h"
#include "windows/note_windows.h"
#include "windows/presentation.h"
#include "windows/quick_add_window.h"
#include "windows/rail_width_preview.h"
#include "windows/settings_window.h"
#include "windows/todo_editor_window.h"
#include "windows/window_events.h"
#include "windows/window_policy.h"

namespace quorvelle::app_commands {

namespace {

// The restore reaches the shell's shortcuts and start with the desktop through these.
backup::RestoreServices restore_services(const CatalogueServices& services) {
    // Finds the shortcut state at the moment of the call and turns its absence into a text for the
    // user. The callbacks below capture this lambda by value, because it is a local that is gone
    // once the function returns.
    const auto shortcut_state = [](commands::AppHandle& app) -> Result<std::shared_ptr<shell::ShortcutSettingsState>> {
        auto state = app.states().get<shell::ShortcutSettingsState>();
        if (!state)
            return std::unexpected(std::string(shell::kShortcutSettingsUnavailable));
        return state;
    };
    // Needs a non-null `services.autostart`, which is dereferenced here; the caller checks it
    // first. Designated initialisers must follow the order in which RestoreServices declares its
    // fields, so a new entry has to go in at the matching place.
    return {
        .recording = services.account_data.recording,
        .account = services.account_data.account,
        .journal = services.account_data.journal,
        .autostart = *services.autostart,
        .read_shortcuts = [shortcut_state](commands::AppHandle& app) -> Result<backup::ShortcutMap> {
            auto state = shortcut_state(app);
            if (!state)
                return std::unexpected(std::move(state.error()));
            // Reads the settings but hands on the bindings alone. `settings` is a local copy of
            // the result, so its map can be moved out.
            auto settings = shell::read_shortcut_settings(**state);
            if (!settings)
                return std::unexpected(std::move(settings.error()));
            return std::move(settings->bindings);
        },
        .check_shortcuts = [](const backup::ShortcutMap& bindings) -> Result<> {
            // Normalisation serves purely as a test here: its error is passed on and the
            // normalised map is dropped. No application handle is involved, so this check can
            // reject bindings without touching the shortcut state.
            if (auto normalized = shell::normalize_shortcut_settings(bindings); !normalized)
                return std::unexpected(std::move(normalized.error()));
            return {};
        },
        .apply_shortcuts = [shortcut_state](commands::AppHandle& app, const backup::ShortcutMap& bindings) -> Result<> {
            // Looks the state up afresh instead of relying on an earlier read, since each callback
            // is a separate call and may be the first one made.
            auto state = shortcut_state(app);
            if (!state)
                return std::unexpected(std::move(state.error()));
            // Gets the bindings exactly as the caller passed them, not the normalised form from
            // the check above. On success the callback reports just that, without a value.
            if (auto set = shell::set_shortcut_settings(**state, app, bindings); !set)
                return std::unexpected(std::move(set.error()));
            // An empty Result<> means success; the error branch above has already returned.
            return {};
        },
        .set_autostart = [registration = services.autostart](const std::filesystem::path& app_data, bool enabled) {
            // `registration` is a copy of the pointer, not a reference into `services`, so the
            // callback does not depend on that struct still being there. The registration it
            // points to must still exist when the restore runs.
            return shell::set_autostart_guarded(app_data, enabled, *registration);
        },
    };
}

}  // namespace

// Describes which release this program accepts: its platform, architecture and version, and the
// hosts a download may come from. The result depends on the two arguments and the runtime facts,
// so the separate calls further down with the same arguments describe the same target.
updates::ReleaseTrust release_trust(const std::string& version, const account::ApiOriginConfig& api) {
    const account::RuntimeFacts facts = account::runtime_facts(version);
    updates::ReleaseTrust trust;
    trust.target.platform = facts.os;
    trust.target.arch = facts.debian_arch;
    trust.target.program_version = version;
    // `host` is a copy, which lets the loop change it and move it into the list while `api` stays
    // untouched. The order is domain, www, then API host. Equal names are not merged, so the list
    // has three entries even when two of the hosts are the same.
    for (std::string host : {api.domain_host, api.www_host, api.host}) {
        std::ranges::transform(host, host.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        trust.target.download_hosts.push_back(std::move(host));
    }
    return trust;
}

// Missing optional services shorten the table instead of failing. Without autostart five commands
// are left out, without a recording lock another five, and without a session one. Several commands
// keep references to services, as the session confirmation does, so the objects behind `services`
// must outlive the returned commands.
std::vector<commands::Command> command_table(const CatalogueServices& services) {
    // Only commands with a body; a body goes here once built, and the catalogue decides its position.
    std::vector<commands::Command> bodies;
    // Commands that need attachment protection are always given one: the service when it is set,
    // else the fallback from the notes module. Unlike the autostart and recording commands, they
    // therefore stay in the table when the service is missing.
    const notes::AttachmentProtection& protection =
        services.protection ? *services.protection : notes::unavailable_protection();
    // Takes the same process service as the installer command near the end of the table.
    bodies.push_back(shell::launch_installed_uninstaller_command(services.processes));
    bodies.push_back(shell::set_tray_attention_command());
    bodies.push_back(shell::show_os_notification_command());
    bodies.push_back(shell::reminder_desktop_ready_command());
    bodies.push_back(shell::exit_app_command());
    bodies.push_back(shell::confirm_unsaved_exit_command());
    bodies.push_back(shell::main_lifecycle_heartbeat_command());
    bodies.push_back(shell::acknowledge_main_activation_command());
    bodies.push_back(shell::cancel_native_quit_command());
    bodies.push_back(shell::main_lifecycle_problem_command());
    bodies.push_back(shell::recover_application_command());
    bodies.push_back(shell::cancel_install_handoff_command());
    bodies.push_back(shell::get_shortcut_settings_command());
    bodies.push_back(shell::set_shortcut_settings_command());
    bodies.push_back(shell::set_shortcut_recording_command());
    // These commands dereference the autostart registration while being built, so the check has to
    // enclose them. The migration export belongs here too, because it is also given the
    // registration.
    if (services.autostart != nullptr) {
        bodies.push_back(shell::autostart_enabled_command({*services.autostart}));
        bodies.push_back(shell::set_autostart_command({*services.autostart}));
        bodies.push_back(shell::initialize_autostart_command({*services.autostart}));
        bodies.push_back(backup::export_migration_backup_command(
            {protection,
             [](commands::AppHandle& app) -> Result<std::map<std::string, std::string>> {
                 // Runs when an export asks for the shortcuts, not while the table is built, so
                 // the shortcut state may be added to the application later. A missing state and a
                 // failed read both come back as an error, which keeps them distinct from an empty
                 // set of bindings.
                 auto shortcuts = app.states().get<shell::ShortcutSettingsState>();
                 if (!shortcuts)
                     return std::unexpected(std::string(shell::kShortcutSettingsUnavailable));
                 auto read = shell::read_shortcut_settings(*shortcuts);
                 if (!read)
                     return std::unexpected(std::move(read.error()));
                 return std::move(read->bindings);
             },
             *services.autostart}));
    }
    // Preparing, cancelling and inspecting a backup do not take the autostart registration, so
    // these three are present with or without it.
    bodies.push_back(backup::prepare_migration_backup_command());
    bodies.push_back(backup::cancel_migration_backup_command());
    bodies.push_back(backup::migration_backup_info_command());
    // The check guards the dereference inside restore_services. It is separate from the block
    // above, so a change to what the restore requires has to be made here as well.
    if (services.autostart != nullptr)
        bodies.push_back(backup::restore_migration_backup_command(restore_services(services)));
    bodies.push_back(backup::migration_backup_directory_command());
    // The same file manager service goes to the commands that open a folder or a result, here and
    // in the export, data directory and recording groups below.
    bodies.push_back(backup::open_migration_backup_directory_command(services.file_manager));
    bodies.push_back(backup::write_export_file_command());
    bodies.push_back(backup::write_text_export_command());
    bodies.push_back(backup::write_export_to_path_command());
    bodies.push_back(backup::check_export_notes_command());
    bodies.push_back(backup::write_document_export_command());
    bodies.push_back(backup::export_readable_data_command());
    bodies.push_back(backup::open_export_result_command(services.file_manager));
    bodies.push_back(backup::open_export_directory_command(services.file_manager));
    bodies.push_back(snapshot::load_snapshot_command());
    // Saving is given the protection while loading, the line before, is not. With the fallback in
    // place the save command is registered in either case.
    bodies.push_back(snapshot::save_snapshot_command(protection));
    bodies.push_back(snapshot::privacy_flush_private_notes_command());
    bodies.push_back(snapshot::privacy_status_command());
    bodies.push_back(snapshot::privacy_action_command());
    bodies.push_back(commands::get_startup_health_command());
    bodies.push_back(commands::consume_startup_force_reveal_command());
    bodies.push_back(windows::show_main_window_command());
    bodies.push_back(windows::show_login_window_command());
    bodies.push_back(windows::prepare_main_after_login_command());
    bodies.push_back(windows::show_main_after_login_command());
    bodies.push_back(windows::configure_account_surface_command());
    bodies.push_back(windows::acknowledge_privacy_surface_command());
    bodies.push_back(windows::hide_main_command());
    bodies.push_back(windows::focus_main_command());
    bodies.push_back(windows::begin_account_transition_command());
    bodies.push_back(windows::prepare_main_for_startup_command());
    bodies.push_back(windows::show_main_after_startup_command());
    bodies.push_back(windows::minimize_login_window_command());
    bodies.push_back(windows::configure_window_policy_command());
    bodies.push_back(windows::widget_metrics_command());
    bodies.push_back(windows::dock_window_command());
    bodies.push_back(windows::snap_collapsed_window_command());
    bodies.push_back(windows::auto_collapse_window_command());
    bodies.push_back(windows::set_window_interactive_region_command());
    bodies.push_back(windows::clear_window_interactive_region_command());
    bodies.push_back(windows::record_rail_geometry_command());
    bodies.push_back(windows::prepare_main_window_resize_command());
    bodies.push_back(windows::cancel_main_window_resize_command());
    bodies.push_back(windows::set_desktop_layer_command());
    bodies.push_back(windows::ensure_widget_visible_command());
    bodies.push_back(windows::show_settings_window_command());
    bodies.push_back(windows::cancel_settings_window_open_command());
    bodies.push_back(windows::close_settings_window_command());
    bodies.push_back(windows::settings_panel_hold_command());
    bodies.push_back(windows::show_export_window_command());
    bodies.push_back(windows::hide_export_window_command());
    bodies.push_back(windows::minimize_export_window_command());
    bodies.push_back(windows::set_export_active_command());
    bodies.push_back(windows::show_note_image_preview_command());
    bodies.push_back(windows::note_image_preview_ready_command());
    bodies.push_back(windows::get_note_image_preview_payload_command());
    bodies.push_back(windows::note_image_preview_status_command());
    bodies.push_back(windows::set_calendar_popup_open_command());
    bodies.push_back(windows::show_calendar_window_command());
    bodies.push_back(windows::remember_calendar_bounds_command());
    bodies.push_back(windows::revalidate_calendar_bounds_command());
    bodies.push_back(windows::calendar_window_ready_command());
    bodies.push_back(windows::request_calendar_desktop_frame_command());
    bodies.push_back(windows::calendar_desktop_drag_command());
    bodies.push_back(windows::record_calendar_open_diagnostic_command());
    bodies.push_back(windows::calendar_fixed_preference_command());
    bodies.push_back(windows::calendar_fixed_action_command());
    bodies.push_back(windows::calendar_bottom_action_command());
    bodies.push_back(windows::show_note_format_surface_command());
    bodies.push_back(windows::close_note_format_surface_command());
    bodies.push_back(windows::open_note_window_command());
    bodies.push_back(windows::note_window_ready_command());
    bodies.push_back(windows::note_window_request_command());
    bodies.push_back(windows::reply_note_window_command());
    bodies.push_back(windows::close_note_windows_command());
    bodies.push_back(windows::show_quick_add_command());
    bodies.push_back(windows::quick_add_ready_command());
    bodies.push_back(windows::show_todo_editor_command());
    bodies.push_back(windows::update_todo_editor_command());
    bodies.push_back(windows::get_todo_editor_payload_command());
    bodies.push_back(windows::record_todo_editor_stage_command());
    bodies.push_back(windows::hide_todo_editor_command());
    bodies.push_back(windows::release_todo_editor_close_grace_command());
    bodies.push_back(windows::request_migration_editor_flush_command());
    bodies.push_back(windows::update_rail_width_preview_command());
    bodies.push_back(windows::show_app_tooltip_command());
    bodies.push_back(windows::hide_app_tooltip_command());
    bodies.push_back(windows::list_system_fonts_command());
    // Activation and deactivation get the account data services as they came in, without the
    // transfer files that the claim commands receive.
    bodies.push_back(commands::activate_account_data_command(services.account_data));
    bodies.push_back(commands::deactivate_account_data_command(services.account_data));
    // Works on a copy because `services` is const and the extra pointer is meant for the claims
    // alone. The commands registered with `services.account_data` do not see it.
    commands::AccountDataServices claims = services.account_data;
    // Must be set before the three claim commands are built from this copy; a claim registered
    // above this line would go without the transfer files.
    claims.transfer = &transfer::transfer_files();
    bodies.push_back(commands::claim_legacy_account_data_command(claims));
    bodies.push_back(commands::claim_qa_account_data_command(claims));
    bodies.push_back(commands::claim_account_recovery_data_command(claims));
    // Dismissing recovery data and clearing a closed profile go back to the plain services, since
    // neither is handed the transfer files.
    bodies.push_back(commands::dismiss_account_recovery_data_command(services.account_data));
    bodies.push_back(account::clear_closed_account_profile_command(services.account_data));
    bodies.push_back(commands::account_data_scope_command());
    bodies.push_back(commands::save_local_preferences_command(services.account_data.account));
    // Runs with the default time limit, so one store operation may wait up to 30 seconds. The
    // returned vector lives until the loop ends, which makes it fine to move the commands out of
    // it one by one.
    for (commands::Command& secret : account::secure_secret_commands(services.credentials))
        bodies.push_back(std::move(secret));
    // Planning and migrating the data directory share this one bundle, so both work with the same
    // account, recording and journal services. `pause` is left empty here.
    const commands::DataHomeServices data_home{.account = services.account_data.account,
                                     .recording = services.account_data.recording,
                                     .journal = services.account_data.journal,
                                     .file_manager = services.file_manager,
                                     .pause = {}};
    bodies.push_back(commands::data_directory_command());
    bodies.push_back(commands::plan_data_home_directory_command(data_home));
    bodies.push_back(commands::migrate_data_directory_command(data_home));
    bodies.push_back(commands::open_data_directory_command(services.file_manager));
    bodies.push_back(legacy::import_legacy_data_command());
    // The directory commands do not take the recording lock, so the folder can be shown, set and
    // opened even when recording itself is not offered.
    bodies.push_back(recording::recording_directory_command());
    bodies.push_back(recording::set_recording_directory_command(services.account_data.recording));
    bodies.push_back(recording::open_recording_directory_command(services.file_manager));
    // Start, stop, status, open and rename share one lock object, so they either all exist or are
    // all absent. A page has to cope with these commands missing from the table.
    if (services.recording_lock != nullptr) {
        // The capture device, transcoder and clock are passed to the start command alone; stopping
        // and the status work through the lock.
        bodies.push_back(recording::start_local_recording_command(
            *services.recording_lock,
            {.devices = {.capture = services.audio_capture, .transcoder = services.audio_transcoder, .clock = services.clock}}));
        bodies.push_back(recording::stop_local_recording_command(*services.recording_lock));
        bodies.push_back(recording::local_recording_status_command(*services.recording_lock));
        bodies.push_back(
            recording::open_recording_location_command(*services.recording_lock, services.file_manager));
        bodies.push_back(recording::rename_local_recording_command(*services.recording_lock));
    }
    // Read once and reused for the transport, the diagnostics, the release target and the user
    // agent, so they report the same version.
    const std::string version = app_config::identity().version;
    // One transport serves sign-in, holidays, calendars, password reset, the session lookup and
    // the update download. A change to its settings therefore reaches well beyond the account
    // commands.
    auto transport = account::configured_auth_transport(version, services.api);
    // Passes the address of the account service, not a copy, so the command works on the same
    // object as the account data commands above.
    bodies.push_back(account::auth_http_request_command({transport, &services.account_data.account}));
    bodies.push_back(account::get_auth_diagnostics_command(transport));
    bodies.push_back(account::record_auth_result_command());
    bodies.push_back(account::get_account_verification_diagnostics_command(version));
    bodies.push_back(account::export_auth_diagnostics_command(version));
    bodies.push_back(transfer::export_diagnostics_command(version));
    bodies.push_back(transfer::export_data_file_command());
    bodies.push_back(transfer::import_data_file_command());
    bodies.push_back(account::record_frontend_collapse_diagnostic_command());
    // Reports the same host list that release checks use, because both come from release_trust
    // with equal arguments. Building a separate list here could let the two drift apart.
    bodies.push_back(account::client_runtime_info_command(version, transport->endpoint.origin(),
                                                          release_trust(version, services.api).target.download_hosts));
    bodies.push_back(account::get_feedback_environment_command(version));
    bodies.push_back(calendar::fetch_official_holidays_command(transport));
    calendar::CaldavSettings caldav;
    // Adds the extra root for CalDAV when one is configured. This has to happen before `caldav` is
    // moved into the calendar sync below; a root added afterwards would not reach it.
    if (transport->extra_ca_file)
        caldav.extra_ca_files.push_back(*transport->extra_ca_file);
    // Subscriptions, ActiveSync and CalDAV are all given the transport's extra root, so a server
    // that depends on it is treated alike by the three. The CalDAV object is created once, when
    // the lambda is built, and the shared pointer keeps it alive and common to each copy of the
    // lambda, so later runs use the same object.
    bodies.push_back(calendar::external_calendar_action_command(
        {.fetch = calendar::shared_subscription_fetch(transport->extra_ca_file),
         .accounts = std::make_shared<calendar::AccountSyncDriver>(calendar::AccountSyncOptions{
             .activesync = calendar::shared_activesync_run(transport->extra_ca_file),
             .caldav = [sync = std::make_shared<calendar::CaldavAccountSync>(std::move(caldav))](
                           const calendar::Connection& connection, const std::atomic<bool>&) {
                 return sync->sync_calendar_account(connection);
             }})}));
    // The session pointer is passed on as it is, null included, so both reset commands are
    // registered even without a session. Sending the code and resetting the password get the same
    // bundle and so verify over the same transport and second route.
    const snapshot::PrivacyResetServices reset{
        .verification = {.transport = transport, .second_route = services.second_route, .origin = services.app_origin},
        .account = services.session};
    bodies.push_back(snapshot::privacy_send_reset_code_command(reset));
    bodies.push_back(snapshot::privacy_reset_password_command(reset));
    // The command keeps a reference to the session, which rules out registering it without one.
    // The lookup shares ownership of the transport, so that part needs no care about lifetime.
    if (services.session != nullptr)
        bodies.push_back(account::confirm_signed_in_account_command(
            *services.session, account::account_service_session_lookup(transport)));
    // Uploads, image reads and editor files get the same protection and account, so what one of
    // them writes is handled under the same services when another reads it.
    const attachments::AttachmentServices attachment_services{protection, services.account_data.account};
    // Each of these functions returns a group of commands; they are moved out of the temporary
    // vector, which is then discarded.
    for (commands::Command& command : attachments::upload_commands(attachment_services))
        bodies.push_back(std::move(command));
    for (commands::Command& command : attachments::image_read_commands(attachment_services))
        bodies.push_back(std::move(command));
    bodies.push_back(attachments::pick_profile_avatar_command());
    for (commands::Command& command : attachments::editor_file_commands(attachment_services))
        bodies.push_back(std::move(command));
    for (commands::Command& command : attachments::local_remark_commands())
        bodies.push_back(std::move(command));
    // Takes the protection without the account service, unlike the groups above.
    bodies.push_back(attachments::duplicate_library_note_command(protection));
    bodies.push_back(attachments::read_clipboard_document_rtf_command());
    bodies.push_back(shell::open_external_url_command());
    // Checking, reading the cached release, downloading and installing all get this one trust. If
    // the installer were given a different one, it could judge a file by other hosts or another
    // version than the download did.
    const updates::ReleaseTrust trust = release_trust(version, services.api);
    bodies.push_back(updates::verify_release_command(trust));
    bodies.push_back(updates::cached_release_command(trust));
    bodies.push_back(updates::release_channel_command());
    bodies.push_back(updates::qa_release_scenario_command());
    // The installer comes over the account's primary route: its proxy, roots and host resolution.
    bodies.push_back(updates::download_update_command(
        {.trust = trust,
         .client = [transport] { return account::route_client_options(*transport, false); },
         .user_agent = "Quorvelle/" + version}));
    // Cancelling and asking for the status take no arguments here, so they have to find the
    // running download by other means than this table.
    bodies.push_back(updates::cancel_update_download_command());
    bodies.push_back(updates::downloaded_update_status_command());
    // Combines the process service used for the uninstaller with the trust used for the download,
    // so the install step can apply the release rules again before it starts something.
    bodies.push_back(shell::install_downloaded_update_command(services.processes, trust));
    // `bodies` is moved from here and must not be used afterwards, so a new command has to be
    // added above this line.
    return commands::in_catalogue_order(std::move(bodies));
}

}  // namespace quorvelle::app_commands
