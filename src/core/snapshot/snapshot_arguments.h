#pragma once

#include "commands/dispatcher.h"

namespace quorvelle::snapshot {

// Record readers for command arguments. The `std::any` holds an `AppSnapshot` and a
// `std::vector<TimelineRemarkDraft>` respectively; the error is the reader's text.
[[nodiscard]] commands::RecordReader app_snapshot_argument_reader();
[[nodiscard]] commands::RecordReader timeline_remark_drafts_argument_reader();
// A list of notes in their snapshot form: `std::vector<CategoryRecord>`.
[[nodiscard]] commands::RecordReader private_drafts_argument_reader();
// The same records read straight from the parsed payload, where that is sure to give the same.
[[nodiscard]] commands::ParsedRecordReader app_snapshot_parsed_reader();
[[nodiscard]] commands::ParsedRecordReader timeline_remark_drafts_parsed_reader();

}  // namespace quorvelle::snapshot
