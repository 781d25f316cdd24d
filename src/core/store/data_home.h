#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelle::store {

// The application identifier: the name of the app data folder and of its roaming twin.
inline constexpr std::string_view kAppDataFolderName = "cn.tivelark.desktop";
inline constexpr std::string_view kDefaultDataHomeName = "Quorvelle";
inline constexpr std::string_view kHomePointerName = "data-home.txt";
inline constexpr std::string_view kMoveStateName = "data-home-move.json";
inline constexpr std::string_view kHomeMarkerName = ".quorvelle-home";
inline constexpr std::string_view kHomeMarkerText = "Quorvelle";
inline constexpr std::string_view kStagingFolderName = ".quorvelle-moving";
inline constexpr std::string_view kRelocateHoldName = "relocate-hold-locked";
inline constexpr std::string_view kSessionLockedName = "session-locked";

// Reads an environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
[[nodiscard]] EnvironmentLookup process_environment();

// The XDG data home ($XDG_DATA_HOME, else $HOME/.local/share) and config home ($XDG_CONFIG_HOME, else
// $HOME/.config); an empty or relative XDG value is ignored. None when neither it nor HOME is usable.
[[nodiscard]] std::optional<std::filesystem::path> xdg_data_home(const EnvironmentLookup& env);
[[nodiscard]] std::optional<std::filesystem::path> xdg_config_home(const EnvironmentLookup& env);

// The app data folder "cn.tivelark.desktop" in the XDG data home, and its twin in the config home.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder(const EnvironmentLookup& env);
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_folder(const EnvironmentLookup& env);

// Surrounding white space (ASCII and Unicode spaces) removed.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// True when both paths resolve to the same folder; paths that cannot be resolved compare as given.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` is `root` or lies below it, compared component by component.
[[nodiscard]] bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);
// The final path of an existing entry, or the error's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_final_path(
    const std::filesystem::path& path);

// "Quorvelle" beside the app data folder (inside it when it has no parent).
[[nodiscard]] std::filesystem::path default_data_home(const std::filesystem::path& app_data);

// A data home holds ".quorvelle-home", a folder "profiles" or "tivelark.db".
[[nodiscard]] bool is_data_home(const std::filesystem::path& folder);
// User data: "tivelark.db", or a profile folder holding "tivelark.db" or ".owner".
[[nodiscard]] bool holds_user_data(const std::filesystem::path& folder);

enum class MoveStage { Copying, Copied, Switched };

// The record of a move that began and has not ended ("data-home-move.json").
struct MoveState {
    std::filesystem::path from;
    std::filesystem::path to;
    MoveStage stage = MoveStage::Copying;

    friend bool operator==(const MoveState&, const MoveState&) = default;
};

// {"from":…,"to":…,"stage":…} without white space; "path contains invalid UTF-8 characters" for a
// path that is not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> serialize_move_state(const MoveState& state);
// Unknown keys are skipped; a missing or repeated key, an unknown stage or malformed JSON is an error.
[[nodiscard]] std::expected<MoveState, std::string> parse_move_state(std::string_view text);

// None when "data-home.txt" is missing or blank, else its trimmed path; "无法读取保存位置：{}".
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> read_home_pointer(
    const std::filesystem::path& app_data);
[[nodiscard]] std::expected<void, std::string> write_home_pointer(const std::filesystem::path& app_data,
                                                                  const std::filesystem::path& home);
[[nodiscard]] std::expected<void, std::string> write_home_marker(const std::filesystem::path& folder);
[[nodiscard]] std::expected<void, std::string> write_move_state(const std::filesystem::path& app_data,
                                                                const MoveState& state);
// Deletes "data-home-move.json"; outcomes are ignored.
void clear_move_state(const std::filesystem::path& app_data);

// Removes the data-home entries of `folder` (databases, profiles, backups, logs, marker, …); other
// entries stay; failures are ignored.
void remove_data_home_files(const std::filesystem::path& folder);

// ".quorvelle-moving" beside the target; "新保存位置无效" for a target without a parent.
[[nodiscard]] std::expected<std::filesystem::path, std::string> staging_folder_of(
    const std::filesystem::path& target);

// Ends a move keeping `kept`: removes the staging folder, clears `given_up` (unless the pointer names
// it or it is `kept`) of its data-home entries and of files identical to `kept`'s, removes it when that
// empties it, and deletes the move state.
void finish_data_home_move(const std::filesystem::path& app_data, const std::filesystem::path& kept,
                           const std::filesystem::path& given_up, const std::filesystem::path& staging);

// Discards the old data home after a finished move; when it is the app data folder only its data-home
// entries go. Failures are ignored.
void discard_move_target(const std::filesystem::path& app_data, const std::filesystem::path& old_home);

// Marks `folder` as the data home and names it in the pointer; "所选位置不是Quorvelle数据目录" unless it
// already is a data home. Gives the resolved folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> adopt_data_home(
    const std::filesystem::path& app_data, const std::filesystem::path& folder);

// The target a move into the chosen `parent` would use: the parent itself when it is named
// "Quorvelle", else its "Quorvelle" subfolder; refused inside the current data folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> plan_data_home_directory(
    const std::filesystem::path& parent, const std::filesystem::path& current);

// The points a move passes; a test may stop the move right after one to play a crash.
enum class MoveStep {
    TargetCleared,     // a target data home without user data was emptied
    StagingCleared,    // the old staging folder is gone
    CopyingRecorded,   // "copying" written
    StagingFilled,     // the data is in the staging folder and checked
    CopiedRecorded,    // "copied" written
    TargetFilled,      // the data is in the target
    TargetChecked,     // the target passed its checks
    PointerSwitched,   // "data-home.txt" names the target
    SwitchedRecorded,  // "switched" written
    OldDiscarded,      // the old folder is gone, the move state not yet
};

struct MoveOptions {
    // The tree copy; the default is the data-folder tree copy started non-strict.
    std::function<std::expected<void, std::string>(const std::filesystem::path& from,
                                                   const std::filesystem::path& to)>
        copy;
    // The manual move's extra check of the target (the open account's profile); may be empty.
    std::function<std::expected<void, std::string>(const std::filesystem::path& target)> check_target;
    bool manual = false;
    // Returns true to abandon the move at once after the step, leaving everything as a crash would.
    std::function<bool(MoveStep)> stop_after;
    // The atomic writer of the pointer and of the move record; the default is `write_text_atomically`.
    std::function<std::expected<void, std::string>(const std::filesystem::path& path, std::string_view text)>
        write_text;
};

enum class MoveErrorKind {
    // Refused or rolled back: the old folder is the data home, as the pointer says.
    Failed,
    // The rollback could not point "data-home.txt" back at the old folder: it names the target, whose
    // copy is whole and checked, and the move record stays so that the next start-up completes the move.
    PointerNotRestored,
    // Stopped by `MoveOptions::stop_after`, everything left as a crash would leave it.
    Abandoned,
};

struct MoveError {
    MoveErrorKind kind = MoveErrorKind::Failed;
    std::string text;
};

// Moves the data home from `old_home` (resolved) to `target` as a recorded, recoverable copy. A target
// holding user data, or anything of a data home beyond markers and empty folders, is refused
// ("该位置已有Quorvelle数据：{}\n请选择其他文件夹。"). First every database of the old folder is brought
// to its single file; a "-wal" or "-journal" that stays non-empty refuses the move before anything
// changes. The old folder is discarded only after every entry of it was found in the target with the
// same contents; any failure after the copy began rolls back ("更改保存位置失败，仍使用原目录：{}") and
// keeps the old folder whole. Gives the new data home.
[[nodiscard]] std::expected<std::filesystem::path, MoveError> move_data_home(
    const std::filesystem::path& app_data, const std::filesystem::path& old_home,
    const std::filesystem::path& target, const MoveOptions& options = {});

// Looks for data left in older places beside the app data folder. None unless exactly one candidate
// holds user data; that one is adopted in place or moved into the default data home.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> resolve_data_home(
    const std::filesystem::path& app_data, const std::filesystem::path& current,
    const MoveOptions& options = {});

// Settles a move left by a previous run: completes it when the target holds the data and the pointer
// names it (or, once switched, is missing), else rolls it back. Errors stop start-up.
[[nodiscard]] std::expected<void, std::string> recover_interrupted_move(
    const std::filesystem::path& app_data);

// The data home at start-up: settles an interrupted move, follows the pointer, adopts older data or
// creates the default data home. A pointer to a folder that is no data home stops start-up
// ("自定义保存位置不可访问或校验失败，已停止加载：{}") instead of creating empty data.
[[nodiscard]] std::expected<std::filesystem::path, std::string> prepare_data_home(
    const std::filesystem::path& app_data, const MoveOptions& options = {});

// What the manual move needs of the running program.
class DataHomeMoveHost {
  public:
    virtual ~DataHomeMoveHost() = default;

    // Takes the recording-operations lock until the returned guard goes and refuses while a recording runs.
    [[nodiscard]] virtual std::expected<std::shared_ptr<void>, std::string> hold_recording_operations() = 0;
    // The store guard and the data-space check; true when an account data space is open.
    [[nodiscard]] virtual std::expected<bool, std::string> account_data_space_open() = 0;
    [[nodiscard]] virtual std::filesystem::path current_data_dir() = 0;
    [[nodiscard]] virtual std::filesystem::path app_data_dir() = 0;
    // Opens the placeholder store in `hold`; the error is the store error's text.
    [[nodiscard]] virtual std::expected<void, std::string> open_placeholder(
        const std::filesystem::path& hold) = 0;

    struct HandOverFailure {
        std::string backup_error;  // the manual backup's error; the store stays as it was
    };
    // Under the store lock: checkpoint, the manual backup when an account is open, the account id taken
    // out, single-file journal, the placeholder in the slot. Gives the account id that was open.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, HandOverFailure> hand_over_store() = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
    // Whether `account`'s profile under `target` resolves, is the account's and opens healthy.
    [[nodiscard]] virtual std::expected<void, std::string> check_account_profile(
        const std::filesystem::path& target, const std::string& account) = 0;
    // Opens "session-locked" of `folder`, makes it the data folder and activates `account` there.
    [[nodiscard]] virtual std::expected<void, std::string> reopen_at(
        const std::filesystem::path& folder, const std::optional<std::string>& account) = 0;
    // The store guard again, the privacy status recomputed and "privacy-changed" emitted.
    [[nodiscard]] virtual std::expected<void, std::string> after_reopen() = 0;
};

// The body of `plan_data_home_directory`: the display form of the folder a move would use.
[[nodiscard]] std::expected<std::string, std::string> plan_data_home_command(
    DataHomeMoveHost& host, const std::filesystem::path& parent);
// The body of `migrate_data_directory`: the display form of the data home after the move.
[[nodiscard]] std::expected<std::string, std::string> migrate_data_directory(
    DataHomeMoveHost& host, const std::filesystem::path& parent, const MoveOptions& options = {});

}  // namespace quorvelle::store
