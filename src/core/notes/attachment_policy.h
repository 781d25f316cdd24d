#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvelle::store {
class Store;
}

namespace quorvelle::notes {

// The one attachment policy of the program, as the JSON text both sides hold (keys in this order;
// `timelineWarningBytes` is read by the web side only).
extern const std::string_view kAttachmentPolicyJson;

struct Policy {
    std::uint64_t item_limit = 0;
    std::uint64_t record_limit = 0;
    std::uint64_t todo_bytes = 0;
    std::uint64_t note_bytes = 0;
    std::uint64_t record_bytes = 0;
    std::uint64_t image_bytes = 0;
    std::uint64_t file_bytes = 0;
    std::uint64_t large_bytes = 0;
    std::vector<std::string> image_extensions;
    std::vector<std::string> large_extensions;
    std::vector<std::string> external_extensions;
};

// Reads the policy text once; concurrent first callers wait for that read. A text that does not parse
// stops the program, since it is part of the program.
const Policy& attachment_policy_init();

// The largest single file for an extension: the image limit, the large-file limit or the general one.
[[nodiscard]] std::uint64_t extension_byte_limit(std::string_view extension);

// The one quota rule. Adding mode checks one more attachment of `added_size` on top of the after
// values; replacement mode checks the after values against the before ones, so an owner already above
// a limit may keep or shrink what it has. Refusals: "ATTACHMENT_COUNT|{label}|{limit}|{current}" and
// "ATTACHMENT_TOTAL|{label}|{limit}".
[[nodiscard]] Result<> check_attachment_quota(std::string_view label, std::uint64_t count_limit,
                                              std::uint64_t byte_limit, std::uint64_t count_after,
                                              std::uint64_t bytes_after, std::uint64_t count_before,
                                              std::uint64_t bytes_before, bool adding,
                                              std::uint64_t added_size);

// The attachment ids a document references, each once.
struct AttachmentRefs {
    std::unordered_set<std::string> image_ids;
    std::unordered_set<std::string> file_ids;
};

// Walks a stored value: prefixed rich-note texts are read and walked, arrays element by element, and of
// an object only its `content`, after taking its own reference when it is a picture or a file.
void collect_refs_in_json(const nlohmann::json& value, AttachmentRefs& refs);
// The references of one stored text; text that is not a rich note references nothing.
[[nodiscard]] AttachmentRefs collect_rich_note_refs(std::string_view stored);

// The stored sizes of the referenced ids that `sizes` holds, summed saturating; other ids add nothing.
[[nodiscard]] std::uint64_t stored_bytes(const AttachmentRefs& refs,
                                         const std::unordered_map<std::string, std::uint64_t>& sizes);

// The caller's view of the document being edited.
struct AttachmentContext {
    std::vector<std::string> image_ids;
    std::vector<std::string> file_ids;
    bool timeline_record = false;
};

// Reads the `context` argument (`imageIds`, `fileIds`, `timelineRecord`, each optional); failures are the
// reader texts for the argument error.
[[nodiscard]] Result<AttachmentContext> read_attachment_context(const nlohmann::json& value);

inline constexpr std::string_view kNoteLabel = "便签";
inline constexpr std::string_view kTodoLabel = "待办";
inline constexpr std::string_view kRecordLabel = "记录";
inline constexpr std::string_view kContextTooLong = "附件列表过长";
inline constexpr std::size_t kMaxContextIds = 4096;

// Every stored attachment of one owner (a note, or a to-do with all its steps) with its size; a later
// row of the same id wins, sizes below 1 count 0. Failures are the store's error text.
[[nodiscard]] Result<std::unordered_map<std::string, std::uint64_t>> load_owner_attachment_sizes(
    store::Store& store, const std::optional<std::string>& note_id, const std::optional<std::string>& todo_id);

// The check before one new attachment of `added_size` is stored for an owner: a note (note id set) or a
// to-do or one of its steps (to-do id set, `step_id` empty for the to-do itself). A to-do pools the
// remarks of itself and its live steps; the document being edited counts through `context` alone.
[[nodiscard]] Result<> check_quota_before_add(store::Store& store, const std::optional<std::string>& note_id,
                                              const std::optional<std::string>& todo_id,
                                              std::string_view step_id, const AttachmentContext& context,
                                              std::uint64_t added_size);

}  // namespace quorvelle::notes
