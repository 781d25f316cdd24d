/*
 * Keeps the rules of the privacy lock: how its configuration is read and written, what status is
 * reported, and when open content locks again. The status is computed from the lock state on each
 * request, and the idle rule takes its limits from that same status. Repeated idle checks compare
 * the input tick with the one remembered in the state and relock through one shared routine, which
 * also draws a new epoch. Only the epoch counter and the forced-lock flag are process-wide and
 * atomic; the lock state has no guard here, so callers must not use it concurrently.
 */
#include "privacy/privacy_state.h"

#include <atomic>
#include <set>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "util/result.h"

namespace quorvelle::privacy {

namespace {

using Json = nlohmann::json;

// Starts at 1 so that the first epoch taken differs from the 0 of an empty state.
std::atomic<std::uint64_t> epoch_counter{1};
// Consumed by the next idle check; several requests before that check cause one relock.
std::atomic<bool> forced_lock{false};

// Repeated ids collapse and order is lost: ["b","a","b"] becomes {a, b}. One item that is not a
// string fails the whole set.
Result<std::set<std::string>> read_id_set(const Json& value) {
    if (!value.is_array())
        return std::unexpected(json::invalid_type(value, json::kExpectSequence));
    std::set<std::string> ids;
    for (const Json& item : value) {
        auto id = json::read_string(item);
        if (!id)
            return std::unexpected(std::move(id.error()));
        ids.insert(std::move(*id));
    }
    return ids;
}

// Stores a successful read in its field; on failure the field keeps its value and the error is
// handed on. This lets all keys of the configuration share one error check.
template <class T>
Result<> assign(Result<T> read, T& field) {
    if (!read)
        return std::unexpected(std::move(read.error()));
    field = std::move(*read);
    return {};
}

// The set's sorted order carries over, so equal sets give equal lists.
std::vector<std::string> as_vector(const std::set<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

}  // namespace

PrivacyLockState empty_privacy_state() {
    return PrivacyLockState{};
}

std::uint64_t take_privacy_epoch() {
    // fetch_add returns the value before the increment: the first call gives 1 and leaves 2.
    return epoch_counter.fetch_add(1);
}

Result<PrivacyConfig> read_privacy_config(std::string_view text) {
    // The parse callback sees every key of the top-level object; a repeat there is refused, as the
    // record's fields are; deeper maps keep their last value.
    std::set<std::string> top_keys;
    std::string duplicate;
    Json value;
    try {
        value = quorvelle::json::parse_text<Json>(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
            // Keys of the top-level object arrive at depth 1.
            if (event == Json::parse_event_t::key && depth == 1 && duplicate.empty() &&
                !top_keys.insert(parsed.get<std::string>()).second)
                duplicate = parsed.get<std::string>();
            // True keeps the parsed element; false would make the parser discard it. A repeat is
            // only noted here and reported after parsing, so a syntax error later in the text
            // takes precedence.
            return true;
        });
    } catch (const Json::exception& error) {
        return std::unexpected(json::parser_message(error));
    }
    if (!duplicate.empty())
        return std::unexpected(json::duplicate_field(duplicate));
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct PrivacyConfig"));

    // Keys missing from the text leave their fields at these defaults.
    PrivacyConfig config;
    for (const auto& [key, member] : value.items()) {
        // Starts as success for each key, so an unknown key, or a null idleSeconds, passes the
        // check below.
        Result<> read;
        if (key == "verifier") {
            read = assign(json::read_string(member), config.verifier);
        } else if (key == "salt") {
            read = assign(json::read_string(member), config.salt);
        } else if (key == "allNotes") {
            read = assign(json::read_bool(member), config.all_notes);
        } else if (key == "idleMinutes") {
            read = assign(json::read_u64(member), config.idle_minutes);
        } else if (key == "idleSeconds") {
            // Null means the same as a missing key, while 0 is kept as a present value.
            if (member.is_null()) {
                config.idle_seconds.reset();
            } else {
                std::uint64_t seconds = 0;
                read = assign(json::read_u64(member), seconds);
                // After a failed read this stores 0, but the error return below discards the whole
                // configuration.
                config.idle_seconds = seconds;
            }
        } else if (key == "protected") {
            read = assign(read_id_set(member), config.protected_notes);
        } else if (key == "protectedGroups") {
            read = assign(read_id_set(member), config.protected_groups);
        } else if (key == "inheritedGroups") {
            read = assign(json::read_string_map(member), config.inherited_groups);
        } else if (key == "failures") {
            read = assign(json::read_u8(member), config.failures);
        } else if (key == "blockedUntil") {
            read = assign(json::read_u64(member), config.blocked_until);
        } else if (key == "legacyNotes") {
            read = assign(json::read_string_map(member), config.legacy_notes);
        } else if (key == "timelineNotes") {
            read = assign(read_id_set(member), config.timeline_notes);
        }
        if (!read)
            return std::unexpected(std::move(read.error()));
    }
    return config;
}

// The key names must match those in read_privacy_config: a name changed only here would be skipped
// there as unknown, and its field would fall back to the default on the next load.
std::string serialize_privacy_config(const PrivacyConfig& config) {
    json::TextWriter out;
    out.begin_object();
    out.key("verifier");
    out.string(config.verifier);
    out.key("salt");
    out.string(config.salt);
    out.key("allNotes");
    out.boolean(config.all_notes);
    out.key("idleMinutes");
    out.unsigned_integer(config.idle_minutes);
    // An unset value is omitted and not written as null; the reader turns both into an unset
    // field.
    if (config.idle_seconds) {
        out.key("idleSeconds");
        out.unsigned_integer(*config.idle_seconds);
    }
    out.key("protected");
    out.string_array(as_vector(config.protected_notes));
    out.key("protectedGroups");
    out.string_array(as_vector(config.protected_groups));
    out.key("inheritedGroups");
    out.value(Json(config.inherited_groups));
    out.key("failures");
    out.unsigned_integer(config.failures);
    out.key("blockedUntil");
    out.unsigned_integer(config.blocked_until);
    out.key("legacyNotes");
    out.value(Json(config.legacy_notes));
    out.key("timelineNotes");
    out.string_array(as_vector(config.timeline_notes));
    out.end_object();
    return out.take();
}

PrivacyStatus compute_privacy_status(const PrivacyLockState& state) {
    const PrivacyConfig& config = state.config;
    PrivacyStatus status;
    // A stored verifier is the only sign that a lock password exists.
    status.configured = !config.verifier.empty();
    status.all_notes = config.all_notes;
    // Only the listed values pass through. Others, including the default 0 of a new configuration,
    // are reported as 3, so 7 becomes 3; the configuration itself is not changed.
    switch (config.idle_minutes) {
        case 1:
        case 3:
        case 5:
        case 10:
        case 20:
        case 30:
            status.idle_minutes = config.idle_minutes;
            break;
        default:
            status.idle_minutes = 3;
    }
    // An unset optional never equals 30. A value such as 45 is left out, so the minutes apply
    // instead.
    if (config.idle_seconds == 30u)
        status.idle_seconds = 30;
    status.protected_ids = as_vector(config.protected_notes);
    status.protected_group_ids = as_vector(config.protected_groups);
    status.unlocked_group_ids = as_vector(state.unlocked_groups);
    status.inherited_group_by_note = config.inherited_groups;
    status.timeline_note_ids = as_vector(config.timeline_notes);
    status.unlocked_ids = as_vector(state.unlocked_notes);
    status.epoch = state.epoch;
    status.blocked_until = config.blocked_until;
    return status;
}

Json privacy_status_to_value(const PrivacyStatus& status) {
    Json value = Json::object();
    value["configured"] = status.configured;
    value["allNotes"] = status.all_notes;
    value["idleMinutes"] = status.idle_minutes;
    // The key is present even without a value, as null, unlike in the stored configuration text.
    value["idleSeconds"] = status.idle_seconds ? Json(*status.idle_seconds) : Json(nullptr);
    value["protectedIds"] = status.protected_ids;
    value["protectedGroupIds"] = status.protected_group_ids;
    value["unlockedGroupIds"] = status.unlocked_group_ids;
    value["inheritedGroupByNote"] = Json(status.inherited_group_by_note);
    value["timelineNoteIds"] = status.timeline_note_ids;
    value["unlockedIds"] = status.unlocked_ids;
    value["epoch"] = status.epoch;
    value["blockedUntil"] = status.blocked_until;
    return value;
}

Json privacy_status_json(const PrivacyStatus& status, std::optional<std::uint64_t> token) {
    Json value = privacy_status_to_value(status);
    if (token)
        value["surfaceToken"] = *token;
    return value;
}

void lock_all_private_content(PrivacyLockState& state, MonotonicInstant now) {
    // Tokens stay in the map and only get a deadline. One that already has a deadline keeps it:
    // after a lock at 10 s it closes at 12 s, and a second lock at 11 s does not extend that.
    for (auto& [note, token] : state.edit_tokens)
        if (!token.closing_deadline)
            token.closing_deadline = now + std::chrono::seconds(2);
    state.unlocked_notes.clear();
    state.unlocked_groups.clear();
    state.export_verification.reset();
    // Taken even when nothing was open, so a status from before the lock can be told from one
    // after it.
    state.epoch = take_privacy_epoch();
}

void force_privacy_lock() {
    // Needs no lock state and touches only the atomic flag, so it can be called from any thread;
    // the relock itself waits for the next idle check.
    forced_lock.store(true);
}

// Judges by what earlier checks recorded and stores this call's tick last. With a 30 s limit,
// input last seen at 0 s and checks every second, a new tick arriving with the check at 30 s still
// relocks, and idle time then counts from 30 s.
bool apply_privacy_idle_rule(PrivacyLockState& state, MonotonicInstant now, std::optional<std::uint32_t> tick) {
    const PrivacyStatus status = compute_privacy_status(state);
    bool idle = false;
    // Unset until a check has seen a tick. While no tick is ever known, only a forced lock or a
    // long gap between checks can relock.
    if (state.last_input_time) {
        // Reads the corrected status, not the raw configuration: stored minutes of 0 give a limit
        // of 180 s instead of locking at once. A setting of 30 seconds overrides the minutes.
        const auto limit = status.idle_seconds == 30u ? std::chrono::seconds(30)
                                                      : std::chrono::seconds(status.idle_minutes * 60);
        idle = std::chrono::duration_cast<std::chrono::seconds>(now - *state.last_input_time) >= limit;
    }
    // A long gap between checks means the machine slept or the process stalled.
    if (state.last_check_time && now - *state.last_check_time > std::chrono::seconds(5))
        idle = true;
    bool relocked = false;
    // A running export verification counts as open even when no note or group is unlocked; an
    // expired one does not.
    const bool open = !state.unlocked_notes.empty() || !state.unlocked_groups.empty() ||
                      (state.export_verification && now < *state.export_verification);
    // The exchange stands first so that each check clears the flag. After the idle test it could
    // be skipped, and the leftover flag would relock again at the next check. A forced lock runs
    // even when nothing is open.
    if (forced_lock.exchange(false) || (idle && open)) {
        lock_all_private_content(state, now);
        relocked = true;
    }
    // Idle time counts from the first check that saw the latest input.
    if (tick.has_value() != state.last_input_tick.has_value() || (tick && *tick != *state.last_input_tick)) {
        // Ticks are tested for difference, not order, so a counter that wraps round to a smaller
        // value still counts as input. A tick that appears or becomes unknown also restarts the
        // idle time.
        state.last_input_time = now;
        state.last_input_tick = tick;
    }
    // Updated on every call, relocked or not; a stale value would look like a gap of more than 5 s
    // at the next check.
    state.last_check_time = now;
    return relocked;
}

// The end is exclusive: at the stored instant itself the verification is over, the same test the
// idle rule uses.
bool export_access_allowed(const PrivacyLockState& state, MonotonicInstant now) {
    return state.config.protected_notes.empty() ||
           (state.export_verification && now < *state.export_verification);
}

}  // namespace quorvelle::privacy
