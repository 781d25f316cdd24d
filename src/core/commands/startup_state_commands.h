#pragma once

#include <atomic>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"

namespace quorvelle::commands {

// What the start found: how the previous run ended and what the health check of the data home's
// database did. Recorded once at set-up; never changes during the run.
struct StartupHealth {
    bool previous_exit_unclean = false;
    std::string database_status = "healthy";  // "healthy", "restored_backup" or "reset_after_corruption"
    std::optional<std::string> recovered_backup;
    std::optional<std::string> quarantined_database;

    friend bool operator==(const StartupHealth&, const StartupHealth&) = default;
};

// {"previousExitUnclean","databaseStatus","recoveredBackup","quarantinedDatabase"} in that order.
[[nodiscard]] std::string startup_health_to_json_text(const StartupHealth& health);

// The start-up health as a shared state, registered by set-up beside the `AppState`.
struct StartupHealthState {
    StartupHealth health;
};

// Whether this start must reveal the main panel; read and cleared in one step.
class StartupRevealState {
  public:
    explicit StartupRevealState(bool force_reveal) : force_reveal_(force_reveal) {}
    // The flag as it was; false from then on, so only one caller ever receives true.
    [[nodiscard]] bool consume() { return force_reveal_.exchange(false); }

  private:
    std::atomic<bool> force_reveal_;
};

// Started by start with Windows and not force-revealed.
struct StartPresentationState {
    bool autostart_presentation = false;
};

// `get_startup_health`: inline, any window, the start-up health (key "health").
[[nodiscard]] Command get_startup_health_command();
// `consume_startup_force_reveal`: inline, any window, the reveal state (key "reveal"); replies a boolean.
[[nodiscard]] Command consume_startup_force_reveal_command();

}  // namespace quorvelle::commands
