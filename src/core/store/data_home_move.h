#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "store/data_home_paths.h"
#include "util/private_files.h"
#include "util/result.h"

namespace quorvelle::store {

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
[[nodiscard]] Result<std::string> serialize_move_state(const MoveState& state);
// Unknown keys are skipped; a missing or repeated key, an unknown stage or malformed JSON is an error.
[[nodiscard]] Result<MoveState> parse_move_state(std::string_view text);

[[nodiscard]] Result<> write_move_state(const std::filesystem::path& app_data, const MoveState& state);
// Deletes "data-home-move.json"; outcomes are ignored.
void clear_move_state(const std::filesystem::path& app_data);

// Removes the data-home entries of `folder` (databases, profiles, backups, logs, marker, …); other
// entries stay; failures are ignored.
void remove_data_home_files(const std::filesystem::path& folder);

// ".quorvelle-moving" beside the target; "新保存位置无效" for a target without a parent.
[[nodiscard]] Result<std::filesystem::path> staging_folder_of(const std::filesystem::path& target);

// Ends a move keeping `kept`: removes the staging folder, clears `given_up` (unless the pointer names
// it or it is `kept`) of its data-home entries and of files identical to `kept`'s, removes it when that
// empties it, and deletes the move state.
void finish_data_home_move(const std::filesystem::path& app_data, const std::filesystem::path& kept,
                           const std::filesystem::path& given_up, const std::filesystem::path& staging);

// Discards the old data home after a finished move; when it is the app data folder only its data-home
// entries go. Failures are ignored.
void discard_move_target(const std::filesystem::path& app_data, const std::filesystem::path& old_home);

// The target a move into the chosen `parent` would use: the parent itself when it is named
// "Quorvelle", else its "Quorvelle" subfolder; refused inside the current data folder.
[[nodiscard]] Result<std::filesystem::path> plan_data_home_directory(const std::filesystem::path& parent,
                                                                     const std::filesystem::path& current);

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
    std::function<Result<>(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
    // The manual move's extra check of the target (the open account's profile); may be empty.
    std::function<Result<>(const std::filesystem::path& target)> check_target;
    bool manual = false;
    // Returns true to abandon the move at once after the step, leaving everything as a crash would.
    std::function<bool(MoveStep)> stop_after;
    // The atomic writer of the pointer and of the move record; the default is `util::write_text_atomically`.
    std::function<Result<>(const std::filesystem::path& path, std::string_view text)> write_text;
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

// The error text of a start-up whose data-home move `MoveOptions::stop_after` abandoned.
inline constexpr std::string_view kMoveAbandonedText = "move abandoned";

}  // namespace quorvelle::store
