#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "recording/recording_service.h"
#include "util/result.h"

namespace quorvelle::recording {

inline constexpr std::string_view kOwnerFileName = ".owner";
inline constexpr std::string_view kOlderRecordingsFolderName = "recordings";
inline constexpr std::string_view kRecordingNamePrefix = "Quorvelle录音_";
inline constexpr std::string_view kRecordingAccountSwitchedText = "账号已切换，请在当前账号中重试录音操作";
inline constexpr std::string_view kOwnerKeyInvalidText = "当前账号标识无效，已停止打开录音目录";
inline constexpr std::string_view kCreateRootFailedText = "无法创建录音目录：{}";
inline constexpr std::string_view kRootNotPlainText = "录音目录不能是链接或特殊文件";
inline constexpr std::string_view kOwnershipMismatchText = "该手机号的录音目录归属校验失败，原文件未改动";
inline constexpr std::string_view kRenameAccountFolderFailedText =
    "无法更新手机号录音目录，请关闭正在使用录音的播放器后重试：{}";
inline constexpr std::string_view kCreateAccountFolderFailedText = "无法创建账号录音目录：{}";
inline constexpr std::string_view kPhoneUnknownText = "当前账号手机号未能恢复，请重新登录后再录音；已有录音不会丢失";
inline constexpr std::string_view kInvalidDayText = "无效的录音日期";
inline constexpr std::string_view kDayFolderNotPlainText = "录音日期目录不能是链接或特殊文件";
inline constexpr std::string_view kInvalidRecordingNameText = "无效的录音文件名";
inline constexpr std::string_view kRecordingGoneText = "录音文件已被移动或删除，可打开录音文件夹查看";
inline constexpr std::string_view kRecordingGoneEverywhereText = "录音文件已被移动或删除，可打开原录音文件夹查看";
inline constexpr std::string_view kSomeRootsUnreadableText = "{}；部分原目录无法读取：{}";

// A folder itself, not a link to one (tested without following links).
[[nodiscard]] bool is_plain_folder(const std::filesystem::path& path);

// The account's folder under the recording root and the data space's older recordings folder.
struct AccountFolders {
    std::filesystem::path account;
    std::filesystem::path older;
};

// The open account's recording folder: found by its ".owner" (64 hexadecimal digits, nothing else),
// named after `phone` when that is valid (created, or renamed from the owned folder while no recording
// is busy); a folder of that name owned by another key is never touched. The caller holds the
// recording-operations lock. Refuses "账号已切换，…" when `expected_owner` is given and differs.
[[nodiscard]] Result<AccountFolders> account_recording_dir(commands::AppState& state,
                                                           const std::filesystem::path& app_data,
                                                           const std::optional<std::string>& expected_owner,
                                                           const std::optional<std::string>& phone,
                                                           RecordingService& service);

// The plain folder of `root` whose ".owner" holds `owner_key` byte for byte, first in listing order;
// none when there is none or the root does not exist; the system's text when the listing fails.
[[nodiscard]] Result<std::optional<std::filesystem::path>> find_owned_account_dir(const std::filesystem::path& root,
                                                                                  std::string_view owner_key);

// 11 ASCII digits, "1" then 3 to 9.
[[nodiscard]] bool is_valid_phone(std::string_view text);
// A real date written "YYYY-MM-DD", exactly 10 bytes.
[[nodiscard]] bool is_day_folder_name(std::string_view text);
// {account}/{day}, created; "无效的录音日期", "录音日期目录不能是链接或特殊文件" or the system's text.
[[nodiscard]] Result<std::filesystem::path> day_folder_path(const std::filesystem::path& account,
                                                            std::string_view day);
// "Quorvelle录音_YYYYMMDD…" → "YYYY-MM-DD".
[[nodiscard]] std::optional<std::string> recording_name_day(std::string_view name);
// "Quorvelle录音_YYYY-MM-DD…" → "YYYY-MM-DD".
[[nodiscard]] std::optional<std::string> legacy_recording_name_day(std::string_view name);
// Not empty, no control character nor < > : " / \ | ? *, ".wav" or ".m4a" (exact case), not a part file.
[[nodiscard]] bool is_recording_file_name(std::string_view name);

// The recording `name` in a day folder of `account`: the given day's folder only, else the day its
// name shows, else any day folder.
[[nodiscard]] Result<std::filesystem::path> find_recording_in_account_dir(const std::filesystem::path& account,
                                                                          std::string_view name,
                                                                          const std::optional<std::string>& day);

struct LocatedRecording {
    std::filesystem::path account;
    std::filesystem::path file;
};
// The recording in the account folder of the first of `roots` that holds it; the roots that could not
// be read are named in the error when none did.
[[nodiscard]] Result<LocatedRecording> locate_recording_file(const std::vector<std::filesystem::path>& roots,
                                                             std::string_view owner_key, std::string_view name,
                                                             const std::optional<std::string>& day);

}  // namespace quorvelle::recording
