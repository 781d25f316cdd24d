#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace quorvelle::store {

inline constexpr std::string_view kNotARealFolderText = "数据目录是链接或不是目录";
inline constexpr std::string_view kUnconfirmedPathText = "发现未能确认归属的数据路径";
inline constexpr std::string_view kUnconfirmedOwnerText = "未能确认数据目录属于Quorvelle";
inline constexpr std::string_view kClosedProfileOwnerText = "本机账号数据目录归属不一致";

// An I/O error: its kind and, for refusals raised here, its own text.
struct IoError {
    std::error_code code;
    std::string message;  // empty: the system's display of `code`

    [[nodiscard]] static IoError system(std::error_code code) { return {code, {}}; }
    [[nodiscard]] static IoError invalid_input(std::string_view message) {
        return {std::make_error_code(std::errc::invalid_argument), std::string(message)};
    }
    [[nodiscard]] static IoError not_found() {
        return {std::make_error_code(std::errc::no_such_file_or_directory), {}};
    }
    // The own text, else "{system message} (os error {number})".
    [[nodiscard]] std::string text() const;
};

// A removal inside a clean-up that failed: the innermost path that could not go, and why.
struct CleanupPathError {
    std::filesystem::path path;
    IoError source;

    // "{display path}：{source text}"
    [[nodiscard]] std::string text() const;
};

// The error of a clean-up: a plain I/O error or a `CleanupPathError`; its kind is the source's.
class CleanupError {
  public:
    CleanupError(IoError error) : error_(std::move(error)) {}
    CleanupError(CleanupPathError error) : error_(std::move(error)) {}

    [[nodiscard]] std::error_code code() const;
    [[nodiscard]] std::string text() const;
    // The failed path, when the error carries one.
    [[nodiscard]] const CleanupPathError* path_error() const {
        return std::get_if<CleanupPathError>(&error_);
    }

  private:
    std::variant<IoError, CleanupPathError> error_;
};

using CleanupResult = std::expected<void, CleanupError>;

// Reads the entry's own attributes without following a link: none when nothing is there, the resolved
// path of a real folder, else "数据目录是链接或不是目录" (invalid input) or the I/O error of the look-up.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, CleanupError> check_data_dir_is_folder(
    const std::filesystem::path& path);

// Removes `path` (a folder with everything below it) without ever following a link or leaving `root`
// (given resolved). Links and paths resolving outside the root are refused with "发现未能确认归属的数据路径".
// ".qvlbackup" files are kept, and so is every folder above one. Errors name the innermost failed path.
[[nodiscard]] CleanupResult remove_inside_root(const std::filesystem::path& root,
                                               const std::filesystem::path& path);

// Removes the known entries of one account's profile folder (databases, backups, recordings, logs,
// recovery, uploads and recovery markers); ".owner" and every other entry stay. Every entry is tried;
// the last error is the result.
[[nodiscard]] CleanupResult clean_profile_folder(const std::filesystem::path& profile);

enum class CleanupMode {
    Full,  // everything the program keeps in the folder, profiles whose ".owner" proves them ours included
    KeepData,  // only session markers and web-view caches
};

// Cleans a data home or app data folder `root` once it is shown to be ours: the app data folder
// `app_data` itself, or a folder named "Quorvelle" whose ".quorvelle-home" holds exactly "Quorvelle"
// (else "未能确认数据目录属于Quorvelle" and nothing is touched). A missing root is success.
// ".quorvelle-home", "profile-locations", "exports", "data-home.txt" and foreign entries always stay.
[[nodiscard]] CleanupResult clean_data_folder(const std::filesystem::path& root,
                                              const std::filesystem::path& app_data, CleanupMode mode);

// Removes the local data of a closed account: its profile folder's known entries (once ".owner" proves
// the folder is `id`'s; else "本机账号数据目录归属不一致") and its recording folders in the data home's
// "录音" (those whose ".owner" names `id`). A missing profile folder is success.
[[nodiscard]] CleanupResult clear_closed_profile(const std::filesystem::path& data_home,
                                                 const std::filesystem::path& profile, std::string_view id);

// 64 characters of 0-9, a-f or A-F: the name of a profile folder or profile pointer.
[[nodiscard]] bool is_profile_space_id(std::string_view name);

}  // namespace quorvelle::store
