#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/category_record.h"
#include "notes/attachment_policy.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "store/store_error.h"
#include "store/timeline_remarks.h"
#include "notes/attachment_owners.h"

namespace quorvelle::snapshot {

// The attachment units of an opened note text: a timeline's records by their id (or index), or the
// whole text as the unit "".
[[nodiscard]] std::map<std::string, notes::AttachmentRefs> read_timeline_document(std::string_view opened);

// The attachment limits of the notes a save changes: each unit of a changed note may keep or shrink
// what it had, but not grow past its limit (a timeline record's limit is the record one, "记录").
// Unchanged notes are never checked, so older data above a limit stays saveable. Refusals are
// import-invalid store errors carrying the quota's text.
[[nodiscard]] std::expected<void, store::StoreError> check_changed_note_attachments(
    store::Store& store, const privacy::PrivacyLayer& privacy, std::span<const model::CategoryRecord> categories);

// The rules the row writing keeps: the limits of changed notes, the whole to-do's limits for a remark
// draft, and a draft's copied files opened and checked against their size limit.
[[nodiscard]] store::AttachmentRules attachment_rules(const privacy::PrivacyLayer& privacy,
                                                      const notes::AttachmentProtection& protection);

}  // namespace quorvelle::snapshot
