#include "shell/startup_data_home.h"

#include <algorithm>
#include <cstdio>

#include <fmt/core.h>

#include "model/record_identity.h"
#include "store/account_data_spaces.h"
#include "store/data_files.h"
#include "store/database_backups.h"
#include "store/row_loading.h"
#include "util/file_checks.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"

namespace quorvelle::shell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string with(std::string_view pattern, std::string_view detail) {
    return fmt::format(fmt::runtime(pattern), detail);
}

bool flag(const json& settings, std::string_view key, bool absent) {
    auto found = settings.find(key);
    return found != settings.end() && found->is_boolean() ? found->get<bool>() : absent;
}

}  // namespace

StartupSettings read_startup_settings(const json& settings) {
    StartupSettings read;
    if (!settings.is_object())
        return read;
    auto auto_start = settings.find("autoStart");
    read.auto_start_not_false =
        !(auto_start != settings.end() && auto_start->is_boolean() && !auto_start->get<bool>());
    read.start_hidden_to_tray = flag(settings, "startHiddenToTray", false);
    read.auto_collapse = flag(settings, "isAutoSideCollapseEnabled", true);
    read.always_on_top = flag(settings, "alwaysOnTop", true);
    // `width` stands in only when `expandedWidth` is missing; a present non-number is not replaced by it.
    auto width = settings.find("expandedWidth");
    if (width == settings.end())
        width = settings.find("width");
    if (width != settings.end()) {
        if (width->is_number()) {
            const double value = width->get<double>();
            read.expanded_width = value > 360 ? value : 360;
        } else {
            read.expanded_width = 500;
        }
    }
    return read;
}

Result<SessionMarkers> mark_session_started(const fs::path& home, std::string_view started_at) {
    SessionMarkers markers;
    markers.planned_upgrade = util::exists_quietly(home / store::kUpgradePendingName);
    if (markers.planned_upgrade) {
        std::error_code ignored;
        fs::remove(home / store::kUpgradePendingName, ignored);
    }
    const bool was_active = util::exists_quietly(home / store::kSessionActiveName);
    if (auto written = util::write_text_atomically(home / store::kSessionActiveName, started_at); !written)
        return std::unexpected(with(kRunStateText, written.error()));
    markers.previous_exit_unclean = was_active && !markers.planned_upgrade;
    return markers;
}

bool take_force_reveal(const fs::path& home, bool post_install) {
    if (post_install)
        return true;
    if (!util::exists_quietly(home / store::kForceRevealOnceName))
        return false;
    std::error_code ignored;
    fs::remove(home / store::kForceRevealOnceName, ignored);
    return true;
}

std::vector<fs::path> legacy_data_candidates(const fs::path& executable_dir, const fs::path& working_dir,
                                             const fs::path& resource_dir) {
    std::vector<fs::path> found;
    for (const fs::path& folder : {executable_dir / "data", working_dir / "data",
                                   working_dir / "publish" / "data", resource_dir / "data"}) {
        std::error_code error;
        if (fs::is_directory(folder, error))
            found.push_back(folder);
    }
    return found;
}

std::vector<fs::path> program_legacy_data_candidates(const std::optional<fs::path>& executable,
                                                     const std::optional<fs::path>& working) {
    if (!executable && !working)
        return {};
    // A place that is unknown stands in for one that is known; the repeats are dropped below.
    const fs::path program = executable ? executable->parent_path() : *working;
    const fs::path resources = executable ? program.parent_path() / "share" / "quorvelle" : *working;
    std::vector<fs::path> found;
    for (fs::path& folder : legacy_data_candidates(program, working.value_or(program), resources)) {
        if (std::ranges::find(found, folder) == found.end())
            found.push_back(std::move(folder));
    }
    return found;
}

namespace {

Result<> import_older_data(store::Store& store, const StartupInputs& inputs) {
    if (inputs.legacy == nullptr || inputs.legacy_candidates.empty())
        return {};
    auto empty = store::store_is_empty(store);
    if (!empty)
        return std::unexpected(with(kLegacyImportText, store::store_error_text(empty.error())));
    auto imported = store::get_app_meta(store, "legacy_imported");
    if (!imported)
        return std::unexpected(with(kLegacyImportText, store::store_error_text(imported.error())));
    if (!*empty || imported->has_value())
        return {};
    for (const fs::path& folder : inputs.legacy_candidates) {
        auto took = inputs.legacy->import_legacy_data(store, folder);
        if (!took)
            return std::unexpected(with(kLegacyImportText, store::store_error_text(took.error())));
        if (*took)
            break;
    }
    return {};
}

}  // namespace

Result<StartupData> prepare_startup_data(const StartupInputs& inputs) {
    StartupData data;
    if (inputs.register_toast_identity) {
        if (auto registered = inputs.register_toast_identity(); !registered)
            std::fputs(fmt::format("notification identity: {}\n", registered.error()).c_str(), stderr);
    }
    auto app_data = store::local_app_data_folder(inputs.environment);
    if (!app_data)
        return std::unexpected(with(kNoAppDataText, "HOME is not set"));
    data.app_data = *app_data;
    std::error_code error;
    util::create_private_directories(data.app_data, error);
    if (error)
        return std::unexpected(with(kNoDataHomeText, util::io_error_text(error)));

    auto home = store::prepare_data_home(data.app_data);
    if (!home)
        return std::unexpected(with(kNoDataHomeText, home.error()));
    data.data_home = *home;
    util::create_private_directories(data.data_home, error);
    if (error)
        return std::unexpected(with(kRunStateText, util::io_error_text(error)));
    // Before any store opens, so that no backup of this run is under way.
    store::sweep_backup_leftovers(data.data_home, store::process_start_time());
    store::sweep_source_copies(data.data_home, store::process_start_time());

    auto markers = mark_session_started(data.data_home, model::now_timestamp());
    if (!markers)
        return std::unexpected(std::move(markers.error()));
    data.planned_upgrade = markers->planned_upgrade;
    data.health.previous_exit_unclean = markers->previous_exit_unclean;
    const auto log = [&](std::string_view event, const json& context) {
        if (inputs.append_event)
            inputs.append_event(data.data_home, event, context);
    };
    log("app.session_started", {{"previousExitUnclean", markers->previous_exit_unclean},
                                {"plannedUpgrade", markers->planned_upgrade},
                                {"version", inputs.version}});

    auto opened = store::open_account_database(data.data_home, inputs.journal);
    if (!opened)
        return std::unexpected(with(kOpenStoreText, store::store_error_text(opened.error())));
    const store::DatabaseHealth& health = opened->health;
    data.health.database_status = health.status;
    data.health.recovered_backup = health.recovered_backup;
    if (health.quarantined)
        data.health.quarantined_database = util::display_path(*health.quarantined);
    log("storage.startup_check", {{"status", health.status},
                                  {"recoveredBackup", health.recovered_backup.has_value()},
                                  {"quarantinedDatabase", health.quarantined.has_value()},
                                  {"previousExitUnclean", markers->previous_exit_unclean}});
    store::checkpoint_store(opened->store, markers->previous_exit_unclean);

    if (auto imported = import_older_data(opened->store, inputs); !imported) {
        store::drop_store(std::move(opened->store));
        return std::unexpected(std::move(imported.error()));
    }

    auto rows = store::load_all_rows(opened->store);
    if (!rows) {
        store::drop_store(std::move(opened->store));
        return std::unexpected(with(kReadDataText, store::store_error_text(rows.error())));
    }
    data.settings = read_startup_settings(rows->settings);
    data.store = std::move(opened->store);
    if (inputs.autostart != nullptr) {
        if (auto failed = renew_autostart_at_start(data.app_data, data.settings.auto_start_not_false,
                                                   *inputs.autostart))
            log("startup.registration_failed", {{"error", *failed}});
    }
    return data;
}

}  // namespace quorvelle::shell
