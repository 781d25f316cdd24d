#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "migration/restore_journal.h"
#include "util/result.h"

namespace quorvelle::store {

// Why a journal cannot be read by this build; followed by the marker's path.
inline constexpr std::string_view kJournalUnreadableText =
    "无法解开恢复记录（此版本尚不能读取加密的恢复记录）：{}";

// The crash journal of a build that cannot unseal journals yet. Every read fails with
// "无法解开恢复记录…", so that an interrupted restore stops the opening of its store instead of being
// skipped; the rollback works on the files as the contract says.
class RestoreJournalWithoutSeal final : public migration::RestoreJournal {
  public:
    [[nodiscard]] Result<migration::Journal> replay_migration_journal(
        const std::filesystem::path& marker) const override;

    [[nodiscard]] Result<> rollback_file_changes(
        const std::vector<migration::FileChange>& changes) const override;
};

}  // namespace quorvelle::store
