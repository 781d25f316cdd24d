#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "model/app_snapshot.h"
#include "notes/attachment_owners.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::snapshot {

inline constexpr std::string_view kTodoGoneText = "待办已失效";
inline constexpr std::string_view kTimelineEntryMissingText = "找不到原时间轴记录，请重新打开便签";
inline constexpr std::string_view kSaveFailedEvent = "storage.save_failed";

// The note-library groups of the snapshot's settings: the group ids, and each note's group (notes in
// unknown groups left out). Errors are the refusal texts.
struct NoteLibraryGroups {
    std::set<std::string> groups;
    std::map<std::string, std::string> note_groups;
};
[[nodiscard]] Result<NoteLibraryGroups> check_note_library_groups(const model::AppSnapshot& snapshot);

// Checks the remark drafts, reconciles note-group protection when notes moved between groups (inside
// the savepoint "library_privacy_save", the privacy configuration restored on failure) and writes the
// rows. Every refusal is an import-invalid store error. Needs the store lock held.
[[nodiscard]] std::expected<void, store::StoreError> apply_snapshot(
    store::Store& store, const privacy::PrivacyLayer& privacy, const model::AppSnapshot& snapshot,
    const std::vector<model::TimelineRemarkDraft>& drafts,
    const notes::AttachmentProtection& protection = notes::unavailable_protection());

// `save_snapshot` {`snapshot`, `timelineRemarks`?}: async, with the `AppState` (key "state"). Under the
// store guard: the idle lock, `apply_snapshot`, an automatic backup after success (outcome ignored) and
// "privacy-changed" while anything is protected. Replies null, or the store error's text after logging
// "storage.save_failed" {"errorKind":"storage"}; a guard refusal is replied as it is, unlogged.
// `protection` opens a private note's files when a remark draft copies them.
[[nodiscard]] commands::Command save_snapshot_command(
    const notes::AttachmentProtection& protection = notes::unavailable_protection());

}  // namespace quorvelle::snapshot
