#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backup/archive_opening.h"
#include "migration/restore_journal.h"
#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kNoCategoriesText = "备份缺少待办分类，原数据已保留";
inline constexpr std::string_view kPortablePrivacyInvalidText = "备份中的隐私设置无效";
inline constexpr std::string_view kVerifierMissingText = "备份缺少隐私验证信息";
inline constexpr std::string_view kVerifierInvalidText = "备份中的隐私验证无效";
inline constexpr std::string_view kTargetNotFileText = "恢复目标不能是链接或目录";
inline constexpr std::string_view kRollbackFailedText =
    "恢复未完成，回退也未完成：{}。请重启应用完成自动回退，不要继续编辑。";

// The device files a restore replaces: target → the file with its new content, none to delete it.
// Paths compare component by component, which is also the order of journaling and applying.
using ReplacementPlan = std::map<std::filesystem::path, std::optional<std::filesystem::path>>;

// The moments of a restore's replacement at which a test may fail it or stop the process. `index` is
// the device file's position in the plan, or the pages copied so far for the two database copies.
enum class RestoreStep {
    checkpoint_copied,
    external_copied,
    changes_written,
    history_written,
    pending_written,
    file_staged,    // the temporary file beside the target is written
    file_replaced,  // renamed over the target (or the target deleted)
    database_copying,
    privacy_reloaded,
    log_checkpointed,
    pending_removed,
    rollback_files,
    rollback_copying,
    rollback_privacy,
    rollback_pending_removed,
};

struct RestoreContext {
    const privacy::PrivacyLayer& privacy;
    const migration::RestoreJournal& journal;
    std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now;
    // An error fails the restore at that moment; nothing by default.
    std::function<Result<>(RestoreStep, int index)> at_step;
};

struct AppliedRestore {
    model::AppSnapshot snapshot;  // as the privacy lock shows it
    std::string history_id;       // the checkpoint folder's name
};

// Builds the account's database after the restore in a working folder of the store's folder, then
// replaces the live database (through its own connection) and the plan's files under the crash journal,
// leaving a history record behind. From the first device file on, a failure rolls everything back at
// once and answers its own text, or "恢复未完成，回退也未完成：{}…" when the rollback failed too, the
// pending journal then staying for the next opening. The caller holds the store for the whole call.
[[nodiscard]] Result<AppliedRestore> apply_backup_database(store::Store& store, const PreparedBackup& record,
                                                           const nlohmann::json& local_preferences,
                                                           const ReplacementPlan& plan,
                                                           const RestoreContext& context);

}  // namespace quorvelle::backup
