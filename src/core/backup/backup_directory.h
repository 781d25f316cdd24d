#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/file_manager.h"
#include "store/data_home_paths.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kBackupDirectoryFileName = "backup-directory.json";
inline constexpr std::string_view kBackupDirectoryPendingName = "backup-directory.pending";
inline constexpr std::string_view kDefaultBackupFolderName = "Quorvelle备份";
inline constexpr std::string_view kDocumentsUnknownText = "无法读取文档目录，请手动选择备份位置：{}";
inline constexpr std::string_view kBackupFolderInvalidText = "请选择有效的备份文件夹";
inline constexpr std::string_view kBackupFileMissingText = "备份文件不存在，请确认保存位置";
inline constexpr std::string_view kBackupFileWithoutParentText = "备份文件位置无效";
inline constexpr std::string_view kOpenBackupFolderFailedText = "无法打开备份文件夹：{}";
inline constexpr std::string_view kBackupExtension = ".qvlbackup";

// The user's Documents folder: the XDG_DOCUMENTS_DIR entry of "$XDG_CONFIG_HOME/user-dirs.dirs"
// ("$HOME/…" or an absolute path, in double quotes), else "$HOME/Documents"; none without either.
[[nodiscard]] std::optional<std::filesystem::path> documents_folder(const store::EnvironmentLookup& env);

// The folder to propose for backups: the absolute path that "backup-directory.json" in `app_data`
// holds as one JSON string (white space may follow; it need not exist), else "Quorvelle备份" in the
// Documents folder. A missing or damaged file is never an error; only a Documents folder that cannot
// be found is: "无法读取文档目录，请手动选择备份位置：{}".
[[nodiscard]] Result<std::filesystem::path> default_backup_directory(
    const std::filesystem::path& app_data, const store::EnvironmentLookup& env = store::process_environment());

// Remembers `directory` (an absolute path of an existing folder, else "请选择有效的备份文件夹") in
// "backup-directory.json", written through "backup-directory.pending"; answers it as display text.
[[nodiscard]] Result<std::string> remember_backup_directory(const std::filesystem::path& app_data,
                                                            std::string_view directory);

// The folder `open_migration_backup_directory` shows: the proposed backup folder without `path`, else
// the parent of an existing absolute ".qvlbackup" file (extension compared exactly).
[[nodiscard]] Result<std::filesystem::path> backup_folder_to_open(const std::filesystem::path& app_data,
                                                                  const std::optional<std::string>& path);

// `migration_backup_directory` {`directory`} and `open_migration_backup_directory` {`path`}, both only
// from "main", over the app data folder.
[[nodiscard]] commands::Command migration_backup_directory_command();
[[nodiscard]] commands::Command open_migration_backup_directory_command(platform::FileManager& file_manager);

}  // namespace quorvelle::backup
