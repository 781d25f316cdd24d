#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backup/database_application.h"
#include "commands/account_data_commands.h"
#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "migration/restore_journal.h"
#include "platform/autostart_registration.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kSignInFirstText = "请先登录";
inline constexpr std::string_view kChooseAgainText = "请重新选择备份文件";
inline constexpr std::string_view kPreviewStaleText = "备份预览已失效或账号已切换，请重新选择";
inline constexpr std::string_view kHistoryIdInvalidText = "恢复记录无效";
inline constexpr std::string_view kCalendarFlagInvalidText = "备份中的日历固定设置无效";
inline constexpr std::string_view kCalendarBoundsInvalidText = "备份中的日历尺寸无效";
inline constexpr std::string_view kShortcutsInvalidText = "备份中的快捷键设置无效";
inline constexpr std::string_view kAutostartInvalidText = "备份中的开机启动设置无效";
inline constexpr std::string_view kRestoredShortcutsInvalidText = "恢复的快捷键设置无效";
inline constexpr std::string_view kQuadrantWarning =
    "部分四象限筛选引用了本机不存在的清单或标签，请重新选择；未替换或误关联本机数据。";
inline constexpr std::string_view kFontWarning = "本机未安装字体“{}”，暂用系统备用字体；原字体选择已保留。";
inline constexpr std::string_view kShortcutWarning = "快捷键设置已保存，但注册未完成：{}";
inline constexpr std::string_view kAutostartWarning = "开机启动设置未能应用：{}";

using ShortcutMap = std::map<std::string, std::string>;

// What the restore reaches beyond the store and the windows; every member outlives the command table.
struct RestoreServices {
    commands::RecordingOperations& recording;
    const commands::SignedInAccount& account;
    const migration::RestoreJournal& journal;
    platform::AutostartRegistration& autostart;
    // This machine's shortcut bindings; the shortcut state's text when it is unusable.
    std::function<Result<ShortcutMap>(commands::AppHandle&)> read_shortcuts;
    // The check a binding map must pass before it is staged.
    std::function<Result<>(const ShortcutMap&)> check_shortcuts;
    // Saves, registers and announces the bindings.
    std::function<Result<>(commands::AppHandle&, const ShortcutMap&)> apply_shortcuts;
    // Start with the desktop through its guard; its preference lives in the app data folder.
    std::function<Result<>(const std::filesystem::path&, bool)> set_autostart;
    std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now;
    // For tests: fails or stops the replacement at one of its steps.
    std::function<Result<>(RestoreStep, int)> at_step;
};

// The calendar files and the shortcuts of a device settings record staged in `work` as the plan of
// their targets in `app_data`: a missing or null calendar value deletes its file. The record's own
// texts for a bad value; the shortcut check's text.
[[nodiscard]] Result<ReplacementPlan> stage_device_settings(const nlohmann::json& device,
                                                            const std::filesystem::path& work,
                                                            const std::filesystem::path& app_data,
                                                            const std::function<Result<>(const ShortcutMap&)>& check);

// `restore_migration_backup` {token, frontend?, historyId?} (only from "main", on the blocking pool):
// replaces the account's data and this machine's settings with the prepared backup, or with what an
// earlier restore replaced. Replies {snapshot, historyId, frontend, warnings, reopenCalendar}.
[[nodiscard]] commands::Command restore_migration_backup_command(const RestoreServices& services);

}  // namespace quorvelle::backup
