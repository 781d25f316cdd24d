#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/account_data_commands.h"
#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"

namespace quorvelle::transfer {

inline constexpr std::string_view kTransferFormatKey = "transfer_format";
inline constexpr std::string_view kTransferOwnerKey = "transfer_owner";
inline constexpr std::string_view kTransferExportedAtKey = "transfer_exported_at";
inline constexpr std::string_view kTransferFormat = "quorvelle-data-v1";
inline constexpr std::string_view kTransferExtension = ".qvldata";
// The working copies of an import live in subfolders of this folder of the data folder.
inline constexpr std::string_view kRestoreTempFolderName = "restore-temp";

// 256 MiB.
inline constexpr std::size_t kMaxTransferFileBytes = 268435456;
// Larger attachments in a received file are not taken over.
inline constexpr std::int64_t kMaxImportedAttachmentBytes = 10485760;

inline constexpr std::string_view kTransferSizeText = "Quorvelle数据文件大小必须在 1 B 到 256 MB 之间";
inline constexpr std::string_view kNotTransferFileText = "这不是Quorvelle导出的数据文件";
inline constexpr std::string_view kOtherOwnerText = "该数据文件属于其他账号，不能导入当前账号";
inline constexpr std::string_view kIntegrityFailedText = "完整性检查失败：{}";
inline constexpr std::string_view kNotTodoDatabaseText = "不是待办数据库";
inline constexpr std::string_view kDataSpaceNotReadyText = "当前账号数据尚未就绪";

// Writes the store's transfer file "Quorvelle数据-{local %Y%m%d-%H%M%S}.qvldata" into "exports" of the
// store's folder: a copy of "tivelark.db" after a WAL checkpoint with every sealed note, revision,
// older-list note and note picture opened, "privacy-lock-v1" removed and the three transfer keys set
// (`owner` the account it is meant for). Refused while the privacy lock holds and no export
// verification runs. The store's own database is only checkpointed. Gives the file's path.
[[nodiscard]] std::expected<std::filesystem::path, store::StoreError> export_data_file(
    store::Store& store, const privacy::PrivacyLayer& privacy, std::string_view owner);

// Adds a received transfer file's records to the store (never replacing any) when the file is one
// meant for one of `owners`: the size, the quick check, the format and owner, the integrity, table and
// version checks, then the data read from an upgraded working copy, merged, validated and written after
// a manual backup, and the note pictures of merged notes added last. Temporary files are gone on every
// way out. Gives the store's reloaded snapshot.
[[nodiscard]] std::expected<model::AppSnapshot, store::StoreError> import_transfer_file(
    store::Store& store, const privacy::PrivacyLayer& privacy, std::span<const std::uint8_t> bytes,
    const std::vector<std::string>& owners);

// The two above for the account-data claims.
[[nodiscard]] const commands::TransferFiles& transfer_files();

}  // namespace quorvelle::transfer
