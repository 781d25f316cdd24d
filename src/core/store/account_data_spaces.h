#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "migration/restore_journal.h"
#include "store/data_home_layout.h"
#include "store/storage.h"
#include "store/user_data_counts.h"
#include "util/result.h"

namespace quorvelle::store {

inline constexpr std::string_view kCustomProfileUnreadableText =
    "自定义数据位置暂时无法读取，已停止加载以保护原数据";
inline constexpr std::string_view kCustomProfileInvalidText =
    "自定义数据位置不可访问或校验失败，已停止加载；请恢复原路径后重试，应用不会创建空数据覆盖原资料";
inline constexpr std::string_view kOwnerMissingText = "账号数据归属标识缺失，已停止加载以保护数据";
inline constexpr std::string_view kOwnerMismatchText = "账号数据归属校验失败，已停止加载以保护数据";
inline constexpr std::string_view kRecoveryRecordedText =
    "账号数据曾检测到损坏且没有可用备份，原文件已安全隔离；为避免空数据覆盖，应用已停止加载，请先恢复数据";
inline constexpr std::string_view kRecoveryNoBackupText =
    "账号数据库损坏且没有可用备份，原文件已安全隔离；为避免空数据覆盖，应用已停止加载";
inline constexpr std::string_view kQuickCheckFailedText = "数据库快速检查失败：{}";
inline constexpr std::string_view kMarkerUnreadableText = "数据归属标识不可读";
inline constexpr std::string_view kMarkerConflictText = "数据归属标识冲突";
inline constexpr std::string_view kMarkerPathInvalidText = "数据标识路径无效";
inline constexpr std::string_view kLegacyOwnerUnreadableText = "旧数据归属状态不可读，已停止恢复以保护数据";

// What the health check of a database did.
struct DatabaseHealth {
    // "healthy", "restored_backup" or "reset_after_corruption".
    std::string status = "healthy";
    // The file name of the backup that replaced a damaged database.
    std::optional<std::string> recovered_backup;
    // The quarantine folder that holds the damaged files.
    std::optional<std::filesystem::path> quarantined;

    friend bool operator==(const DatabaseHealth&, const DatabaseHealth&) = default;
};

struct OpenedDatabase {
    Store store;
    DatabaseHealth health;
};

// Opens the database of `folder` (created when missing) with its health check: a file failing
// "PRAGMA quick_check(1)" is moved with its side files into "recovery/corrupt-{stamp}-{uuid}", then the
// newest usable ".db" of "backups" is copied into its place ("restored_backup"); with none an empty
// store is opened ("reset_after_corruption"). For the data home and other folders that belong to no
// account; a profile opens through `check_recovery_required`.
[[nodiscard]] std::expected<OpenedDatabase, StoreError> open_account_database(
    const std::filesystem::path& folder, const migration::RestoreJournal& journal);

// "PRAGMA quick_check(1)" of the file as it lies, without the health check's repair: a file that fails
// it, or does not open, gives "数据库快速检查失败：{}".
[[nodiscard]] Result<> quick_check_database_file(const std::filesystem::path& file);

// Opens a profile's database, refusing one that is damaged without a usable backup. ".recovery-required"
// (the quarantine folder's path) is written before anything is moved and removed once a backup took its
// place, so no crash or failed write can let an empty store stand in for the damaged one; none is ever
// created here for a damaged profile.
[[nodiscard]] Result<OpenedDatabase> check_recovery_required(const std::filesystem::path& profile,
                                                             const migration::RestoreJournal& journal);

// The profile folder of `id`: "profiles/{id}" of the data home, or the folder that
// "profile-locations/{id}.txt" names, which must be a folder with "tivelark.db" and `id`'s ".owner".
[[nodiscard]] Result<std::filesystem::path> resolve_profile_dir(const std::filesystem::path& data_home,
                                                                std::string_view id);

// ".owner" of `folder` must name `id` (trimmed, byte for byte).
[[nodiscard]] Result<> check_profile_owner(const std::filesystem::path& folder, std::string_view id);

// A marker that never changes: an existing file must already hold `text` (trimmed); a new one goes to
// ".marker-{uuid}" beside it and is renamed into place.
[[nodiscard]] Result<> write_owner_marker(const std::filesystem::path& path, std::string_view text);

// A small marker file's trimmed text, read without following a link; none when it does not exist.
[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> read_marker_text(
    const std::filesystem::path& path);

// The profile folder of `id`, made when missing: a new profile is built in "profiles/.creating-{uuid}"
// (database checked, ".owner" written) and renamed into place; a failure removes the staging folder.
[[nodiscard]] Result<std::filesystem::path> ensure_account_profile(const std::filesystem::path& data_home,
                                                                   std::string_view id,
                                                                   const migration::RestoreJournal& journal);

// What waits to be taken over, and the store it is counted in.
struct AccountDataActivation {
    std::string status;  // "ready", "claim_required" or "qa_migration_required"
    std::int64_t todo_count = 0;
    std::int64_t note_count = 0;
    std::int64_t attachment_count = 0;

    friend bool operator==(const AccountDataActivation&, const AccountDataActivation&) = default;
};

[[nodiscard]] AccountDataActivation activation_of(std::string status, const UserDataCounts& counts);
// {"status","todoCount","noteCount","attachmentCount"} in that order.
[[nodiscard]] std::string activation_to_json_text(const AccountDataActivation& activation);

// A folder of another data space whose data this account may take over.
struct ClaimSource {
    std::string id;  // the folder's data-space id (its name and ".owner")
    std::filesystem::path folder;
    UserDataCounts counts;
};

inline constexpr std::string_view kSourceCopyPrefix = ".reading-";

// A copy of a source folder's database in a scratch folder "profiles/.reading-{uuid}" of the data home,
// opened there, so that reading another program's files never writes, repairs or quarantines anything in
// them. A copy failing "PRAGMA quick_check(1)" is refused ("数据库快速检查失败：{}"). `close` drops the
// store and removes the scratch folder.
struct SourceCopy {
    std::filesystem::path scratch;
    std::optional<Store> store;

    void close();
};
[[nodiscard]] Result<SourceCopy> open_source_copy(const std::filesystem::path& data_home,
                                                  const std::filesystem::path& folder,
                                                  const migration::RestoreJournal& journal);
// Removes the copies in "profiles/.reading-…" that a killed process left (those written before
// `started`); younger ones are still being read.
void sweep_source_copies(const std::filesystem::path& data_home, std::filesystem::file_time_type started);

// The single profile of the test build beside a data home named "cn.tivelark.desktop" whose database
// holds user data (its name 64 hexadecimal digits, its ".owner" the name); none without exactly one.
// Each database is read through `open_source_copy`; one that cannot be read so counts as holding none.
[[nodiscard]] Result<std::optional<ClaimSource>> find_qa_source(const std::filesystem::path& data_home,
                                                                const migration::RestoreJournal& journal);

// The counts of the legacy database at the top of the data home when `profile` has not taken it, no
// owner or claim marker names another account, and it holds user data; none otherwise.
[[nodiscard]] Result<std::optional<UserDataCounts>> legacy_offer(const std::filesystem::path& data_home,
                                                                 const std::filesystem::path& profile,
                                                                 std::string_view id,
                                                                 const migration::RestoreJournal& journal);

// The single test-build profile with data beside a data home named "cn.tivelark.desktop", when this
// account may take it over (no ".qa-data-owner", no claim by another account, `profile` not migrated).
[[nodiscard]] Result<std::optional<UserDataCounts>> qa_offer(const std::filesystem::path& data_home,
                                                             const std::filesystem::path& profile,
                                                             std::string_view id,
                                                             const migration::RestoreJournal& journal);

}  // namespace quorvelle::store
