#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvelle::privacy {

// The stored privacy-lock configuration (app_meta "privacy-lock-v1").
struct PrivacyConfig {
    std::string verifier;  // sealed password verifier; empty while no lock password is set
    std::string salt;
    bool all_notes = false;
    std::uint64_t idle_minutes = 0;
    std::optional<std::uint64_t> idle_seconds;            // left out of the text when absent
    std::set<std::string> protected_notes;                // `protected`
    std::set<std::string> protected_groups;               // `protectedGroups`
    std::map<std::string, std::string> inherited_groups;  // note id -> group id
    std::uint8_t failures = 0;
    std::uint64_t blocked_until = 0;                  // Unix milliseconds; 0 when not blocked
    std::map<std::string, std::string> legacy_notes;  // legacy note id -> the note that sealed it
    std::set<std::string> timeline_notes;

    friend bool operator==(const PrivacyConfig&, const PrivacyConfig&) = default;
};

using MonotonicInstant = std::chrono::steady_clock::time_point;

// A token handed out with an unlocked note; the deadline is set when the note locks again.
struct EditToken {
    std::string token;
    std::optional<MonotonicInstant> closing_deadline;
};

// A code sent for a reset of the lock password: for this phone, with the device id it was asked under.
struct PendingResetCode {
    std::string phone;
    std::string device_id;
    MonotonicInstant expires_at;
};

// The privacy part of an open store: the configuration and the run-time lock state, which starts
// locked at every open.
struct PrivacyLockState {
    PrivacyConfig config;
    std::set<std::string> unlocked_notes;
    std::set<std::string> unlocked_groups;
    std::map<std::string, EditToken> edit_tokens;
    std::optional<MonotonicInstant> export_verification;  // until when exports may include private content
    std::optional<std::uint32_t> last_input_tick;
    std::optional<MonotonicInstant> last_input_time;
    std::optional<MonotonicInstant> last_check_time;
    std::uint64_t epoch = 0;
    std::optional<MonotonicInstant> last_reminder_scan;
    std::optional<PendingResetCode> pending_reset;
};

// What the web side receives as `privacy` of the snapshot and with "privacy-changed".
struct PrivacyStatus {
    bool configured = false;
    bool all_notes = false;
    std::uint64_t idle_minutes = 3;
    std::optional<std::uint64_t> idle_seconds;
    std::vector<std::string> protected_ids;
    std::vector<std::string> protected_group_ids;
    std::vector<std::string> unlocked_group_ids;
    std::map<std::string, std::string> inherited_group_by_note;
    std::vector<std::string> timeline_note_ids;
    std::vector<std::string> unlocked_ids;
    std::uint64_t epoch = 0;
    std::uint64_t blocked_until = 0;
};

// The sealed-text prefix of private content.
inline constexpr std::string_view kPrivateTextPrefix = "quorvelle-private-v1:";

// No configuration, every set empty, counters zero, epoch 0.
[[nodiscard]] PrivacyLockState empty_privacy_state();

// The process-wide epoch counter: gives its value (starting at 1) and advances it. Thread-safe.
[[nodiscard]] std::uint64_t take_privacy_epoch();

// Reads the configuration's JSON text. Any subset of keys is accepted and unknown keys are skipped; a
// key given twice, a value of the wrong type or text that is not a JSON object fails with the reader's
// message.
[[nodiscard]] Result<PrivacyConfig> read_privacy_config(std::string_view text);

// Compact JSON in field order; `idleSeconds` only when present.
[[nodiscard]] std::string serialize_privacy_config(const PrivacyConfig& config);

[[nodiscard]] PrivacyStatus compute_privacy_status(const PrivacyLockState& state);
// A JSON object with the status keys (written, like every open object, in key order).
[[nodiscard]] nlohmann::json privacy_status_to_value(const PrivacyStatus& status);

// Relock: open edit tokens get their closing deadline (now + 2 s), the unlocked notes and groups and the
// export verification are cleared, and a fresh epoch is taken.
void lock_all_private_content(PrivacyLockState& state, MonotonicInstant now);

// Makes the next idle check relock whatever is open (the session locked, the machine is suspending).
void force_privacy_lock();

// The idle rule at `now` with the system's last-input `tick`: relocks when a lock was forced, or when
// something is open and the limit has passed since the last input seen, or more than 5 s passed since
// the previous check (the machine slept). True when it relocked.
[[nodiscard]] bool apply_privacy_idle_rule(PrivacyLockState& state, MonotonicInstant now,
                                           std::optional<std::uint32_t> tick);

// The status as JSON, with `surfaceToken` added when a token is given.
[[nodiscard]] nlohmann::json privacy_status_json(const PrivacyStatus& status, std::optional<std::uint64_t> token);

// The export check: passes when nothing is protected or an export verification is still running.
[[nodiscard]] bool export_access_allowed(const PrivacyLockState& state, MonotonicInstant now);

}  // namespace quorvelle::privacy
