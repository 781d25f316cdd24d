#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "platform/file_manager.h"
#include "util/poisoning_lock.h"
#include "util/result.h"

namespace quorvelle::backup {

inline constexpr std::string_view kExportedMissingText = "导出文件不存在或已被移动";
inline constexpr std::string_view kExportedUnknownText = "只能打开本次运行中成功导出的文件";
inline constexpr std::string_view kExportedRegistryText = "无法读取导出记录";
inline constexpr std::string_view kPathExportTooLargeText = "导出内容过大，请缩小导出范围后重试";
inline constexpr std::string_view kPathExportNoExtensionText = "请选择 CSV、XLS、TXT 或 ICS 文件";
inline constexpr std::string_view kPathExportKindText = "仅支持导出 CSV、XLS、TXT 或 ICS 文件";
inline constexpr std::string_view kPathExportPlaceText = "保存位置无效，请重新选择";

// The files this run exported, by canonical path; never stored, so a new run starts empty. The only
// files `open_export_result` will open.
class ExportedFiles {
  public:
    ExportedFiles() : lock_(kExportedRegistryText) {}

    // Records the canonical form of `path`; a file that cannot be resolved, or a broken lock, records
    // nothing.
    void record(const std::filesystem::path& path);
    // Whether the canonical `path` was recorded, comparing component by component; the lock's text when
    // it cannot be taken.
    [[nodiscard]] Result<bool> contains(const std::filesystem::path& canonical);

  private:
    util::PoisoningLock lock_;
    std::set<std::string> paths_;  // guarded by lock_
};

// The one registry of the process, made at its first use.
[[nodiscard]] ExportedFiles& exported_files();
void record_exported_path(const std::filesystem::path& path);

// An absolute path whose last component names a file: no NUL, valid UTF-8, not an existing folder.
[[nodiscard]] bool is_export_target(std::string_view path);
// The extension of `path` after its last dot, ASCII lower case; empty when it has none.
[[nodiscard]] std::string lower_extension(const std::filesystem::path& path);

// `write_export_to_path` {`path`, `content`, `noteIds`?}: a text export to a place the user chose.
[[nodiscard]] commands::Command write_export_to_path_command();
// `open_export_result` {`path`, `folder`}: a file of this run's exports with its default application, or
// its folder with the file shown (`FileManager::show_item`, else the parent folder opened).
[[nodiscard]] commands::Command open_export_result_command(platform::FileManager& file_manager);
// `open_export_directory`: "exports" of the open data space's folder, made when missing.
[[nodiscard]] commands::Command open_export_directory_command(platform::FileManager& file_manager);

}  // namespace quorvelle::backup
