#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "store/timeline_remarks.h"

namespace quorvelle::store {

inline constexpr std::string_view kBackupRestoredText = "备份已恢复，请重新加载当前内容后再编辑";
inline constexpr std::string_view kMissingPrivacyConfigText = "不能导入缺少隐私锁配置的受保护内容";

// Makes the store equal to a snapshot from the web side and keeps the privacy configuration in step.
// Before writing it refuses a snapshot taken before a backup restore, keeps the stored version of
// protected notes the caller may not change (locked, foreign-edited, or without a current edit token),
// seals the protected notes it accepts, and keeps the stored timeline reminder messages of existing
// notes. The rows, the remark drafts, the repeat-series remarks and the configuration are then written
// in one savepoint nested in any the caller holds; on failure it is rolled back and the store's privacy
// configuration is left as it was, on success it is replaced by the rebuilt one. `newly_protected`
// names notes the caller has just put under protection, whose sent content is accepted. The
// `attachment_rules` are checked before anything is written (changed notes) and by the drafts.
[[nodiscard]] std::expected<void, StoreError> write_snapshot_rows(
    Store& store, const privacy::PrivacyLayer& privacy, const model::AppSnapshot& snapshot,
    const std::set<std::string>& newly_protected, const std::vector<model::TimelineRemarkDraft>& drafts,
    const AttachmentRules& attachment_rules = {});

// Appends to the settings' `timelineReminderMessages` every entry with a text id not yet listed, in
// order; with no entries nothing changes.
void sync_timeline_reminder_messages(model::Json& settings, const std::vector<model::Json>& entries);

// Whether a note sent with an edit token may replace the stored one: the token is the one the privacy
// state holds for the note and has not expired, and the sent note is not older than the stored one.
[[nodiscard]] bool edit_token_current(const privacy::PrivacyLockState& state, const model::CategoryRecord& sent,
                                      const model::CategoryRecord& stored);

}  // namespace quorvelle::store
