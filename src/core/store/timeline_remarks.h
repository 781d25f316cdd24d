#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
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

// The attachment rules the row writing keeps; the notes folder above the store provides them. Each may
// be empty, which checks nothing and copies files as stored.
struct AttachmentRules {
    // The attachment limits of the notes a save changes, on the prepared categories.
    std::function<std::expected<void, StoreError>(Store& store, std::span<const model::CategoryRecord> categories)>
        changed_notes;
    // The whole to-do's attachments with `content` as the to-do's own remark; the quota's refusal text.
    std::function<Result<>(Store& store, std::string_view todo_id, std::string_view content)> todo_remark;
    // A stored editor file opened for a copy (a private note's file is sealed); the opening's failure text.
    std::function<Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t> stored, std::string_view file_id)>
        open_file;
    // The size limit of one file by its extension.
    std::function<Result<>(std::string_view file_name, std::string_view extension, std::uint64_t size)> file_size;
};

// Stores each draft as the own remark of its to-do (never replacing a stored one), with copies of the
// note images and editor files it references, rewritten to point at the copies. Runs after the records
// were written, inside the save's savepoint; refusals are import-invalid store errors.
[[nodiscard]] std::expected<void, StoreError> store_timeline_remark_drafts(
    Store& store, const privacy::PrivacyLayer& privacy, const model::AppSnapshot& snapshot,
    const std::vector<model::TimelineRemarkDraft>& drafts, const AttachmentRules& rules = {});

// Hands the local remarks of repeat series on: occurrences start from their parent's remark, and take
// the series head's remark (with their own image and file copies) once per content version.
[[nodiscard]] std::expected<void, StoreError> propagate_repeat_remarks(Connection& connection,
                                                                       const model::AppSnapshot& snapshot);

}  // namespace quorvelle::store
