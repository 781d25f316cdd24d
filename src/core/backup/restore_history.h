#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "privacy/privacy_layer.h"
#include "util/result.h"

namespace quorvelle::backup {

// The record a restore leaves in its checkpoint folder, sealed with the journal's purpose.
inline constexpr std::string_view kHistoryRecordName = "history.sealed";

// One restore as its checkpoint folder remembers it.
struct History {
    std::string id;          // the checkpoint folder's name, which a history restore takes
    std::string created_at;  // RFC 3339 local time with its offset
    nlohmann::json device;   // {settings, device}: this machine's preferences just before the restore
    bool data = false;       // the restore replaced the data part
    bool settings = false;   // the restore replaced the settings part
    friend bool operator==(const History&, const History&) = default;
};

// The compact object, keys in the order id, createdAt, device, data, settings.
[[nodiscard]] std::string history_to_json(const History& history);
// The strict reading: that object (keys in any order, unknown ones ignored, a repeated one refused,
// every one required) or the five values as an array in that order. The reader's text.
[[nodiscard]] Result<History> history_from_json(std::string_view text);

// Reads one "history.sealed". Only the sealed form is read: the same writer seals it as the journal,
// and a planted plain record would steer a history restore. The file system's, the privacy layer's or
// the reader's text.
[[nodiscard]] Result<History> read_history_record(const std::filesystem::path& file,
                                                  const privacy::PrivacyLayer& sealer);

// Every record in `records` ("restore-records"), newest first by `createdAt` compared as text; none
// when the folder does not exist. Folders without a record are skipped; the first record that cannot
// be read, or a folder that cannot be listed, fails the whole list with its text.
[[nodiscard]] Result<std::vector<History>> read_restore_history(const std::filesystem::path& records,
                                                                const privacy::PrivacyLayer& sealer);

// `migration_backup_info` (only from "main"): {directory, history: [{id, createdAt, data, settings}]},
// under the store guard. The machine's preferences of each record stay out of the reply.
[[nodiscard]] commands::Command migration_backup_info_command();

}  // namespace quorvelle::backup
