#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace quorvelle::store {
class Store;
}
namespace quorvelle::privacy {
class PrivacyLayer;
}

namespace quorvelle::notes {

inline constexpr std::size_t kMaxRemarkBytes = 2097152;
inline constexpr std::string_view kRemarkMalformedOrLarge = "备注内容格式不正确或过大";
inline constexpr std::string_view kRemarkMalformed = "备注内容格式不正确";

// The content alone, before anything touches the store: at most `kMaxRemarkBytes` with the rich prefix,
// then a JSON document whose `type` is "doc".
[[nodiscard]] Result<> check_remark_content(std::string_view content);

// Stores the remark of a live to-do (empty `step_id`) or of one of its listed steps, replacing the one
// there, when the whole to-do stays within its attachment quota. Checked content only; the caller holds
// the store guard, so check and write see the same rows.
[[nodiscard]] Result<> save_todo_local_remark(store::Store& store, const privacy::PrivacyLayer& privacy,
                                              std::string_view todo_id, std::string_view step_id,
                                              std::string_view content);

// Where an old remark's note reference pointed: a to-do, or a note with its timeline record (none:
// the note itself).
struct LegacyTarget {
    std::string kind;
    std::string id;
    std::optional<std::string> entry_id;
    friend bool operator==(const LegacyTarget&, const LegacyTarget&) = default;
};
struct LegacyAssociation {
    std::string todo_id;
    std::vector<LegacyTarget> targets;
    friend bool operator==(const LegacyAssociation&, const LegacyAssociation&) = default;
};

// The targets of the valid "noteReference" nodes of a remark document, depth first in document order.
[[nodiscard]] std::vector<LegacyTarget> legacy_reference_targets(const nlohmann::json& document);
// The links of every to-do's own remark that holds a note reference; remarks of locked lists and
// unreadable ones are skipped, never failing the scan.
[[nodiscard]] Result<std::vector<LegacyAssociation>> load_legacy_todo_associations(
    store::Store& store, const privacy::PrivacyLayer& privacy);
// The reply: [{todoId, targets: [{kind, id[, entryId]}]}], keys in that order.
[[nodiscard]] std::string legacy_associations_json(const std::vector<LegacyAssociation>& associations);

}  // namespace quorvelle::notes
