#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backup/archive_format.h"
#include "backup/backup_directory.h"
#include "backup/device_settings.h"
#include "commands/dispatcher.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::notes {
class AttachmentProtection;
}

namespace quorvelle::backup {

inline constexpr std::string_view kBackupAppVersion = "1.1.1";
inline constexpr std::string_view kPartialBackupExtension = ".qvlbackup.partial";
inline constexpr std::string_view kInvalidBackupDirectoryText = "请选择有效的备份保存位置";
inline constexpr std::string_view kNoProofFolderText = "备份临时位置无效";
inline constexpr std::string_view kPrivacyExportFailedText = "隐私设置导出失败";
inline constexpr std::string_view kBackupUnavailableText = "应用正在退出，备份未导出";
// A chosen folder of this many UTF-16 code units or more gets no work folder: the paths inside it would
// pass what other systems' file tools can reach.
inline constexpr std::size_t kLongDirectoryUnits = 221;

// The steps a test may stop, each checked just before it runs.
enum class BackupStep { work_folder, portable_database, preferences, archive, proof, rename };

// What a backup reads: the open store (held under the store lock for the whole export), its privacy
// lock, the protection of editor files, and a test hook that fails a step with its text.
struct BackupSources {
    store::Store& store;
    const privacy::PrivacyLayer& privacy;
    const notes::AttachmentProtection& protection;
    std::function<Result<>(BackupStep)> before_step = {};
};

struct BackupRequest {
    std::string owner;  // the open data space's id
    std::string directory;
    Selection selection;
    std::string password;                              // empty: no encryption
    nlohmann::json device = nlohmann::json::object();  // the capture; empty without the settings part
};

// Writes a backup of the held store into `directory` and gives the file's path: the portable database
// and the preferences in a protected work folder, the archive under ".qvlbackup.partial", opened again
// as a restore would, then renamed to the first ".qvlbackup" name that is free, never over a file that
// appeared meanwhile. Refuses before writing anything while the privacy lock is configured and no
// export verification runs. Every failure removes what it wrote; the live store is only read.
[[nodiscard]] Result<std::filesystem::path> create_backup_archive(const BackupSources& sources,
                                                                  const BackupRequest& request);

// What the command needs besides the held store and the states it finds (the app data folder, the
// window system): the protection of editor files, the current shortcut bindings and the autostart entry.
struct ExportServices {
    const notes::AttachmentProtection& protection;
    std::function<Result<std::map<std::string, std::string>>(commands::AppHandle&)> shortcuts;
    platform::AutostartRegistration& autostart;
};

// `export_migration_backup` (only from "main", on the task pool): captures this machine's settings when
// they are selected, then holds the store guard for the whole backup and answers the file's path.
[[nodiscard]] commands::Command export_migration_backup_command(ExportServices services);

}  // namespace quorvelle::backup
