#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::store {

struct AccountSyncPolicy {
    bool enabled = false;
    std::string revision;
    std::string updated_at;

    friend bool operator==(const AccountSyncPolicy&, const AccountSyncPolicy&) = default;
};

struct CloudSyncControl {
    std::string revision = "0";
    bool all_notes = false;
    std::string note_id;
    std::string pending_note_id;
    std::string pending_device;
    std::string pending_until;

    friend bool operator==(const CloudSyncControl&, const CloudSyncControl&) = default;
};

// The cloud synchronisation record of an account database (`cloud_meta` row 1), read as stored. Nothing
// in the program writes it; a missing key takes the value below.
struct CloudSyncConfig {
    bool enabled = false;
    std::optional<AccountSyncPolicy> account_policy;
    std::string epoch;
    std::int64_t cursor = 0;
    std::int64_t revision = 0;
    std::string device_id;
    std::optional<std::string> last_sync_at;
    std::int64_t local_revision = 0;
    std::int64_t confirmed_revision = 0;
    std::int64_t remote_head = 0;
    std::string bootstrap_id;
    bool retention_rebase = false;
    bool reminder_inbox_loaded = false;
    std::optional<CloudSyncControl> control;
    std::optional<std::map<std::string, std::int64_t>> document_bases;
    std::optional<std::map<std::string, std::int64_t>> document_heads;
    std::optional<std::map<std::string, std::int64_t>> remote_updates;

    friend bool operator==(const CloudSyncConfig&, const CloudSyncConfig&) = default;
};

inline constexpr std::string_view kSyncStateInvalidText = "同步状态异常";

// Reads the record JSON: unknown keys are skipped; a key given twice in the record or its policy or
// control, a wrong type, or a policy without `enabled` or `revision` fails with the reader's text.
[[nodiscard]] Result<CloudSyncConfig> read_cloud_sync_config(std::string_view text);

// The stored record, or the defaults when there is none. A failed query gives
// "同步数据存储失败，请检查数据目录权限和可用空间"; a record that cannot be read gives "同步状态异常".
// Nothing is written back.
[[nodiscard]] Result<CloudSyncConfig> load_cloud_sync_state(Store& store);

}  // namespace quorvelle::store
