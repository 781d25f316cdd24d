#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/archive_format.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kChooseBackupText = "请选择Quorvelle备份文件";
inline constexpr std::string_view kNotAnArchiveText = "不是有效的Quorvelle备份文件";
inline constexpr std::string_view kTooManyEntriesText = "备份文件数量超过支持范围";
inline constexpr std::string_view kNoManifestText = "不是Quorvelle备份：缺少备份目录信息";
inline constexpr std::string_view kPasswordRequiredText = "BACKUP_PASSWORD_REQUIRED: 此备份已加密，请输入备份密码";
inline constexpr std::string_view kWrongPasswordText = "备份密码不正确或文件已损坏";
inline constexpr std::string_view kManifestTooLargeText = "备份目录信息过大";
inline constexpr std::string_view kManifestInvalidText = "备份目录信息无效";
inline constexpr std::string_view kUnsupportedVersionText = "备份版本不受支持，请升级Quorvelle后再导入";
inline constexpr std::string_view kNothingSelectedText = "请至少选择数据或设置";
inline constexpr std::string_view kEncryptionMismatchText = "备份加密信息不一致";
inline constexpr std::string_view kOtherOwnerText = "此备份属于其他账号，请先登录导出备份时的账号";
inline constexpr std::string_view kEntriesIncompleteText = "备份文件清单不完整或包含重复内容";
inline constexpr std::string_view kBadPathText = "备份包含无效或重复的文件路径";
inline constexpr std::string_view kOutsideSelectionText = "备份内容与声明范围不一致";
inline constexpr std::string_view kEntryMismatchText = "备份内容校验失败";
inline constexpr std::string_view kCopyFailedText = "备份内容损坏或磁盘空间不足";
inline constexpr std::string_view kDigestMismatchText = "备份内容校验失败，未修改本机数据";
inline constexpr std::string_view kMissingPartText = "备份缺少必要内容";
inline constexpr std::string_view kPreferencesTooLargeText = "备份设置过大";
inline constexpr std::string_view kIntegrityFailedText = "备份数据库完整性检查失败";
inline constexpr std::string_view kNewerSchemaText = "备份由更新版本创建，请先升级Quorvelle";
inline constexpr std::string_view kForeignKeysText = "备份中的数据关联不完整，未修改本机内容";
inline constexpr std::string_view kNotThisAccountText = "不是当前账号的Quorvelle迁移备份";
inline constexpr std::string_view kLegacyWarningText = "旧格式将恢复文件内的数据、清单和图片；不包含完整本机设置。";
// What a file shorter than the 16 bytes that tell a transfer file from an archive fails with.
inline constexpr std::string_view kShortReadText = "failed to fill whole buffer";
// The app_meta value "transfer_format" of a transfer file.
inline constexpr std::string_view kTransferFormat = "quorvelle-data-v1";
// The newest schema this build reads.
inline constexpr long long kNewestSchemaVersion = 17;

// A folder removed with everything in it when its owner goes; moved, never copied.
class OwnedFolder {
  public:
    OwnedFolder() = default;
    explicit OwnedFolder(std::filesystem::path path) : path_(std::move(path)) {}
    OwnedFolder(OwnedFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    OwnedFolder& operator=(OwnedFolder&& other) noexcept;
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;
    ~OwnedFolder() { remove(); }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    void remove() noexcept;
    std::filesystem::path path_;
};

// One opened backup waiting between its preview and the restore. It owns its working folder: dropping
// the record removes the folder with everything in it.
class PreparedBackup {
  public:
    PreparedBackup() = default;
    explicit PreparedBackup(std::filesystem::path work_folder) : work_folder_(std::move(work_folder)) {}

    [[nodiscard]] const std::filesystem::path& work_folder() const { return work_folder_.path(); }

    std::string token;  // a new v4 UUID, hyphenated
    std::string exported_at;
    std::vector<std::string> warnings;
    nlohmann::json counts = nlohmann::json::object();
    Selection selection;
    bool legacy = false;
    std::string owner;
    nlohmann::json preferences = nlohmann::json::object();
    bool from_history = false;

  private:
    OwnedFolder work_folder_;
};

// {token, exportedAt, selection, counts, warnings, legacy} as compact JSON.
[[nodiscard]] std::string preview_json(const PreparedBackup& backup);

// The checks of an unpacked database, on a connection of its own made defensive and without trusted
// schema: integrity, a schema no newer than this build's, the core tables, the foreign keys.
[[nodiscard]] Result<> validate_backup_database(const std::filesystem::path& file);

// Opens a backup made for `owner` into a new working folder in `parent`, checking every promise it makes;
// an empty password means none. A file that begins with the SQLite header is a transfer file: its
// database, brought up to date and without its sync state, becomes the data part ("profile.sqlite",
// beside the upgraded "tivelark.db"), marked legacy with one warning. Any failure removes the folder
// and gives its text.
[[nodiscard]] Result<PreparedBackup> open_backup_archive(const std::filesystem::path& path,
                                                         std::string_view password, std::string_view owner,
                                                         const std::filesystem::path& parent);

}  // namespace quorvelle::backup
