#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "migration/restore_journal.h"
#include "privacy/privacy_layer.h"
#include "store/file_replacement.h"
#include "util/result.h"

namespace quorvelle::store {

// Bound into the seal of "migration-pending.sealed", "changes.sealed" and "history.sealed".
inline constexpr std::string_view kJournalPurpose = "migration-local-journal";
static_assert(kJournalPurpose.size() == 23);
// A journal names a handful of files; anything near this is not one.
inline constexpr std::size_t kJournalSizeLimit = 1 << 20;

inline constexpr std::string_view kInvalidUtf8PathText = "path contains invalid UTF-8 characters";
inline constexpr std::string_view kJournalNotSealedText = "恢复记录未按本机加密保存，已拒绝读取";
inline constexpr std::string_view kJournalTooLargeText = "恢复记录过大";
inline constexpr std::string_view kJournalPathInvalidText = "恢复记录中的路径无效：{}";
inline constexpr std::string_view kJournalTargetRefusedText = "恢复记录中的文件不是可恢复的本机设置：{}";
inline constexpr std::string_view kJournalCopyOutsideText = "恢复记录中的原文件副本不在恢复记录目录中：{}";
inline constexpr std::string_view kJournalLinkText = "恢复记录中的文件不能是链接：{}";

// Writes `bytes` to `path` created new (an existing file is an error), flushes it and its folder; a
// failure removes what it wrote.
[[nodiscard]] Result<> write_new_file_durably(const std::filesystem::path& path, std::string_view bytes);

// The compact JSON of a journal, keys in the order checkpoint, changes (target, before, after).
[[nodiscard]] Result<std::string> journal_to_json(const migration::Journal& journal);
// The strict reading: an object with `checkpoint` and `changes` (each with `target`; `before` and
// `after` text or null), unknown keys ignored, a repeated key refused, every path absolute without "."
// or ".." parts.
[[nodiscard]] Result<migration::Journal> journal_from_json(std::string_view text);

// The crash journal sealed for this user by the privacy layer. Only the sealed form is read, and only
// journals a restore could have written: every target one of the device files in `app_data`, every
// `before` directly inside the checkpoint folder, neither of them a link.
class SealedRestoreJournal final : public migration::RestoreJournal {
  public:
    SealedRestoreJournal(const privacy::PrivacyLayer& sealer, std::filesystem::path app_data,
                         FileSteps steps = system_file_steps())
        : sealer_(sealer), app_data_(std::move(app_data)), steps_(std::move(steps)) {}

    [[nodiscard]] Result<> write_migration_journal(const std::filesystem::path& path,
                                                   const migration::Journal& journal) const override;
    [[nodiscard]] Result<migration::Journal> replay_migration_journal(
        const std::filesystem::path& marker) const override;
    [[nodiscard]] Result<> rollback_file_changes(
        const std::vector<migration::FileChange>& changes) const override;

  private:
    [[nodiscard]] Result<> check_change(const migration::Journal& journal,
                                        const migration::FileChange& change) const;

    const privacy::PrivacyLayer& sealer_;
    std::filesystem::path app_data_;
    FileSteps steps_;
};

}  // namespace quorvelle::store
