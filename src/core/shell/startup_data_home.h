#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/startup_state_commands.h"
#include "migration/restore_journal.h"
#include "shell/autostart.h"
#include "commands/diagnostics.h"
#include "store/data_home_startup.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::shell {

inline constexpr std::string_view kNoAppDataText = "无法确定数据目录：{}";
inline constexpr std::string_view kNoDataHomeText = "无法确定数据保存位置：{}";
inline constexpr std::string_view kRunStateText = "无法初始化运行状态：{}";
inline constexpr std::string_view kOpenStoreText = "无法打开数据存储：{}";
inline constexpr std::string_view kReadDataText = "无法读取数据：{}";
inline constexpr std::string_view kLegacyImportText = "旧数据迁移失败：{}";

// The settings the start decides with; a key missing or of another type counts as absent.
struct StartupSettings {
    bool auto_start_not_false = true;  // only `autoStart` false stops the default registration
    bool start_hidden_to_tray = false;
    bool auto_collapse = true;
    bool always_on_top = true;
    double expanded_width = 500;

    friend bool operator==(const StartupSettings&, const StartupSettings&) = default;
};

[[nodiscard]] StartupSettings read_startup_settings(const nlohmann::json& settings);

struct SessionMarkers {
    bool previous_exit_unclean = false;
    bool planned_upgrade = false;
};

// Removes "upgrade-pending" (a failure is ignored), notes a left-over "session-active" and writes it
// anew with `started_at`; "无法初始化运行状态：{}" when it cannot be written. A planned upgrade is never an
// unclean exit.
[[nodiscard]] Result<SessionMarkers> mark_session_started(const std::filesystem::path& home,
                                                          std::string_view started_at);

// The forced reveal of this start: always after an installation (the marker then stays for the next
// start); otherwise when "force-reveal-once" exists, which is removed (a failure is ignored).
[[nodiscard]] bool take_force_reveal(const std::filesystem::path& home, bool post_install);

// The import of an older data folder (a folder of JSON files) into an empty store.
class LegacyImporter {
  public:
    virtual ~LegacyImporter() = default;
    // Whether the folder held older data and it was taken.
    [[nodiscard]] virtual std::expected<bool, store::StoreError> import_legacy_data(
        store::Store& store, const std::filesystem::path& folder) = 0;
};

// Where an older data folder may lie, in the order they are tried: "data" beside the executable, in
// the working folder, in its "publish" folder, in the resource folder. Only existing folders are kept.
[[nodiscard]] std::vector<std::filesystem::path> legacy_data_candidates(
    const std::filesystem::path& executable_dir, const std::filesystem::path& working_dir,
    const std::filesystem::path& resource_dir);

// The same for this program: `executable` the program file, `working` the working folder, either none
// when it cannot be found (its places are left out). The resource folder is "share/quorvelle" beside
// the program file's folder, as an installed program lays it out.
[[nodiscard]] std::vector<std::filesystem::path> program_legacy_data_candidates(
    const std::optional<std::filesystem::path>& executable, const std::optional<std::filesystem::path>& working);

struct StartupInputs {
    store::EnvironmentLookup environment;
    const migration::RestoreJournal& journal;
    // Appends an event to the diagnostics log of a data folder; empty: nothing is logged.
    std::function<void(const std::filesystem::path& folder, std::string_view event,
                       const nlohmann::json& context)>
        append_event;
    // Registers the notification identity; a failure is written to standard error and the start goes on.
    std::function<Result<>()> register_toast_identity;
    // Older data folders are imported only with an importer.
    LegacyImporter* legacy = nullptr;
    std::vector<std::filesystem::path> legacy_candidates;
    // Start with the desktop is renewed only with a registration.
    platform::AutostartRegistration* autostart = nullptr;
    std::string version = "1.1.1";
};

// What the second half of the set-up needs.
struct StartupData {
    std::filesystem::path app_data;
    std::filesystem::path data_home;
    commands::StartupHealth health;
    bool planned_upgrade = false;
    StartupSettings settings;
    // The data home's own store as the health check opened it; the set-up closes it.
    std::optional<store::Store> store;
};

// The data steps of the set-up: notification identity, app data folder, data home (an interrupted move
// settled), session markers with "app.session_started", the health check with "storage.startup_check" and the
// automatic backup after an unclean exit, the older data folder, the start-up settings, the renewal of start
// with the desktop ("startup.registration_failed" on failure). Each failure is the set-up's text.
[[nodiscard]] Result<StartupData> prepare_startup_data(const StartupInputs& inputs);

}  // namespace quorvelle::shell
