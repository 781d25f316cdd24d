/*
 * Moves a program's data folder to a new place through a staging copy, so that an interruption
 * leaves a record of how far it got. The old folder's databases are settled first, then its tree
 * is copied to staging, compared with the original, and renamed or copied into the target. The
 * pointer file in the app data folder is switched after those checks, and the old folder is
 * discarded last. The move record, kept beside the pointer, is rewritten as the stages pass and
 * deleted at the end. A failure after copying starts goes through the rollback, which shares its
 * cleanup with finish_data_home_move.
 */
#include "store/data_home_move.h"

#include <array>
#include <fstream>
#include <set>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "store/data_files.h"
#include "store/database.h"
#include "util/file_checks.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

// The texts with "{}" are filled through fmt::runtime, so a placeholder count that does not fit
// the arguments shows up when the message is built, not when the code is compiled.
constexpr std::string_view kChosenFolderInvalid = "请选择一个已存在且可写入的文件夹";
constexpr std::string_view kTargetInsideCurrent = "新位置不能放在当前数据目录内部";
constexpr std::string_view kTargetHasData = "该位置已有Quorvelle数据：{}\n请选择其他文件夹。";
constexpr std::string_view kCopyCheckFailed = "复制后的数据校验失败";
constexpr std::string_view kTargetLacksData = "新位置缺少Quorvelle数据";
constexpr std::string_view kTargetCheckFailed = "新位置数据校验失败";
constexpr std::string_view kMoveFailed = "更改保存位置失败，仍使用原目录：{}";
constexpr std::string_view kLogNotFolded = "无法并入数据库日志 {}：{}";
constexpr std::string_view kLogStillHeld = "数据库日志未能并入数据库，已停止更改位置：{}";
// Takes three arguments in this order: why the move failed, why the pointer could not be written
// back, and the path of the new folder.
constexpr std::string_view kPointerNotRestored =
    "更改保存位置未完成：{}；未能改回原保存位置：{}。数据已在新位置 {}，下次启动Quorvelle时完成更改";

// A symbolic link counts as no file here, because symlink_status does not follow it. A missing
// file or a failed size query also gives false; the error test matters since file_size returns the
// largest uintmax_t on failure, which would pass as a size above zero.
bool non_empty_file(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return false;
    const std::uintmax_t size = fs::file_size(path, error);
    return !error && size > 0;
}

// Whether `name` in `folder` is a database log that holds data its database (beside it) lacks.
bool is_unsettled_log(const fs::path& folder, std::string_view name) {
    for (std::string_view suffix : kDatabaseLogSuffixes) {
        // The size comparison refuses a name that is nothing but the suffix. With the suffix
        // "-wal", "main.db-wal" is cut to "main.db", and the log counts only if that file exists
        // in the same folder; a stray log without its database is ignored.
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            util::is_file_quietly(folder / std::string(name.substr(0, name.size() - suffix.size()))))
            return non_empty_file(folder / std::string(name));
    }
    return false;
}

// The databases in the tree of `folder` (as the copy walks it, and the placeholder store of
// "session-locked") whose "-wal" or "-journal" holds data.
void find_unsettled_databases(const fs::path& folder, std::vector<fs::path>& found) {
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const fs::file_status status = entries->symlink_status(error);
        if (error)
            return;
        // Symbolic links match neither branch, so the walk does not leave the tree through them. A
        // skipped folder is not entered, except the one named by kSessionLockedName.
        if (fs::is_directory(status) && (!is_skipped_data_entry(name) || name == kSessionLockedName)) {
            find_unsettled_databases(entries->path(), found);
        } else if (fs::is_regular_file(status) && !is_skipped_data_entry(name)) {
            for (std::string_view suffix : kDatabaseLogSuffixes) {
                // The search starts from the database and looks for its log, so no file extension
                // is assumed: whichever regular file has a non-empty companion is taken as a
                // database. The break keeps a file with two such logs from being listed twice.
                if (non_empty_file(folder / (name + std::string(suffix)))) {
                    found.push_back(entries->path());
                    break;
                }
            }
        }
    }
}

// The copy leaves "-wal" and "-journal" behind, so every database must first hold all its commits in
// its own file: SQLite replays a hot journal when the database is read and the checkpoint empties the
// WAL. A log that still holds data afterwards (another connection keeps it) refuses the move.
Result<> settle_databases(const fs::path& home) {
    std::vector<fs::path> databases;
    find_unsettled_databases(home, databases);
    for (const fs::path& database : databases) {
        {
            auto db = Connection::open(database, false);
            if (!db)
                return std::unexpected(
                    fmt::format(fmt::runtime(kLogNotFolded), util::display_path(database), db.error()));
            // The SELECT is there to make SQLite read the file, which is what triggers the replay
            // of a hot journal; opening alone does not touch the content. A checkpoint blocked by
            // another connection is reported by SQLite in a result row, not as an error, so
            // success here does not prove that the WAL is empty.
            auto settled = db->execute("SELECT count(*) FROM sqlite_master;PRAGMA wal_checkpoint(TRUNCATE);");
            if (!settled)
                return std::unexpected(
                    fmt::format(fmt::runtime(kLogNotFolded), util::display_path(database), settled.error()));
        }
        // Runs after the block above has ended the scope of the connection, so the file sizes are
        // judged without this function's own connection in play. This is the test that catches a
        // blocked checkpoint.
        for (std::string_view suffix : kDatabaseLogSuffixes) {
            const fs::path log = database.string() + std::string(suffix);
            if (non_empty_file(log))
                return std::unexpected(fmt::format(fmt::runtime(kLogStillHeld), util::display_path(log)));
        }
    }
    return {};
}

// Every non-skipped entry of `from` must be in `to` with the same contents before `from` may go. Log
// files may have grown since they were copied (the diagnostics writer keeps appending), so for them the
// copy only has to be the start of the original.
bool copy_matches(const fs::path& from, const fs::path& to, bool inside_logs) {
    std::error_code error;
    fs::directory_iterator entries(from, error);
    if (error)
        return false;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return false;
        const std::string name = entries->path().filename().string();
        // The marker is left out because move_data_home writes a fresh one into the copy, so its
        // text need not agree with the old folder's.
        if (is_skipped_data_entry(name) || name == kHomeMarkerName) {
            // A skipped log that holds commits would lose them with the old folder.
            if (is_unsettled_log(from, name))
                return false;
            continue;
        }
        const fs::file_status source = entries->symlink_status(error);
        if (error)
            return false;
        const fs::file_status copy = fs::symlink_status(to / name, error);
        if (error)
            return false;
        if (fs::is_directory(source)) {
            // Once a folder named kLogsFolderName is entered, the looser rule for grown files
            // holds for its whole subtree, since the flag is passed down and never reset.
            if (!fs::is_directory(copy) ||
                !copy_matches(entries->path(), to / name, inside_logs || name == kLogsFolderName))
                return false;
            continue;
        }
        if (!fs::is_regular_file(source) || !fs::is_regular_file(copy))
            return false;
        std::ifstream original(entries->path(), std::ios::binary);
        std::ifstream copied(to / name, std::ios::binary);
        if (!original || !copied)
            return false;
        std::vector<char> a(1 << 16);
        std::vector<char> b(1 << 16);
        for (;;) {
            // The copy sets the pace: each round reads up to 65536 bytes from it and then asks the
            // original for just as many. A copy of 70000 bytes takes two rounds, 65536 and then
            // 4464, and the short second one ends the loop. An original that is shorter than its
            // copy fails on the count.
            copied.read(b.data(), static_cast<std::streamsize>(b.size()));
            const std::streamsize got = copied.gcount();
            original.read(a.data(), got);
            if (original.gcount() != got || !std::equal(a.begin(), a.begin() + got, b.begin()))
                return false;
            if (got < static_cast<std::streamsize>(b.size()))
                break;
        }
        if (copied.bad() || original.bad())
            return false;
        // The loop never asks the original for more bytes than the copy gave, so its stream has
        // not hit the end yet and peek can tell whether something follows. Outside the logs,
        // leftover bytes mean that the copy is cut short.
        if (!inside_logs && original.peek() != std::ifstream::traits_type::eof())
            return false;
    }
    return true;
}

bool same_contents(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // Comparing sizes first spares reading two files that cannot be equal.
    if (fs::file_size(a, error) != fs::file_size(b, error) || error)
        return false;
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    return first && second &&
           std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// Removes from `copy` the files that are identical to those at the same place in `original`, and the
// folders that this empties; what exists only in `copy` stays.
void remove_copies_of(const fs::path& original, const fs::path& copy) {
    std::error_code error;
    fs::directory_iterator entries(copy, error);
    if (error)
        return;
    // The names are collected before anything is deleted, because whether a running
    // directory_iterator still reports entries that are removed meanwhile is unspecified.
    std::vector<fs::path> children;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return;
        children.push_back(entries->path());
    }
    for (const fs::path& child : children) {
        const fs::path twin = original / child.filename();
        const fs::file_status status = fs::symlink_status(child, error);
        const fs::file_status twin_status = fs::symlink_status(twin, error);
        // Both sides must be real folders, or both real files. A child without a twin, a link, or
        // a file facing a folder matches neither branch and stays in the copy.
        if (fs::is_directory(status) && fs::is_directory(twin_status)) {
            remove_copies_of(twin, child);
            if (fs::is_empty(child, error) && !error)
                fs::remove(child, error);
        } else if (fs::is_regular_file(status) && fs::is_regular_file(twin_status) &&
                   same_contents(twin, child)) {
            fs::remove(child, error);
        }
    }
}

// A target may only receive the data when it holds nothing of an earlier data home but markers and
// empty folders: clearing more, or merging into it, could destroy what is there.
bool holds_data_home_contents(const fs::path& folder) {
    for (std::string_view name : kDataHomeEntries) {
        if (name == kHomeMarkerName)
            continue;
        const fs::path entry = folder / name;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(entry, error);
        // A dangling link still counts as existing, because symlink_status looks at the link
        // itself. It is then no directory and so makes the target occupied.
        if (!fs::exists(status))
            continue;
        // A folder that cannot be listed is treated as holding data, so doubt leads to a refusal
        // and not to clearing.
        if (!fs::is_directory(status) || !fs::is_empty(entry, error) || error)
            return true;
    }
    return false;
}

// Gives false both when there is no pointer and when it cannot be read or used, so a true result
// means that the pointer was read and leads to `folder`.
bool pointer_names(const fs::path& app_data, const fs::path& folder) {
    auto pointer = read_home_pointer(app_data);
    return pointer && *pointer && same_path(**pointer, folder);
}

}  // namespace

Result<std::string> serialize_move_state(const MoveState& state) {
    const std::string from = state.from.string();
    const std::string to = state.to.string();
    // Checked up front because nlohmann's dump throws on strings that are not UTF-8, while callers
    // here expect a Result. Paths on Linux are plain bytes and may hold such strings.
    if (!util::is_valid_utf8(from) || !util::is_valid_utf8(to))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    // ordered_json keeps the insertion order, so the text has from, to, stage in that order; the
    // plain json type would sort the keys.
    nlohmann::ordered_json object;
    object["from"] = from;
    object["to"] = to;
    object["stage"] = state.stage == MoveStage::Copying  ? "copying"
                      : state.stage == MoveStage::Copied ? "copied"
                                                         : "switched";
    return object.dump();
}

Result<MoveState> parse_move_state(std::string_view text) {
    std::vector<std::string> keys;
    nlohmann::json value;
    try {
        // A parsed object holds each key once, so a repeated key could not be seen in `value`
        // afterwards. The callback notes the keys as they go by; depth 1 limits this to the
        // outermost object, and returning true keeps every parsed element.
        value = quorvelle::json::parse_text(
            text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                if (depth == 1 && event == nlohmann::json::parse_event_t::key)
                    keys.push_back(parsed.get<std::string>());
                return true;
            });
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, "struct MoveState"));
    std::set<std::string> seen;
    for (const auto& key : keys) {
        const bool known = key == "from" || key == "to" || key == "stage";
        // A repeated unknown key is let through, just as a single one is.
        if (known && !seen.insert(key).second)
            return std::unexpected(json::duplicate_field(key));
    }
    MoveState state;
    // The fixed order decides which error is reported when several fields are bad: with both "to"
    // and "stage" missing, the message names "to".
    for (std::string_view key : {"from", "to", "stage"}) {
        auto found = value.find(key);
        if (found == value.end())
            return std::unexpected(json::missing_field(key));
        auto text_value = json::read_string(*found);
        if (!text_value)
            return std::unexpected(text_value.error());
        if (key == "from") {
            state.from = *text_value;
        } else if (key == "to") {
            state.to = *text_value;
        } else if (*text_value == "copying") {
            state.stage = MoveStage::Copying;
        } else if (*text_value == "copied") {
            state.stage = MoveStage::Copied;
        } else if (*text_value == "switched") {
            state.stage = MoveStage::Switched;
        } else {
            return std::unexpected(fmt::format(
                "unknown variant `{}`, expected one of `copying`, `copied`, `switched`", *text_value));
        }
    }
    return state;
}

// Writes with the standard atomic writer; move_data_home has its own `record`, which honours the
// writer given in MoveOptions.
Result<> write_move_state(const fs::path& app_data, const MoveState& state) {
    auto text = serialize_move_state(state);
    if (!text)
        return std::unexpected(text.error());
    return util::write_text_atomically(app_data / kMoveStateName, *text);
}

void clear_move_state(const fs::path& app_data) {
    std::error_code ignored;
    fs::remove(app_data / kMoveStateName, ignored);
}

void remove_data_home_files(const fs::path& folder) {
    // Each name is tried on its own, so one entry that cannot be removed does not keep the others
    // from going.
    for (std::string_view name : kDataHomeEntries)
        (void)remove_path_with_retry(folder / name);
}

Result<fs::path> staging_folder_of(const fs::path& target) {
    const fs::path parent = target.parent_path();
    // Refuses "/" (its parent is itself), a bare "Quorvelle" (no parent part) and a path ending in
    // a separator (no file name). A target "/mnt/disk/Quorvelle" gives a sibling inside
    // "/mnt/disk", which lets the filled folder be renamed into place.
    if (parent.empty() || parent == target || !target.has_filename())
        return std::unexpected(std::string("新保存位置无效"));
    return parent / kStagingFolderName;
}

void finish_data_home_move(const fs::path& app_data, const fs::path& kept, const fs::path& given_up,
                           const fs::path& staging) {
    (void)remove_path_with_retry(staging);
    // Three guards stand before any clearing: the folder exists, the pointer does not name it, and
    // it is not the kept folder under another spelling. The pointer is read afresh here, so a
    // caller rolling back must restore it first or the given-up folder stays.
    if (util::exists_quietly(given_up) && !pointer_names(app_data, given_up) && !same_path(given_up, kept)) {
        remove_data_home_files(given_up);
        // The rest of the copy would stay behind as stray duplicates of the kept folder's files.
        remove_copies_of(kept, given_up);
        std::error_code error;
        const bool empty = fs::is_empty(given_up, error);
        if (empty || error)
            (void)remove_path_with_retry(given_up);
    }
    // Comes last so that an interruption during the cleanup still leaves the record behind.
    clear_move_state(app_data);
}

void discard_move_target(const fs::path& app_data, const fs::path& old_home) {
    // The app data folder also holds the pointer and the move record. Removing it whole would take
    // away the pointer just written, so here the listed data entries go and the folder stays.
    if (same_path(old_home, app_data)) {
        remove_data_home_files(old_home);
        return;
    }
    if (util::exists_quietly(old_home))
        (void)remove_path_with_retry(old_home);
}

Result<fs::path> plan_data_home_directory(const fs::path& parent, const fs::path& current) {
    if (!util::is_folder_quietly(parent))
        return std::unexpected(std::string(kChosenFolderInvalid));
    auto resolved = resolve_final_path(parent);
    if (!resolved)
        return std::unexpected(fmt::format("无法访问所选文件夹：{}", resolved.error()));
    // Avoids a doubled name: choosing "/mnt/disk" gives "/mnt/disk/Quorvelle", and choosing
    // "/mnt/disk/Quorvelle" gives that same path.
    const fs::path target =
        resolved->filename() == kDefaultDataHomeName ? *resolved : *resolved / kDefaultDataHomeName;
    const fs::path current_resolved = resolved_or_given(current);
    // path_starts_with is also true for equal paths, hence the second test. Picking the current
    // folder or its parent can yield the current folder, which move_data_home accepts as nothing
    // to do; a folder below it is refused, as the copy would lie within its own source.
    if (path_starts_with(target, current_resolved) && target != current_resolved)
        return std::unexpected(std::string(kTargetInsideCurrent));
    return target;
}

std::expected<fs::path, MoveError> move_data_home(const fs::path& app_data, const fs::path& old_home,
                                                  const fs::path& target, const MoveOptions& options) {
    // Returns before anything is written or cleared. Going on would treat the live data folder as
    // the target.
    if (same_path(old_home, target))
        return old_home;
    auto stop = [&](MoveStep step) { return options.stop_after && options.stop_after(step); };
    const auto abandoned = [] { return std::unexpected(MoveError{MoveErrorKind::Abandoned, {}}); };
    const auto failed = [](std::string text) {
        return std::unexpected(MoveError{MoveErrorKind::Failed, std::move(text)});
    };
    const auto write_text = [&](const fs::path& path, std::string_view text) {
        return options.write_text ? options.write_text(path, text) : util::write_text_atomically(path, text);
    };
    const auto write_pointer = [&](const fs::path& home) {
        return write_text(app_data / kHomePointerName, home.string());
    };
    const auto record = [&](const MoveState& state) -> Result<> {
        auto text = serialize_move_state(state);
        if (!text)
            return std::unexpected(text.error());
        return write_text(app_data / kMoveStateName, *text);
    };

    const bool target_exists = util::exists_quietly(target);
    // Must come before the clearing below, which deletes data-home entries without looking at
    // their contents.
    if (target_exists && (holds_user_data(target) || holds_data_home_contents(target)))
        return failed(fmt::format(fmt::runtime(kTargetHasData), util::display_path(target)));
    // Done while no record exists and the target is untouched, so a refusal needs no rollback.
    if (auto settled = settle_databases(old_home); !settled)
        return failed(fmt::format(fmt::runtime(kMoveFailed), settled.error()));
    if (target_exists && is_data_home(target)) {
        remove_data_home_files(target);
        std::error_code error;
        // Dropping the emptied folder lets the staging folder be renamed into its place later. If
        // foreign files remain, the folder stays and the data is copied in beside them.
        if (fs::is_empty(target, error) && !error) {
            if (auto removed = remove_path_with_retry(target); !removed)
                return failed(removed.error());
        }
    }
    if (stop(MoveStep::TargetCleared))
        return abandoned();
    auto staging = staging_folder_of(target);
    if (!staging)
        return failed(staging.error());
    if (auto removed = remove_path_with_retry(*staging); !removed)
        return failed(removed.error());
    if (stop(MoveStep::StagingCleared))
        return abandoned();
    // The record is written before the first byte is copied, so a staging folder with partial data
    // has a record that names both ends of the move.
    MoveState state{old_home, target, MoveStage::Copying};
    if (auto written = record(state); !written)
        return failed(written.error());
    if (stop(MoveStep::CopyingRecorded))
        return abandoned();

    const auto copy = options.copy ? options.copy : [](const fs::path& from, const fs::path& to) {
        return copy_data_dir_tree(from, to, false);
    };
    // Tells the rollback whether the pointer has to be written back. It is set only after the
    // pointer write succeeded.
    bool pointer_switched = false;
    // Runs the steps from the copy to the switch; a failed step's text is what the rollback wraps.
    auto carry_out = [&]() -> std::expected<void, MoveError> {
        if (auto copied = copy(old_home, *staging); !copied)
            return failed(std::move(copied.error()));
        if (auto marked = write_home_marker(*staging); !marked)
            return failed(std::move(marked.error()));
        // The marker alone satisfies is_data_home, so the comparison with the old folder is what
        // proves that the data arrived.
        if (!is_data_home(*staging) || !copy_matches(old_home, *staging, false))
            return failed(std::string(kCopyCheckFailed));
        if (stop(MoveStep::StagingFilled))
            return abandoned();
        state.stage = MoveStage::Copied;
        if (auto written = record(state); !written)
            return failed(std::move(written.error()));
        if (stop(MoveStep::CopiedRecorded))
            return abandoned();
        // Asked again because the clearing step may have removed the folder since `target_exists`
        // was taken. An existing target cannot simply be replaced by a rename, so the data is
        // copied a second time and compared with the old folder again; the rename branch moves the
        // tree that was already compared.
        if (util::exists_quietly(target)) {
            if (auto copied = copy(*staging, target); !copied)
                return failed(std::move(copied.error()));
            if (auto marked = write_home_marker(target); !marked)
                return failed(std::move(marked.error()));
            if (!copy_matches(old_home, target, false))
                return failed(std::string(kCopyCheckFailed));
            if (auto removed = remove_path_with_retry(*staging); !removed)
                return failed(std::move(removed.error()));
        } else {
            std::error_code error;
            fs::rename(*staging, target, error);
            if (error)
                return failed(util::io_error_text(error));
        }
        if (stop(MoveStep::TargetFilled))
            return abandoned();
        if (options.manual && !is_data_home(target))
            return failed(std::string(kTargetLacksData));
        if (options.check_target) {
            if (auto checked = options.check_target(target); !checked)
                return failed(std::move(checked.error()));
        }
        if (!is_data_home(target))
            return failed(std::string(kTargetCheckFailed));
        if (stop(MoveStep::TargetChecked))
            return abandoned();
        // The switch itself: from here the pointer names the target. Every check of the target
        // must stand above this line.
        if (auto written = write_pointer(target); !written)
            return failed(std::move(written.error()));
        pointer_switched = true;
        if (stop(MoveStep::PointerSwitched))
            return abandoned();
        state.stage = MoveStage::Switched;
        if (auto written = record(state); !written)
            return failed(std::move(written.error()));
        if (stop(MoveStep::SwitchedRecorded))
            return abandoned();
        return {};
    };

    if (auto done = carry_out(); !done) {
        // An abandoned move gets no rollback, since it has to leave the folders, pointer and
        // record as they were at that step.
        if (done.error().kind == MoveErrorKind::Abandoned)
            return std::unexpected(std::move(done.error()));
        if (pointer_switched) {
            // The pointer goes back before the cleanup, because finish_data_home_move leaves a
            // folder alone while the pointer names it.
            if (auto restored = write_pointer(old_home); !restored) {
                // The pointer still names the target, which passed every check: rolling back now would
                // leave it naming a cleared folder. The record stays for the next start-up to complete.
                return std::unexpected(
                    MoveError{MoveErrorKind::PointerNotRestored,
                              fmt::format(fmt::runtime(kPointerNotRestored), done.error().text, restored.error(),
                                          util::display_path(resolved_or_given(target)))});
            }
        }
        finish_data_home_move(app_data, old_home, target, *staging);
        return failed(fmt::format(fmt::runtime(kMoveFailed), done.error().text));
    }
    // Reached only when the target was checked, the pointer switched and "switched" recorded. The
    // record is deleted after the old folder, so a stop in between leaves it in place.
    discard_move_target(app_data, old_home);
    if (stop(MoveStep::OldDiscarded))
        return abandoned();
    clear_move_state(app_data);
    return resolved_or_given(target);
}

}  // namespace quorvelle::store
