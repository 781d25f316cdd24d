/*
 * Turns the JSON text stored in the `cloud_meta` row into a `CloudSyncConfig`. Data flows one way:
 * `load_cloud_sync_state` fetches the text, `read_cloud_sync_config` parses it with a
 * duplicate-key check and dispatches each top-level key to a `take` helper, and nested values are
 * built in locals before they reach the config. The first failing value ends the read, so a caller
 * gets a whole config or an error. Precise reasons stay inside `read_cloud_sync_config`; the
 * loader replaces them with one of two fixed texts.
 */
#include "store/cloud_sync_state.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "util/result.h"

namespace quorvelle::store {

namespace {

using Json = nlohmann::json;

// Parses `text`, failing on a key repeated inside the record, its `accountPolicy` or its `control`; the
// revision maps keep their last value, as maps do.
Result<Json> parse_refusing_duplicates(std::string_view text) {
    // One open JSON object: the depth it started at, the key it is the value of (empty for the
    // root), and the keys seen in it so far.
    struct Frame {
        int depth;
        std::string owner;
        std::set<std::string> keys;
    };
    std::vector<Frame> frames;
    // Indexed by callback depth. The root object starts at depth 0 but its keys arrive at depth 1,
    // and an object that is the value of such a key also starts at depth 1, so `last_key[1]` names
    // its owner.
    std::vector<std::string> last_key;
    std::string duplicate;
    Json value;
    try {
        value = quorvelle::json::parse_text<Json>(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
            const auto level = static_cast<std::size_t>(depth);
            switch (event) {
                case Json::parse_event_t::object_start:
                    // The size check covers objects that no key precedes at this level, such as
                    // one inside a top-level array; these get an empty owner.
                    frames.push_back(
                        Frame{depth, depth == 0 || level >= last_key.size() ? "" : last_key[level], {}});
                    break;
                case Json::parse_event_t::object_end:
                    if (!frames.empty())
                        frames.pop_back();
                    break;
                case Json::parse_event_t::key: {
                    const std::string key = parsed.get<std::string>();
                    if (last_key.size() <= level)
                        last_key.resize(level + 1);
                    last_key[level] = key;
                    // Only the first duplicate is kept, so the error names the earliest repeated
                    // key in the text.
                    if (frames.empty() || !duplicate.empty())
                        break;
                    Frame& frame = frames.back();
                    // With {"epoch":"a","epoch":"b"} the second key fails to insert into the depth
                    // 0 frame and is refused. With {"documentBases":{"n":1,"n":2}} the insert
                    // fails too, but the frame is at depth 1 under another owner, so the text is
                    // accepted.
                    const bool record =
                        frame.depth == 0 ||
                        (frame.depth == 1 && (frame.owner == "accountPolicy" || frame.owner == "control"));
                    if (!frame.keys.insert(key).second && record)
                        duplicate = key;
                    break;
                }
                default:
                    break;
            }
            // True keeps every parsed element; the callback only observes, and parsing goes on
            // after a duplicate. A syntax error further on is therefore reported instead of the
            // duplicate.
            return true;
        });
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (!duplicate.empty())
        return std::unexpected(json::duplicate_field(duplicate));
    return value;
}

// Moves a successful read into `field`, or passes its error on and leaves `field` as it was.
template <class T>
Result<> take(Result<T> read, T& field) {
    if (!read)
        return std::unexpected(std::move(read.error()));
    field = std::move(*read);
    return {};
}

// JSON null clears the field; a value that is neither null nor readable as a string is an error.
Result<> take_optional_text(const Json& value, std::optional<std::string>& field) {
    if (value.is_null()) {
        field.reset();
        return {};
    }
    auto text = json::read_string(value);
    if (!text)
        return std::unexpected(std::move(text.error()));
    field = std::move(*text);
    return {};
}

// Null means no map, while {} gives a present but empty map; the two stay distinct in `field`.
Result<> take_revision_map(const Json& value, std::optional<std::map<std::string, std::int64_t>>& field) {
    if (value.is_null()) {
        field.reset();
        return {};
    }
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, json::kExpectMap));
    // Filled apart from `field`, so one unreadable number rejects the whole map and leaves the old
    // value in place.
    std::map<std::string, std::int64_t> map;
    for (const auto& [key, item] : value.items()) {
        auto number = json::read_i64(item);
        if (!number)
            return std::unexpected(std::move(number.error()));
        map[key] = *number;
    }
    field = std::move(map);
    return {};
}

// Null clears the policy. An object must carry both `enabled` and `revision`; `updatedAt` may be
// absent and then keeps its default.
Result<> take_policy(const Json& value, std::optional<AccountSyncPolicy>& field) {
    if (value.is_null()) {
        field.reset();
        return {};
    }
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct AccountSyncPolicy"));
    AccountSyncPolicy policy;
    // Presence is tracked separately because a default left in `policy` looks the same as a value
    // that was read.
    bool has_enabled = false;
    bool has_revision = false;
    for (const auto& [key, item] : value.items()) {
        // Starts as success, so a key matched by no branch is ignored instead of failing the read.
        Result<> read;
        if (key == "enabled") {
            read = take(json::read_bool(item), policy.enabled);
            has_enabled = true;
        } else if (key == "revision") {
            read = take(json::read_string(item), policy.revision);
            has_revision = true;
        } else if (key == "updatedAt") {
            read = take(json::read_string(item), policy.updated_at);
        }
        if (!read)
            return read;
    }
    if (!has_enabled)
        return std::unexpected(json::missing_field("enabled"));
    if (!has_revision)
        return std::unexpected(json::missing_field("revision"));
    field = std::move(policy);
    return {};
}

// Unlike the policy, no key is required here: {} yields a present control with default members,
// and null yields none.
Result<> take_control(const Json& value, std::optional<CloudSyncControl>& field) {
    if (value.is_null()) {
        field.reset();
        return {};
    }
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct Control"));
    CloudSyncControl control;
    for (const auto& [key, item] : value.items()) {
        Result<> read;
        if (key == "revision")
            read = take(json::read_string(item), control.revision);
        else if (key == "allNotes")
            read = take(json::read_bool(item), control.all_notes);
        else if (key == "noteId")
            read = take(json::read_string(item), control.note_id);
        else if (key == "pendingNoteId")
            read = take(json::read_string(item), control.pending_note_id);
        else if (key == "pendingDevice")
            read = take(json::read_string(item), control.pending_device);
        else if (key == "pendingUntil")
            read = take(json::read_string(item), control.pending_until);
        if (!read)
            return read;
    }
    field = std::move(control);
    return {};
}

}  // namespace

Result<CloudSyncConfig> read_cloud_sync_config(std::string_view text) {
    auto value = parse_refusing_duplicates(text);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!value->is_object())
        return std::unexpected(json::invalid_type(*value, "struct CloudSyncConfig"));
    CloudSyncConfig config;
    // Keys absent from the text keep the defaults of `CloudSyncConfig`, and unknown keys are
    // skipped. Items come in sorted key order, not text order, so with several bad values the
    // error is that of the alphabetically first key.
    for (const auto& [key, item] : value->items()) {
        Result<> read;
        if (key == "enabled")
            read = take(json::read_bool(item), config.enabled);
        else if (key == "accountPolicy")
            read = take_policy(item, config.account_policy);
        else if (key == "epoch")
            read = take(json::read_string(item), config.epoch);
        else if (key == "cursor")
            read = take(json::read_i64(item), config.cursor);
        else if (key == "revision")
            read = take(json::read_i64(item), config.revision);
        else if (key == "deviceId")
            read = take(json::read_string(item), config.device_id);
        else if (key == "lastSyncAt")
            read = take_optional_text(item, config.last_sync_at);
        else if (key == "localRevision")
            read = take(json::read_i64(item), config.local_revision);
        else if (key == "confirmedRevision")
            read = take(json::read_i64(item), config.confirmed_revision);
        else if (key == "remoteHead")
            read = take(json::read_i64(item), config.remote_head);
        else if (key == "bootstrapId")
            read = take(json::read_string(item), config.bootstrap_id);
        else if (key == "retentionRebase")
            read = take(json::read_bool(item), config.retention_rebase);
        else if (key == "reminderInboxLoaded")
            read = take(json::read_bool(item), config.reminder_inbox_loaded);
        else if (key == "control")
            read = take_control(item, config.control);
        else if (key == "documentBases")
            read = take_revision_map(item, config.document_bases);
        else if (key == "documentHeads")
            read = take_revision_map(item, config.document_heads);
        else if (key == "remoteUpdates")
            read = take_revision_map(item, config.remote_updates);
        if (!read)
            return std::unexpected(std::move(read.error()));
    }
    return config;
}

// Separates three outcomes: a database failure gives `kSyncStorageFailureText`, unusable content
// gives `kSyncStateInvalidText`, and a missing row is a success.
Result<CloudSyncConfig> load_cloud_sync_state(Store& store) {
    auto statement = store.connection().prepare("SELECT json FROM cloud_meta WHERE id=1");
    if (!statement)
        return std::unexpected(std::string(kSyncStorageFailureText));
    auto row = statement->step();
    if (!row)
        return std::unexpected(std::string(kSyncStorageFailureText));
    // No row yet counts as default state; nothing is written back here.
    if (!*row)
        return CloudSyncConfig{};
    // Checked before reading, so SQL NULL, a number or a blob is reported as invalid state and
    // never reaches the JSON parser.
    if (statement->column_type(0) != ColumnType::Text)
        return std::unexpected(std::string(kSyncStateInvalidText));
    auto config = read_cloud_sync_config(statement->column_text(0));
    // The parser's message, which may name a key or type, is dropped in favour of the fixed text.
    if (!config)
        return std::unexpected(std::string(kSyncStateInvalidText));
    return config;
}

}  // namespace quorvelle::store
