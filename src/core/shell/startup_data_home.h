#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/startup_state_commands.h"
#include "migration/restore_journal.h"
#include "shell/diagnostics.h"
#include "store/data_home.h"
#include "store/storage.h"

namespace quorvelle::shell {

inline constexpr std::string_view kSessionActiveName = "session-active";
inline constexpr std::string_view kUpgradePendingName = "upgrade-pending";
inline constexpr std::string_view kForceRevealOnceName = "force-reveal-once";

inline constexpr std::string_view kNoAppDataText = "无法确定数据目录：{}";
inline constexpr std::string_view kNoDataHomeText = "无法确定数据保存位置：{}";
inline constexpr std::string_view kRunStateText = "无法初始化运行状态：{}";
inline constexpr std::string_view kOpenStoreText = "无法打开数据存储：{}";
inline constexpr std::string_view kReadDataText = "无法读取数据：{}";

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
[[nodiscard]] std::expected<SessionMarkers, std::string> mark_session_started(
    const std::filesystem::path& home, std::string_view started_at);

// The forced reveal of this start: always after an installation (the marker then stays for the next
// start); otherwise when "force-reveal-once" exists, which is removed (a failure is ignored).
[[nodiscard]] bool take_force_reveal(const std::filesystem::path& home, bool post_install);

struct StartupInputs {
    store::EnvironmentLookup environment;
    const migration::RestoreJournal& journal;
    Diagnostics* diagnostics = nullptr;  // may be null: nothing is logged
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

// The data steps of the set-up: app data folder, data home (an interrupted move settled), session
// markers with "app.session_started", the health check with "storage.startup_check" and the automatic
// backup after an unclean exit, the start-up settings. Each failure is the set-up's text.
[[nodiscard]] std::expected<StartupData, std::string> prepare_startup_data(const StartupInputs& inputs);

}  // namespace quorvelle::shell
