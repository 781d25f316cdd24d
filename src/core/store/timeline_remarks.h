#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"

namespace quorvelle::store {

inline constexpr std::string_view kRichNotePrefix = "zq-rich-note-v1:";
inline constexpr std::string_view kTimelinePrefix = "zq-timeline-v1:";
// A draft's whole text, prefix included, may be at most this long.
inline constexpr std::size_t kMaxRemarkDraftBytes = 2097152;

// Stores each draft as the own remark of its to-do (never replacing a stored one), with copies of the
// note images and editor files it references, rewritten to point at the copies. Runs after the records
// were written, inside the save's savepoint; refusals are import-invalid store errors.
[[nodiscard]] std::expected<void, StoreError> store_timeline_remark_drafts(
    Store& store, const privacy::PrivacyLayer& privacy, const model::AppSnapshot& snapshot,
    const std::vector<model::TimelineRemarkDraft>& drafts);

// Hands the local remarks of repeat series on: occurrences start from their parent's remark, and take
// the series head's remark (with their own image and file copies) once per content version.
[[nodiscard]] std::expected<void, StoreError> propagate_repeat_remarks(Connection& connection,
                                                                       const model::AppSnapshot& snapshot);

}  // namespace quorvelle::store
