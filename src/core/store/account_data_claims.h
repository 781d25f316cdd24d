#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "migration/restore_journal.h"
#include "util/result.h"

namespace quorvelle::store {

inline constexpr std::string_view kLegacyOwnedElsewhereText = "本机旧数据已经归入其他账号，不能重复迁移";
inline constexpr std::string_view kLegacyClaimedElsewhereText = "本机旧数据已由另一个账号开始认领，不能重复迁移";
inline constexpr std::string_view kClaimMarkerUnreadableText = "旧数据认领状态不可读，已停止迁移以保护数据";
inline constexpr std::string_view kNoLegacyDataToCopyText = "未检测到需要迁移的旧数据";
inline constexpr std::string_view kNoLegacyDataToMergeText = "未检测到需要恢复的旧版本数据";

// Creates the claim marker `path` holding `id` exclusively (created new, written, flushed). An existing
// one naming `id` is success; one naming another account refuses.
[[nodiscard]] Result<> claim_legacy_marker(const std::filesystem::path& path,
                                                                   std::string_view id);

// How the legacy database's backup reaches the staging folder; tests replace it to damage the copy.
using CopyDatabase =
    std::function<Result<>(const std::filesystem::path&, const std::filesystem::path&)>;

// The copy road of a legacy claim for an account without a profile folder: the legacy database of
// `data_home` is backed up, the backup copied into "profiles/.claiming-{uuid}", checked with
// "PRAGMA quick_check(1)" as it lies, given ".owner" (`id`) and ".claimed-legacy", and renamed to
// `profile`. The claim marker ".legacy-data-claim" is made first and stays on every failure, so the same
// account may try again; the staging folder goes. The legacy database is only read.
[[nodiscard]] Result<> copy_legacy_into_profile(
    const std::filesystem::path& data_home, const std::filesystem::path& profile, std::string_view id,
    const migration::RestoreJournal& journal, const CopyDatabase& copy = {});

}  // namespace quorvelle::store
